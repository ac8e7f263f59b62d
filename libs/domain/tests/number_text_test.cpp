/*
 * Checks the conversions between floating-point numbers and their decimal text: widening a float
 * by way of its shortest text, writing a double without an exponent, and writing it with a fixed
 * number of decimals. Both text functions spell non-finite values as NaN, Infinity and -Infinity.
 */
#include <cmath>
#include <limits>
#include <string>

#include <gtest/gtest.h>

#include <quillmarsh/domain/number_text.hpp>

namespace {

using qm::domain::fixed_text;
using qm::domain::plain_number_text;
using qm::domain::widen_shortest;

constexpr double kInfinity = std::numeric_limits<double>::infinity();

TEST(NumberText, WidenThroughTheShortestText) {
    // A plain cast of 0.1f gives about 0.100000001490116, which is not equal to the double 0.1.
    EXPECT_EQ(widen_shortest(0.1f), 0.1);
    EXPECT_EQ(widen_shortest(1.6f), 1.6);
    EXPECT_EQ(widen_shortest(470.0f), 470.0);
    // 2^24 + 1 has no float of its own, so the literal is already 16777216 before the call.
    EXPECT_EQ(widen_shortest(16777217.0f), 16777216.0);
    EXPECT_EQ(widen_shortest(std::numeric_limits<float>::max()), 3.4028235e38);
    EXPECT_EQ(widen_shortest(-std::numeric_limits<float>::infinity()), -kInfinity);
    EXPECT_TRUE(std::isnan(widen_shortest(std::numeric_limits<float>::quiet_NaN())));
}

TEST(NumberText, PlainTextHasNoExponent) {
    struct Case {
        double value;
        const char* text;
    };
    const Case cases[] = {
        {470.0, "470"},
        {0.1, "0.1"},
        {-250.5, "-250.5"},
        {-0.0, "0"},
        {0.0000001, "0.0000001"},
        {1e21, "1000000000000000000000"},
        {std::numeric_limits<double>::quiet_NaN(), "NaN"},
        {kInfinity, "Infinity"},
        {-kInfinity, "-Infinity"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(plain_number_text(c.value), c.text) << c.text;
    }
}

TEST(NumberText, FixedTextRoundsHalfAwayAndKeepsTheSign) {
    struct Case {
        double value;
        int decimals;
        std::string text;
    };
    // 2.5, 0.25 and 0.125 are exact in binary and therefore true ties. 99.96 carries into a new
    // digit, and 1e300 must come out as a one and zeros although the stored double is not exactly
    // that power of ten.
    const Case cases[] = {
        {2.5, 0, "3"},
        {-2.5, 0, "-3"},
        {0.25, 1, "0.3"},
        {0.125, 2, "0.13"},
        {-0.04, 1, "-0.0"},  // the sign is decided before rounding
        {-0.0, 1, "0.0"},
        {0.0, 2, "0.00"},
        {1.6, 2, "1.60"},
        {99.96, 1, "100.0"},
        {-6.020599913279624, 1, "-6.0"},
        {1e20, 1, "100000000000000000000.0"},
        {-1e300, 0, "-1" + std::string(300, '0')},
        {-kInfinity, 1, "-Infinity"},
        {std::numeric_limits<double>::quiet_NaN(), 2, "NaN"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(fixed_text(c.value, c.decimals), c.text) << c.value;
    }
}

}  // namespace
