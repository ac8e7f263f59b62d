#include <limits>

#include <gtest/gtest.h>

#include <quillmarsh/base/float_text.hpp>

namespace {

TEST(ShortestText, FloatsAndDoubles) {
    struct Case {
        float value;
        const char* text;
    };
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
    EXPECT_EQ(qm::shortest_text(double(0.1f)), "0.10000000149011612");
    EXPECT_EQ(qm::shortest_text(std::numeric_limits<double>::max()).size(), 309u);
    EXPECT_EQ(qm::shortest_text(5e-324), "0." + std::string(323, '0') + "5");
}

}  // namespace
