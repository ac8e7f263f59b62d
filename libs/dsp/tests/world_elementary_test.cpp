/*
 * Holds fast versions of sine, cosine, square root, powers and logarithms to the standard library,
 * both inside the range of their kernels and outside it, where the library's own results are
 * expected. The tests gather arguments from chosen edge cases and fixed-seed generators, run them
 * through a function and compare value by value. Small rounding differences pass against the
 * library, while vector forms must match the scalar ones bit for bit. The scalar sin_cos() is
 * first checked against the library and then serves as the reference for its vector form and for
 * the polar spectra.
 */
#include <bit>
#include <cmath>
#include <complex>
#include <cstdint>
#include <limits>
#include <numbers>
#include <vector>

#include <gtest/gtest.h>

#include <quillmarsh/dsp/world/elementary.hpp>
#include <quillmarsh/dsp/world/fft.hpp>

namespace {

using namespace qm::dsp::world;

// Within two units in the last place of the library's value; values too close to zero for that
// to mean much (arguments next to a multiple of π/2) within 1e-21.
void expect_close(double value, double library, double x) {
    // The library value must be finite: at infinity the gap to the next double is NaN and the
    // comparison fails, so callers sort such values out first. At 1.0 the gap is 2.2e-16 and the
    // tolerance 4.4e-16. Below 2^-18, about 3.8e-6, two gaps are less than 1e-21 and the fixed
    // floor takes over.
    const double ulp = std::nextafter(std::abs(library), INFINITY) - std::abs(library);
    EXPECT_LE(std::abs(value - library), std::max(2.0 * ulp, 1e-21)) << x;
}

// Uniform values in [0, 1) from a xorshift generator.
struct Uniform {
    // Must not start at zero, because shifts and XORs of zero stay zero. Each draw changes it, so
    // an extra draw in a test alters all the values after it.
    std::uint32_t state;
    double operator()() {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        // The divisor is 2^32, so even the largest state gives a value below 1.
        return static_cast<double>(state) / 4294967296.0;
    }
};

TEST(WorldElementary, SinCosMatchTheLibraryAcrossTheArgumentsTheStagesUse) {
    std::vector<double> arguments{0.0, -0.0, 1e-300, 1e-9, 0.5,     -0.785, 0.7853981633974483,
                                  1.0, 2.0,  3.0,    1e4,  -99999.0};
    // Multiples of π/2 and their neighbours, where the reduction cancels most.
    for (int k = -2000; k <= 2000; k += 7) {
        // The odd step of 7 takes k through all four quadrants. The product is rounded and lies
        // next to the true multiple, so the tiny sine or cosine there shows how precisely the
        // multiple is subtracted.
        const double m = k * std::numbers::pi / 2.0;
        for (const double x : {m, std::nextafter(m, 0.0), std::nextafter(m, 1e9), m + 1e-7}) {
            arguments.push_back(x);
        }
    }
    std::uint32_t state = 12345u;
    // state / 2^31 - 1 lies between -1 and 1, so even the largest scale stays below 1e5, from
    // where the library's own results are expected.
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

    // The vector form gives the scalar values exactly, also next to out-of-range arguments and
    // for an odd count.
    arguments.insert(arguments.begin() + 3, {std::numeric_limits<double>::quiet_NaN(), 2e5});
    std::vector<double> sines(arguments.size());
    std::vector<double> cosines(arguments.size());
    // The NaN sits at index 3 and 2e5 at index 4, amid ordinary arguments. If the vector form
    // treats a group differently because of them, their neighbours must still get the scalar
    // results.
    sin_cos(arguments, sines, cosines);
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const SinCos sc = sin_cos(arguments[i]);
        // Comparing bits tells -0.0 from 0.0 and lets a NaN match itself; == would do neither.
        ASSERT_EQ(std::bit_cast<std::uint64_t>(sines[i]), std::bit_cast<std::uint64_t>(sc.sin));
        ASSERT_EQ(std::bit_cast<std::uint64_t>(cosines[i]), std::bit_cast<std::uint64_t>(sc.cos));
    }
}

TEST(WorldElementary, ProgressionsMatchTheLibraryAtEveryStep) {
    struct Case {
        double start;
        double step;
        std::size_t length;
    };
    // Besides ordinary progressions there are a falling one, one whose zero step repeats the same
    // angle, and one of a single value.
    for (const Case& c : {Case{0.0, std::numbers::pi * 150.0 / 48000.0, 2049},
                          Case{0.0, 2.0 * std::numbers::pi / 1441.0, 721}, Case{-2.5, 0.013, 97},
                          Case{1000.0, -0.7, 3000}, Case{0.3, 0.0, 5}, Case{0.0, 1.0, 1}}) {
        // 9.0 is no possible sine or cosine, so an entry left unwritten fails.
        std::vector<double> sines(c.length, 9.0);
        std::vector<double> cosines(c.length, 9.0);
        sin_cos_progression(c.start, c.step, sines, cosines);
        for (std::size_t k = 0; k < c.length; ++k) {
            const double angle = c.start + static_cast<double>(k) * c.step;
            // Either way the argument carries rounding errors of about 2^-53 times the sizes of
            // the terms that make it.
            const double terms = std::abs(c.start) + std::abs(static_cast<double>(k) * c.step);
            // The sizes of the terms count, not that of the angle: for 1000 - 0.7k the angle is
            // only -0.3 at k = 1429, but it comes from 1000 and 1000.3, whose rounding errors do
            // not cancel. The tolerance there is 5e-16 + 3e-16 · 2000.3, about 6e-13.
            const double tolerance = 5e-16 + 3e-16 * terms;
            ASSERT_NEAR(sines[k], std::sin(angle), tolerance) << k << " " << c.step;
            ASSERT_NEAR(cosines[k], std::cos(angle), tolerance) << k << " " << c.step;
        }
    }
    // Cosines only; a short sine span is filled as far as it reaches.
    std::vector<double> cosines(40);
    std::vector<double> sines(3, 9.0);
    // Without room for sines the cosines are still filled to their end, index 39 at the angle 3.9.
    sin_cos_progression(0.0, 0.1, {}, cosines);
    EXPECT_NEAR(cosines[39], std::cos(3.9), 1e-15);
    sin_cos_progression(0.0, 0.1, sines, cosines);
    EXPECT_NEAR(sines[2], std::sin(0.2), 1e-15);
}

TEST(WorldElementary, SquareRootsAreTheLibrarys) {
    std::vector<double> values{
        0.0, -0.0, 1e-300, 2.0, 1e12, 4.9e-324, -1.0, std::numeric_limits<double>::infinity(), 0.3};
    std::vector<double> roots(values.size());
    square_roots(values, roots);
    for (std::size_t i = 0; i < values.size(); ++i) {
        // IEEE 754 asks for a correctly rounded square root, so there is one right answer and the
        // bits can be compared. That includes -0.0, whose root is -0.0.
        const double expected = std::sqrt(values[i]);
        // The sign and payload of a NaN are left open, so for -1.0 any NaN will do.
        if (std::isnan(expected)) {
            EXPECT_TRUE(std::isnan(roots[i])) << values[i];
        } else {
            EXPECT_EQ(std::bit_cast<std::uint64_t>(roots[i]),
                      std::bit_cast<std::uint64_t>(expected))
                << values[i];
        }
    }
}

TEST(WorldElementary, TenToTheMatchesPow) {
    std::vector<double> exponents{0.0, -3.0, -1e-12 / 20.0, 1.0, 2.5, -300.0, 300.0};
    for (int i = 0; i <= 30000; ++i) {
        // The offsets of up to 6e-9 take the exponents off an even grid of 1e-4.
        exponents.push_back(-3.0 + i * 1e-4 + 1e-9 * (i % 7));  // the dB range of aperiodicity
    }
    for (const double z : exponents) {
        expect_close(ten_to_the(z), std::pow(10.0, z), z);
    }
    const double inf = std::numeric_limits<double>::infinity();
    // Infinite results cannot go through expect_close(), so the limits are checked directly.
    // 10^400 is beyond the largest double, about 1.8e308.
    EXPECT_EQ(ten_to_the(-inf), 0.0);
    EXPECT_EQ(ten_to_the(400.0), inf);
    EXPECT_TRUE(std::isnan(ten_to_the(std::numeric_limits<double>::quiet_NaN())));
}

TEST(WorldElementary, NaturalLogsMatchTheLibrary) {
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double smallest = std::numeric_limits<double>::min();
    const double largest = std::numeric_limits<double>::max();
    std::vector<double> values{1.0,
                               2.0,
                               0.5,
                               std::numbers::sqrt2 / 2.0,
                               std::numbers::sqrt2,
                               std::nextafter(std::numbers::sqrt2 / 2.0, 0.0),
                               std::nextafter(std::numbers::sqrt2, 0.0),
                               std::nextafter(1.0, 0.0),
                               std::nextafter(1.0, 2.0),
                               1e-12,
                               smallest,
                               largest,
                               3.0,
                               10.0};
    // Every binade, at random mantissas; values next to 1, where the result is tiny and every bit
    // counts; the range of a power spectrum.
    Uniform uniform{2463534242u};
    for (int e = -1022; e <= 1023; ++e) {
        for (int i = 0; i < 8; ++i) {
            // 1 + uniform() lies in [1, 2), so the value stays in the binade of e. The loop runs
            // from the lowest exponent of a normal double to the highest.
            values.push_back(std::ldexp(1.0 + uniform(), e));
        }
    }
    for (int i = 0; i < 20000; ++i) {
        values.push_back(1.0 + 1e-3 * (uniform() - 0.5));
        // The argument of exp() runs evenly from -30 to 10, and so do the logarithms expected
        // back.
        values.push_back(std::exp(-30.0 + 40.0 * uniform()));
    }
    std::vector<double> logs(values.size());
    natural_logs(values, logs);
    for (std::size_t i = 0; i < values.size(); ++i) {
        const double library = std::log(values[i]);
        const double ulp = std::nextafter(std::abs(library), inf) - std::abs(library);
        // One unit here, half of what expect_close() allows. At 1.0 the logarithm is 0 and the
        // unit shrinks to the smallest subnormal, which leaves next to no room beside an exact 0.
        ASSERT_LE(std::abs(logs[i] - library), ulp) << values[i];
    }

    // Values outside the kernel's range, alone or among ordinary ones, get the library's results,
    // also when the logarithms replace the values.
    const std::vector<double> odd_ones{0.0, -0.0, -1.0, 4.9e-324, 1e-310, inf, -inf, nan};
    // The offsets put the eight values at the very start, in the middle and near the end of 111.
    // The last one fills 98 to 105 and leaves five ordinary values after them.
    for (const std::size_t at : {std::size_t{0}, std::size_t{37}, std::size_t{98}}) {
        std::vector<double> mixed(values.begin(), values.begin() + 111);
        for (std::size_t k = 0; k < odd_ones.size(); ++k) {
            mixed[at + k] = odd_ones[k];
        }
        // The call overwrites its input, so mixed keeps the arguments for the comparison.
        std::vector<double> in_place = mixed;
        natural_logs(in_place, in_place);
        for (std::size_t i = 0; i < mixed.size(); ++i) {
            const double library = std::log(mixed[i]);
            // Zeros give -infinity and negative values NaN, where units in the last place mean
            // nothing; an infinity must also match in sign. The subnormals 4.9e-324 and 1e-310
            // have finite logarithms and take the other branch.
            if (std::isnan(library) || std::isinf(library)) {
                EXPECT_EQ(std::isnan(in_place[i]), std::isnan(library)) << mixed[i];
                EXPECT_TRUE(std::isnan(library) || in_place[i] == library) << mixed[i];
            } else {
                const double ulp = std::nextafter(std::abs(library), inf) - std::abs(library);
                EXPECT_LE(std::abs(in_place[i] - library), ulp) << mixed[i];
            }
        }
    }
}

TEST(WorldElementary, PolarSpectraAreRootsTimesSinesAndCosinesTimesFactors) {
    // Phases as a minimum phase's sums come out (before their scale), powers from tiny to large;
    // a few angles beyond the kernel's range and an odd count.
    std::vector<double> power;
    std::vector<double> angles;
    Uniform uniform{88172645u};
    for (int i = 0; i < 2049; ++i) {
        power.push_back(std::exp(-28.0 + 40.0 * uniform()));
        // After the scale of -1/4096 these angles lie within 30 of zero.
        angles.push_back(4096.0 * 60.0 * (uniform() - 0.5));
    }
    angles[70] = std::numeric_limits<double>::quiet_NaN();
    angles[200] = 4096.0 * 3e5;
    power[300] = 0.0;
    // A power of two, so scaling an angle adds no rounding error of its own.
    const double scale = -1.0 / 4096.0;
    std::vector<std::complex<double>> factors;
    for (std::size_t i = 0; i < power.size(); ++i) {
        factors.emplace_back(uniform() - 0.5, 3.0 * (uniform() - 0.5));
    }
    std::vector<std::complex<double>> out(power.size());
    std::vector<std::complex<double>> filtered(power.size());
    polar_from_power(power, angles, scale, out);
    polar_from_power(power, angles, scale, factors, filtered);
    // Works on bits so that the NaN at index 70 can match, and so that a different order of
    // operations, which may round differently, shows up.
    const auto same = [](std::complex<double> a, std::complex<double> b) {
        return std::bit_cast<std::uint64_t>(a.real()) == std::bit_cast<std::uint64_t>(b.real()) &&
               std::bit_cast<std::uint64_t>(a.imag()) == std::bit_cast<std::uint64_t>(b.imag());
    };
    for (std::size_t i = 0; i < power.size(); ++i) {
        const double angle = scale * angles[i];
        const double magnitude = std::sqrt(power[i]);
        const SinCos sc = sin_cos(angle);
        // The root is multiplied by cosine and sine separately. For the bits to agree,
        // polar_from_power() must round in the same places.
        const std::complex<double> expected(magnitude * sc.cos, magnitude * sc.sin);
        ASSERT_TRUE(same(out[i], expected)) << i << " " << angle;
        ASSERT_TRUE(same(filtered[i], plain_product(expected, factors[i]))) << i << " " << angle;
    }
}

TEST(WorldElementary, ExponentialsOfManyValuesMatchTheLibrary) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // Spread over each range (log powers, cepstra, decibels over 20, the ends of the kernel's
    // range), then the edge cases, which go to the library.
    std::vector<double> arguments{
        0.0, -0.0, 1e-300, -1e-18, 0.34657359027997264, -0.3465735902799726};
    std::uint32_t state = 2463534242u;
    // The widest scale reaches 699, which exp() can still represent, while 10^x overflows from
    // about 308.
    for (const double scale : {1e-6, 0.4, 3.0, 40.0, 300.0, 699.0}) {
        for (int i = 0; i < 20000; ++i) {
            state ^= state << 13;
            state ^= state >> 17;
            state ^= state << 5;
            arguments.push_back(scale * (static_cast<double>(state) / 2147483648.0 - 1.0));
        }
    }
    const std::vector<double> edges{705.0, -705.0, 710.0, -745.0, -800.0, 1e300, nan, inf, -inf};
    arguments.insert(arguments.end(), edges.begin(), edges.end());
    arguments.push_back(0.5);  // an odd count, with the last value alone in its vector

    struct Case {
        const char* name;
        void (*many)(std::span<const double>, std::span<double>) noexcept;
        // std::exp and std::pow are overloaded, so the table wraps them in lambdas without
        // captures, which convert to this pointer type.
        double (*library)(double);
        double max_argument;  // beyond it the result is no longer finite
    };
    for (const Case& c :
         {Case{"exp", exponentials, [](double x) { return std::exp(x); }, 709.0},
          Case{"10^x", powers_of_ten, [](double x) { return std::pow(10.0, x); }, 308.0}}) {
        std::vector<double> values(arguments.size());
        c.many(arguments, values);
        for (std::size_t i = 0; i < arguments.size(); ++i) {
            const double x = arguments[i];
            const double expected = c.library(x);
            SCOPED_TRACE(c.name);
            if (std::isnan(expected)) {
                EXPECT_TRUE(std::isnan(values[i])) << x;
            } else if (expected == 0.0 || std::isinf(expected) || !(std::abs(x) < c.max_argument)) {
                // Zeros, infinities and arguments past the limit must equal the library's result
                // exactly. The limit applies to negative arguments too: exp(-745) is not zero but
                // subnormal, and it belongs here because 745 is above 709.
                EXPECT_EQ(values[i], expected) << x;
            } else {
                expect_close(values[i], expected, x);
            }
        }
        // In place, and nothing written beyond the shorter span.
        std::vector<double> in_place(arguments.begin(), arguments.begin() + 7);
        in_place.push_back(-1.0);
        c.many(std::span(in_place).first(7), std::span(in_place).first(7));
        for (std::size_t i = 0; i < 7; ++i) {
            // values comes from the long run, so the result for an argument must not depend on how
            // many others follow it.
            EXPECT_EQ(in_place[i], values[i]) << c.name << " " << i;
        }
        EXPECT_EQ(in_place[7], -1.0) << c.name;
    }
}

TEST(WorldElementary, HandsHugeAndNonFiniteArgumentsToTheLibrary) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    for (const double x : {1e5, -3e7, 1e300}) {
        // Exact equality, unlike the two units allowed by expect_close(), since these results must
        // be the library's own.
        EXPECT_EQ(sin_cos(x).sin, std::sin(x)) << x;
        EXPECT_EQ(sin_cos(x).cos, std::cos(x)) << x;
    }
    for (const double x : {nan, inf, -inf}) {
        EXPECT_TRUE(std::isnan(sin_cos(x).sin)) << x;
        EXPECT_TRUE(std::isnan(sin_cos(x).cos)) << x;
    }
}

}  // namespace
