/*
 * Checks the numeric building blocks shared by the WORLD stages, from rounding, noise and rank
 * selection to smoothing, decimation and interpolation. Routines with a fast path are compared bit
 * for bit with a plain calculation done in the test, while filters and windows are compared with
 * known results within a tolerance. Several tests pass arguments a routine cannot handle and
 * expect untouched data or a count of zero. Outputs are often filled with a marker value first, so
 * that missing or stray writes show.
 */
#include <algorithm>
#include <cmath>
#include <complex>
#include <limits>
#include <numeric>
#include <vector>

#include <gtest/gtest.h>

#include <quillmarsh/dsp/world/common.hpp>
#include <quillmarsh/dsp/world/fft.hpp>
#include <quillmarsh/dsp/world/matlab.hpp>

#include "world_signals.hpp"

namespace {

using namespace qm::dsp::world;

// NaN becomes 0, and values beyond the 32-bit range stop at its ends. A plain cast of 3e9 to a
// 32-bit integer would be undefined behaviour.
TEST(WorldMatlab, RoundsHalfAwayFromZeroAndSaturates) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    for (const auto& [x, rounded] :
         std::vector<std::pair<double, std::int32_t>>{{2.5, 3},
                                                      {-2.5, -3},
                                                      {0.0, 0},
                                                      {0.4999, 0},
                                                      {-0.4999, 0},
                                                      {1.5, 2},
                                                      {nan, 0},
                                                      {3e9, 2147483647},
                                                      {-3e9, -2147483648},
                                                      {inf, 2147483647}}) {
        EXPECT_EQ(matlab_round(x), rounded) << x;
    }
}

TEST(WorldCommon, SuitableFftSizeIsThePowerOfTwoStrictlyAbove) {
    // An exact power still moves up, so 1024 gives 2048. For 2^63 the next power, 2^64, does not
    // fit in 64 bits, and the expected result is 2^62 instead.
    for (const auto& [m, size] : std::vector<std::pair<std::uint64_t, std::uint64_t>>{
             {0, 1},
             {1, 2},
             {766, 1024},
             {1023, 1024},
             {1024, 2048},
             {1966, 2048},
             {std::uint64_t{1} << 63, std::uint64_t{1} << 62}}) {
        EXPECT_EQ(suitable_fft_size(m), size) << m;
    }
}

TEST(WorldCommon, NormalNoiseStartsWithItsKnownValueAndIsStandardNormal) {
    NormalNoise noise;
    // The generator has a fixed starting state, so its first value is a constant that any change
    // to the algorithm or its seed would alter.
    const double first = noise.next();
    EXPECT_DOUBLE_EQ(first, -1.3276404961943626);

    double sum = 0.0;
    double squares = 0.0;
    // With 20000 values the standard error is about 0.007 for the mean and 0.01 for the variance,
    // so the limits below allow roughly four and five of these. The sequence is fixed, so the
    // outcome does not vary between runs.
    const int count = 20000;
    for (int i = 0; i < count; ++i) {
        const double v = noise.next();
        sum += v;
        squares += v * v;
    }
    const double mean = sum / count;
    EXPECT_NEAR(mean, 0.0, 0.03);
    // The variance is the mean of the squares less the square of the mean.
    EXPECT_NEAR(squares / count - mean * mean, 1.0, 0.05);

    noise.reseed();
    EXPECT_EQ(noise.next(), first);
}

TEST(WorldCommon, NormalNoiseFillGivesExactlyTheValuesOfRepeatedNext) {
    // Lengths below, at and above where fill starts running generators side by side, with and
    // without a remainder past the last whole round of lanes, and beyond the longest run it
    // makes at once; one after the other, so each starts where the previous one left the
    // generator.
    NormalNoise one_by_one;
    // Both generators start in the same state and are never reseeded, so one wrong step at some
    // length would also spoil the lengths after it.
    NormalNoise filled;
    for (const std::size_t length :
         {0, 1, 63, 64, 67, 255, 256, 1000, 2049, 4096, 8188, 8191, 9001, 3}) {
        std::vector<double> expected(length);
        for (double& v : expected) {
            v = one_by_one.next();
        }
        // The 99.0 fill exposes elements that fill leaves unwritten.
        std::vector<double> values(length, 99.0);
        filled.fill(values);
        ASSERT_EQ(values, expected) << length;
    }
    // Equal values alone would not show where the last fill left the generator. One more draw from
    // each does.
    EXPECT_EQ(filled.next(), one_by_one.next());
}

TEST(WorldCommon, LargestOfRankSelectsInTotalOrder) {
    // Shapes that defeat the sampled guess (the every-8th values alone are large, so too few
    // values reach it) or make it trivial, with ties, signed zeros, infinities and NaN.
    std::vector<std::vector<double>> cases;
    std::vector<double> rising(2049);
    std::iota(rising.begin(), rising.end(), 0.0);
    cases.push_back(rising);
    cases.emplace_back(rising.rbegin(), rising.rend());
    std::vector<double> spikes(2049, 1.0);
    // The 257 spikes sit at indices 0, 8, 16 and so on, and all other values are 1.0. A rank of
    // 1024 therefore lies among the ties, far below what a sample of every eighth value suggests.
    for (std::size_t i = 0; i < spikes.size(); i += 8) {
        spikes[i] = 1000.0 + static_cast<double>(i);
    }
    cases.push_back(spikes);
    cases.push_back(std::vector<double>(2049, 3.0));
    std::vector<double> mixed = signals::white_noise(1000, 1.0, 99u);
    mixed[10] = -0.0;
    mixed[11] = 0.0;
    mixed[12] = std::numeric_limits<double>::infinity();
    mixed[13] = -std::numeric_limits<double>::infinity();
    mixed[14] = std::numeric_limits<double>::quiet_NaN();
    mixed[15] = 0.5;
    mixed[16] = 0.5;
    cases.push_back(mixed);
    // No sign bit set (as in a power spectrum), with +0, +inf and +NaN.
    std::vector<double> powers = rising;
    powers[5] = std::numeric_limits<double>::infinity();
    powers[6] = std::numeric_limits<double>::quiet_NaN();
    powers[7] = 0.0;
    cases.push_back(powers);
    // The shortest case. Its half-size rank is 1, and rank 65 is skipped below.
    cases.push_back({2.0, 1.0, 3.0});
    for (const std::vector<double>& values : cases) {
        // The reference sorts integer keys rather than doubles, because NaN compares false with
        // everything and would break the ordering std::sort requires.
        std::vector<std::uint64_t> sorted_keys;
        for (const double v : values) {
            sorted_keys.push_back(total_order_key(v));
        }
        // An ascending sort through reverse iterators leaves the keys in descending order, so the
        // value of rank r is at index r - 1.
        std::sort(sorted_keys.rbegin(), sorted_keys.rend());
        // The caller provides the scratch space. It is reused for every rank without clearing, so
        // the selection must not depend on its old contents.
        std::vector<std::uint64_t> work(largest_of_rank_work(values.size()));
        for (const std::size_t rank : {std::size_t{1}, std::size_t{2}, std::size_t{3},
                                       std::size_t{65}, values.size() / 2, values.size()}) {
            if (rank == 0 || rank > values.size()) {
                continue;
            }
            // Comparing keys lets a NaN match itself and tells -0.0 from 0.0, neither of which ==
            // on doubles would do.
            ASSERT_EQ(total_order_key(largest_of_rank(values, rank, work)), sorted_keys[rank - 1])
                << values.size() << " " << rank;
        }
    }
}

TEST(WorldCommon, SpectrumLoopsGiveThePlainLoopsValues) {
    // Odd and even lengths (a last value alone), with values of every size and sign.
    const std::vector<double> parts = signals::white_noise(2 * 1025, 1e3, 7u);
    std::vector<std::complex<double>> a(1025);
    std::vector<std::complex<double>> c(1025);
    for (std::size_t b = 0; b < a.size(); ++b) {
        // The factor of 1e-9 puts real and imaginary parts far apart in size, so that adding their
        // squares rounds in most bins.
        a[b] = {parts[2 * b], parts[2 * b + 1] * 1e-9};
        // The offset of 7 wraps around the 2050 parts, which keeps the index in range for the last
        // bins.
        c[b] = {parts[(2 * b + 7) % parts.size()], -parts[2 * b]};
    }
    for (const std::size_t n :
         {std::size_t{0}, std::size_t{1}, std::size_t{2}, std::size_t{1025}}) {
        // One element more than the loop may write serves as a guard, checked after the
        // comparisons.
        std::vector<double> power(n + 1, -1.0);
        std::vector<double> dots(n, -1.0);
        power_spectrum(std::span(a).first(n), std::span(power).first(n));
        bin_dot_products(std::span(a).first(n), std::span(c).first(n), dots);
        std::vector<std::complex<double>> products(n);
        bin_products(std::span(a).first(n), std::span(c).first(n), products);
        std::vector<double> divided(parts.begin(), parts.begin() + static_cast<std::ptrdiff_t>(n));
        // The result must equal true division. Multiplying by a rounded 1 / 3.7 would differ in
        // the last bit for some values.
        divide(divided, 3.7);
        std::vector<double> ratios(n);
        // At the largest length, 1025, the divisors are parts 1025 to 2049, exactly up to the end
        // of the 2050 values.
        quotients(std::span(parts).first(n), std::span(parts).subspan(n, n), ratios);
        for (std::size_t b = 0; b < n; ++b) {
            // Exact equality means the loops may not round differently from these expressions, for
            // instance by fusing a multiplication and an addition on one side only.
            ASSERT_EQ(power[b], a[b].real() * a[b].real() + a[b].imag() * a[b].imag()) << b;
            ASSERT_EQ(dots[b], a[b].real() * c[b].real() + a[b].imag() * c[b].imag()) << b;
            const std::complex<double> product = plain_product(a[b], c[b]);
            ASSERT_EQ(products[b].real(), product.real()) << b;
            ASSERT_EQ(products[b].imag(), product.imag()) << b;
            ASSERT_EQ(divided[b], parts[b] / 3.7) << b;
            ASSERT_EQ(ratios[b], parts[b] / parts[n + b]) << b;
        }
        EXPECT_EQ(power[n], -1.0) << n;  // nothing past the shorter span
    }
}

TEST(WorldCommon, NuttallWindowIsSymmetricWithZeroEndsAndUnitCentre) {
    std::vector<double> window(101);
    // An odd length puts a sample exactly on the centre: (101 - 1) / 2 = 50.
    nuttall_window(window);
    EXPECT_NEAR(window.front(), 0.0, 1e-12);
    EXPECT_NEAR(window.back(), 0.0, 1e-12);
    EXPECT_NEAR(window[50], 1.0, 1e-12);
    for (std::size_t i = 0; i < window.size(); ++i) {
        EXPECT_NEAR(window[i], window[window.size() - 1 - i], 1e-12);
    }
}

// Googletest builds a new fixture for each test, so a test may smooth the spectrum in place
// without affecting the others.
class WorldLinearSmoother : public ::testing::Test {
  protected:
    static constexpr std::uint64_t kFft = 4096;
    static constexpr double kBin = 48000.0 / kFft;  // 11.71875 Hz, exact
    // The last argument is the widest band the smoother accepts. The tests below use 8000 Hz
    // itself successfully and have 9000 Hz refused.
    LinearSmoother smoother{48000, kFft, 8000.0};
    std::vector<double> spectrum = signals::white_noise(kFft / 2 + 1, 1.0);
};

TEST_F(WorldLinearSmoother, AveragesOverTheBandAroundEachBin) {
    const std::vector<double> original = spectrum;
    // Three bins are 35.15625 Hz, reaching 1.5 bins to each side of the centre.
    smoother.apply(spectrum, 3.0 * kBin);
    // A band three bins wide covers a bin and its two neighbours exactly.
    for (std::size_t k = 1; k + 1 < original.size(); ++k) {
        const double mean = (original[k - 1] + original[k] + original[k + 1]) / 3.0;
        EXPECT_NEAR(spectrum[k], mean, 1e-9) << k;
    }
    // The mirror images at the ends: bin 0 averages bins 1, 0, 1.
    EXPECT_NEAR(spectrum[0], (2.0 * original[1] + original[0]) / 3.0, 1e-9);
}

TEST_F(WorldLinearSmoother, LeavesTheSpectrumAloneWhenItCannotSmooth) {
    const std::vector<double> original = spectrum;
    smoother.apply(spectrum, 0.0);
    smoother.apply(spectrum, -10.0);
    smoother.apply(spectrum, std::numeric_limits<double>::quiet_NaN());
    smoother.apply(spectrum, 9000.0);  // wider than the 8000 Hz it was built for
    // 2048 bins, one short of the 2049 the smoother expects.
    smoother.apply(std::span(spectrum).first(kFft / 2), 100.0);
    // All five calls worked on the same noise spectrum, so a change made by one of them would
    // still be visible here.
    EXPECT_EQ(spectrum, original);
}

TEST_F(WorldLinearSmoother, KeepsAConstantSpectrumConstantAtAnyWidth) {
    // The widths run from less than half a bin (5 Hz) to the full capacity. The average of a
    // constant is that constant, so an error in dividing by the width or in mirroring the ends
    // would show.
    for (const double width : {5.0, 66.67, 500.0, 8000.0}) {
        std::vector<double> flat(kFft / 2 + 1, 2.5);
        smoother.apply(flat, width);
        for (const double v : flat) {
            ASSERT_NEAR(v, 2.5, 1e-9) << width;
        }
    }
}

TEST(WorldDcCorrector, FoldsTheBinsBelowF0) {
    DcCorrector dc(48000, 4096, 12000.0);
    std::vector<double> spectrum(2049, 1.0);
    // Without an F0 there is nothing to fold, and the spectrum stays as it was.
    dc.apply(spectrum, 0.0);
    EXPECT_EQ(spectrum, std::vector<double>(2049, 1.0));

    // 100 Hz lies in bin 8.53: bins 0 to 8 receive their mirror image about f0.
    dc.apply(spectrum, 100.0);
    for (std::size_t i = 0; i <= 8; ++i) {
        // Each of these bins holds 1.0 and gains the 1.0 found at its mirrored frequency.
        EXPECT_DOUBLE_EQ(spectrum[i], 2.0) << i;
    }
    for (std::size_t i = 9; i < spectrum.size(); ++i) {
        ASSERT_EQ(spectrum[i], 1.0) << i;
    }

    std::vector<double> ramp(2049);
    std::iota(ramp.begin(), ramp.end(), 0.0);
    dc.apply(ramp, 100.0);
    // Bin i gains the spectrum's value at f0 - f_i (8.533 - i bins).
    const double f0_bin = 100.0 * 4096 / 48000;
    // Interpolating a straight ramp is exact, so bin i becomes i + (8.533 - i). Both checks
    // therefore expect 8.533, reached from different bins.
    EXPECT_NEAR(ramp[0], 0.0 + f0_bin, 1e-9);
    EXPECT_NEAR(ramp[3], 3.0 + (f0_bin - 3.0), 1e-9);
}

TEST(WorldDcCorrector, RefusesAnF0AboveItsCapacityOrAShortSlice) {
    DcCorrector dc(48000, 4096, 1000.0);
    std::vector<double> spectrum(2049, 1.0);
    // An F0 above the 1000 Hz capacity is ignored rather than clamped, and so is a slice one bin
    // short of 2049.
    dc.apply(spectrum, 2000.0);
    dc.apply(std::span(spectrum).first(2048), 100.0);
    EXPECT_EQ(spectrum, std::vector<double>(2049, 1.0));
}

TEST(WorldDecimator, ReturnsTheCountsOfWorldsDecimate) {
    Decimator decimator(4800);
    std::vector<double> out(2048, -1.0);
    const std::vector<double> x = signals::sine(100.0, 4800);
    // Nine samples are too few for the filter, and a ratio of zero has no meaning. Both return a
    // count of 0.
    EXPECT_EQ(decimator.decimate(std::span(x).first(9), 4, out), 0u);
    EXPECT_EQ(decimator.decimate(x, 0, out), 0u);
    // The count is two more than 4800 / 4 = 1200, so an output sized by plain division would be
    // too short.
    EXPECT_EQ(decimator.decimate(x, 4, out), 1202u);
    // An output that is too short limits the count instead of being overrun.
    EXPECT_EQ(decimator.decimate(x, 4, std::span(out).first(100)), 100u);

    Decimator small(100);
    EXPECT_EQ(small.decimate(x, 4, out), 0u);  // longer than it was built for
}

TEST(WorldDecimator, KeepsLowFrequenciesInPhase) {
    Decimator decimator(4800);
    const std::vector<double> x = signals::sine(100.0, 4800);
    std::vector<double> out(1202);
    ASSERT_EQ(decimator.decimate(x, 4, out), 1202u);
    // Zero phase: output k is input sample 3 + 4k.
    for (std::size_t k = 20; k < 1180; ++k) {
        // The loop leaves out 20 outputs at the start and 22 at the end, where the filter feels
        // the edges of the signal.
        ASSERT_NEAR(out[k], x[3 + 4 * k], 1e-3) << k;
    }
    // Every ratio of the table passes DC (to the precision of its coefficients).
    const std::vector<double> flat(1000, 0.25);
    for (std::uint64_t r = 2; r <= 12; ++r) {
        // Even the smallest ratio, 2, yields about 500 values from 1000 samples, well within the
        // 1202 places of the output.
        const std::uint64_t n = decimator.decimate(flat, r, out);
        ASSERT_GT(n, 0u);
        // Written as k + 5 < n because n - 5 would wrap around for an unsigned count below 5.
        for (std::size_t k = 5; k + 5 < n; ++k) {
            ASSERT_NEAR(out[k], 0.25, 1e-3) << r << " " << k;
        }
    }
}

TEST(WorldInterp1, InterpolatesAndExtrapolatesAlongTheEndIntervals) {
    const std::vector<double> x{0.0, 1.0, 3.0};
    const std::vector<double> y{0.0, 10.0, 0.0};
    const std::vector<double> xi{-1.0, 0.0, 0.5, 1.0, 2.0, 3.0, 4.0};
    std::vector<double> yi(xi.size());
    interp1(x, y, xi, yi);
    // At -1 the first interval's slope of 10 gives -10, and at 4 the last interval's slope of -5
    // gives -5. The numbers are exactly representable, so == is justified.
    EXPECT_EQ(yi, (std::vector<double>{-10.0, 0.0, 5.0, 10.0, 5.0, 0.0, -5.0}));

    const std::vector<double> two_x{0.0, 1.0};
    const std::vector<double> two_y{0.0, 10.0};
    const std::vector<double> points{-1.0, 2.0};
    std::vector<double> values(2);
    // Two points are a single interval, which serves both ends: 10 * -1 = -10 and 10 * 2 = 20.
    interp1(two_x, two_y, points, values);
    EXPECT_EQ(values, (std::vector<double>{-10.0, 20.0}));

    std::vector<double> untouched(2, 7.0);
    // One x value forms no interval, so the call leaves the output alone.
    interp1(std::span(two_x).first(1), two_y, points, untouched);
    EXPECT_EQ(untouched, (std::vector<double>{7.0, 7.0}));
}

}  // namespace
