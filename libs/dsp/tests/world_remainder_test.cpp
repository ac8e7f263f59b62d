/*
 * Holds fmod_positive to std::fmod bit for bit. Dividends come from three sources in turn: a set
 * built around each divisor, a phase that grows without wrapping, and a short table of zeros,
 * negatives, infinities and NaN. The random engine has a fixed seed, so reruns of one build see
 * the same values.
 */
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include <quillmarsh/dsp/world/remainder.hpp>

namespace {

using qm::dsp::world::fmod_positive;

// Same bits, or both NaN.
bool same_value(double a, double b) {
    // A plain == would accept 0.0 for -0.0, hence the bit patterns; NaNs get their own clause
    // because their sign and payload may differ.
    return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b) ||
           (std::isnan(a) && std::isnan(b));
}

// Values over every binade of x from tiny to past the exact-quotient limit, next to multiples
// of y (where the estimated quotient is off by one), a long running phase as the synthesizer
// keeps, and the arguments that go to std::fmod.
TEST(WorldRemainder, EqualsStdFmodBitForBit) {
    constexpr double kInf = std::numeric_limits<double>::infinity();
    constexpr double kNan = std::numeric_limits<double>::quiet_NaN();
    const double divisors[] = {2.0 * std::numbers::pi, 1.0, 0.1, 3.0, 1e-300, 7.5e12};
    std::mt19937_64 random(52);
    std::uniform_real_distribution<double> mantissa(1.0, 2.0);
    for (const double y : divisors) {
        std::vector<double> xs = {0.0, -0.0, y, std::nextafter(y, 0.0), std::nextafter(y, kInf)};
        // The low end lands on subnormals, and 699 steps of 3 take e exactly to 1023, the highest
        // finite binade.
        for (int e = -1074; e <= 1023; e += 3) {
            for (int i = 0; i < 4; ++i) {
                xs.push_back(std::ldexp(mantissa(random), e));
            }
        }
        // floor(k) runs 1, 4, 18, 69 and so on. The product is rounded, so it can fall on either
        // side of the true multiple; the neighbours taken below cover both.
        for (double k = 1.0; k < 1e17; k = k * 3.7 + 1.0) {
            const double multiple = std::floor(k) * y;
            xs.push_back(multiple);
            double below = multiple;
            double above = multiple;
            for (int step = 0; step < 3; ++step) {
                below = std::nextafter(below, 0.0);
                above = std::nextafter(above, kInf);
                xs.push_back(below);
                xs.push_back(above);
            }
        }
        for (const double x : xs) {
            EXPECT_TRUE(same_value(fmod_positive(x, y), std::fmod(x, y))) << x << " mod " << y;
        }
    }

    // Each step adds about 0.08 rad, so the sum ends near 160,000 rad, some 25,470 turns.
    double phase = 0.0;
    for (int k = 0; k < 2000000; ++k) {
        phase += 2.0 * std::numbers::pi * 611.3 / 48000.0;
        ASSERT_TRUE(same_value(fmod_positive(phase, 2.0 * std::numbers::pi),
                               std::fmod(phase, 2.0 * std::numbers::pi)))
            << phase;
    }

    // Pairs of x and y: a zero divisor or an infinite x gives NaN, 3.0 over infinity stays 3.0,
    // and -0.0 keeps its sign.
    const double specials[][2] = {{-1.0, 2.0},     {-0.0, 2.0},  {kInf, 2.0},  {kNan, 2.0},
                                  {3.0, kInf},     {3.0, kNan},  {3.0, 0.0},   {3.0, -2.0},
                                  {1e300, 1e-300}, {-kInf, 1.0}, {5.0, -kInf}, {0.0, 0.0}};
    for (const auto& [x, y] : specials) {
        EXPECT_TRUE(same_value(fmod_positive(x, y), std::fmod(x, y))) << x << " mod " << y;
    }
}

}  // namespace
