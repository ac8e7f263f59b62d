#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>
#include <vector>

#include <gtest/gtest.h>

#include <quillmarsh/dsp/world/trig.hpp>

namespace {

using namespace qm::dsp::world;

// Within two units in the last place of the library's value; values too close to zero for that
// to mean much (arguments next to a multiple of π/2) within 1e-21.
void expect_close(double value, double library, double x) {
    const double ulp = std::nextafter(std::abs(library), INFINITY) - std::abs(library);
    EXPECT_LE(std::abs(value - library), std::max(2.0 * ulp, 1e-21)) << x;
}

TEST(WorldTrig, SinCosMatchTheLibraryAcrossTheArgumentsTheStagesUse) {
    std::vector<double> arguments{0.0, -0.0, 1e-300, 1e-9, 0.5,     -0.785, 0.7853981633974483,
                                  1.0, 2.0,  3.0,    1e4,  -99999.0};
    // Multiples of π/2 and their neighbours, where the reduction cancels most.
    for (int k = -2000; k <= 2000; k += 7) {
        const double m = k * std::numbers::pi / 2.0;
        for (const double x : {m, std::nextafter(m, 0.0), std::nextafter(m, 1e9), m + 1e-7}) {
            arguments.push_back(x);
        }
    }
    std::uint32_t state = 12345u;
    for (const double scale : {1.0, 10.0, 1000.0, 99000.0}) {
        for (int i = 0; i < 20000; ++i) {
            state ^= state << 13;
            state ^= state >> 17;
            state ^= state << 5;
            arguments.push_back(scale * (static_cast<double>(state) / 2147483648.0 - 1.0));
        }
    }
    for (const double x : arguments) {
        const SinCos sc = sin_cos(x);
        expect_close(sc.sin, std::sin(x), x);
        expect_close(sc.cos, std::cos(x), x);
    }
}

TEST(WorldTrig, HandsHugeAndNonFiniteArgumentsToTheLibrary) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    for (const double x : {1e5, -3e7, 1e300}) {
        EXPECT_EQ(sin_cos(x).sin, std::sin(x)) << x;
        EXPECT_EQ(sin_cos(x).cos, std::cos(x)) << x;
    }
    for (const double x : {nan, inf, -inf}) {
        EXPECT_TRUE(std::isnan(sin_cos(x).sin)) << x;
        EXPECT_TRUE(std::isnan(sin_cos(x).cos)) << x;
    }
}

}  // namespace
