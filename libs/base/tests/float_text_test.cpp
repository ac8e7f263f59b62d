/*
 * Checks that the shortest decimal form of a float or double is found for its own type, and that
 * the text form is written without an exponent even at the extremes of the range.
 */
#include <limits>
#include <string>

#include <gtest/gtest.h>

#include <quillmarsh/base/float_text.hpp>

namespace {

TEST(ShortestText, FloatsAndDoubles) {
    struct Case {
        float value;
        const char* text;
    };
    // A float has 24 significant bits, so the literal 16777217 is already 16777216 before the
    // call.
    const Case floats[] = {
        {65.0f, "65"},
        {70.25f, "70.25"},
        {0.1f, "0.1"},
        {-0.0f, "-0"},
        {1e21f, "1000000000000000000000"},
        {1e-7f, "0.0000001"},
        {16777217.0f, "16777216"},
        {std::numeric_limits<float>::quiet_NaN(), "NaN"},
        {std::numeric_limits<float>::infinity(), "inf"},
        {-std::numeric_limits<float>::infinity(), "-inf"},
    };
    for (const auto& c : floats) {
        EXPECT_EQ(qm::shortest_text(c.value), c.text);
    }
    EXPECT_EQ(qm::shortest_text(0.1), "0.1");
    // Widening keeps the float's error, and as a double that value needs 17 digits.
    EXPECT_EQ(qm::shortest_text(double(0.1f)), "0.10000000149011612");
    EXPECT_EQ(qm::shortest_text(std::numeric_limits<double>::max()).size(), 309u);
    // The digit 5 stands at the 324th decimal place, after 323 zeros.
    EXPECT_EQ(qm::shortest_text(5e-324), "0." + std::string(323, '0') + "5");
}

TEST(ShortestDigits, DigitsAndPointOfTheShortestForm) {
    struct Case {
        double value;
        bool negative;
        const char* digits;
        int point;
    };
    // The point is counted from the front of the digits: 12345 with 3 is 123.45, and 12 with -3 is
    // 0.00012.
    const Case cases[] = {
        {0.0, false, "0", 1},        {-0.0, true, "0", 1},
        {1.0, false, "1", 1},        {1e21, false, "1", 22},
        {123.45, false, "12345", 3}, {-0.00012, true, "12", -3},
        {5e-324, false, "5", -323},  {1.7976931348623157e308, false, "17976931348623157", 309},
    };
    for (const auto& c : cases) {
        const qm::ShortestDigits d = qm::shortest_digits(c.value);
        EXPECT_EQ(d.negative, c.negative) << c.value;
        EXPECT_EQ(std::string(d.digits, d.count), c.digits) << c.value;
        EXPECT_EQ(d.point, c.point) << c.value;
    }
    const qm::ShortestDigits f = qm::shortest_digits(0.1f);
    EXPECT_EQ(std::string(f.digits, f.count), "1");
    EXPECT_EQ(f.point, 0);
}

}  // namespace
