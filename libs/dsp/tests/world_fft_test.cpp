/*
 * Checks real, complex and symmetric Fourier transforms against sums written out directly. The
 * real and complex transforms own their buffers: a caller fills the input span, calls process()
 * and reads the result span, while the symmetric ones work on the caller's spans. The forward
 * tests compare with naive_dft(), the inverse test feeds on a forward transform and expects the
 * signal back times its length, and the symmetric test builds its reference in long double.
 */
#include <cmath>
#include <complex>
#include <numbers>
#include <vector>

#include <gtest/gtest.h>

#include <quillmarsh/dsp/world/fft.hpp>

namespace {

using qm::dsp::world::Complex;
using qm::dsp::world::ForwardComplexFft;
using qm::dsp::world::ForwardRealFft;
using qm::dsp::world::InverseRealFft;
using qm::dsp::world::SymmetricRealFft;

// Direct DFT with the forward kernel e^(-2πi·jk/n).
std::vector<Complex> naive_dft(const std::vector<Complex>& x) {
    const std::size_t n = x.size();
    std::vector<Complex> out(n);
    for (std::size_t k = 0; k < n; ++k) {
        for (std::size_t j = 0; j < n; ++j) {
            // Reducing j · k modulo n as integers keeps the angle within one turn, so its rounding
            // error does not grow with the indices. For n = 12, j = k = 11 gives 121 % 12 = 1, or
            // -30 degrees.
            const double angle =
                -2.0 * std::numbers::pi * static_cast<double>(j * k % n) / static_cast<double>(n);
            out[k] += x[j] * std::polar(1.0, angle);
        }
    }
    return out;
}

std::vector<double> ramp_signal(std::size_t n) {
    std::vector<double> x(n);
    for (std::size_t i = 0; i < n; ++i) {
        x[i] = std::sin(0.3 * static_cast<double>(i)) + 0.01 * static_cast<double>(i * i % 7);
    }
    return x;
}

TEST(WorldFft, RealSizesAreEvenAndAtLeastTwo) {
    // An odd size goes up to the next even one, and 0 goes up to 2.
    for (const auto& [requested, size] : std::vector<std::pair<std::uint64_t, std::uint64_t>>{
             {0, 2}, {1, 2}, {2, 2}, {3, 4}, {1023, 1024}, {1024, 1024}}) {
        EXPECT_EQ(ForwardRealFft(requested).size(), size) << requested;
        EXPECT_EQ(InverseRealFft(requested).size(), size) << requested;
    }
    const ForwardRealFft forward(1023);
    EXPECT_EQ(forward.input().size(), 1024u);
    EXPECT_EQ(forward.spectrum().size(), 513u);
}

TEST(WorldFft, ForwardRealMatchesTheDftAndKeepsItsInput) {
    // 12 is not a power of two: any even size must work.
    ForwardRealFft fft(12);
    const std::vector<double> x = ramp_signal(12);
    std::copy(x.begin(), x.end(), fft.input().begin());
    fft.process();

    const std::vector<Complex> expected = naive_dft(std::vector<Complex>(x.begin(), x.end()));
    // The upper bins of a real signal mirror the lower ones, so only 12 / 2 + 1 = 7 are kept.
    ASSERT_EQ(fft.spectrum().size(), 7u);
    for (std::size_t k = 0; k < 7; ++k) {
        EXPECT_NEAR(fft.spectrum()[k].real(), expected[k].real(), 1e-12) << k;
        EXPECT_NEAR(fft.spectrum()[k].imag(), expected[k].imag(), 1e-12) << k;
    }
    EXPECT_TRUE(std::equal(x.begin(), x.end(), fft.input().begin()));
}

TEST(WorldFft, InverseIsUnnormalisedAndIgnoresTheImaginaryEdgeBins) {
    const std::size_t n = 64;
    ForwardRealFft forward(n);
    const std::vector<double> x = ramp_signal(n);
    std::copy(x.begin(), x.end(), forward.input().begin());
    forward.process();

    InverseRealFft inverse(n);
    std::copy(forward.spectrum().begin(), forward.spectrum().end(), inverse.spectrum().begin());
    // Bins 0 and n/2 of a real signal have no imaginary part, so whatever is put there must not
    // reach the output.
    inverse.spectrum()[0].imag(5.0);
    inverse.spectrum()[n / 2].imag(-3.0);
    inverse.process();
    for (std::size_t i = 0; i < n; ++i) {
        // Neither direction divides by n, so the round trip returns the signal multiplied by 64.
        EXPECT_NEAR(inverse.output()[i], static_cast<double>(n) * x[i], 1e-10) << i;
    }
    // The spectrum handed in is left as it was.
    EXPECT_EQ(inverse.spectrum()[0].imag(), 5.0);

    // The consuming form gives the same output.
    const std::vector<double> output(inverse.output().begin(), inverse.output().end());
    // The earlier output was copied because this call writes to the same span. The spectrum is not
    // read again afterwards.
    inverse.process_consuming();
    EXPECT_TRUE(std::equal(output.begin(), output.end(), inverse.output().begin()));
}

TEST(WorldFft, SymmetricTransformsMatchTheirSums) {
    // Sizes whose half is even (the half-size path) and odd (the whole sequence), up to the
    // 4096 points of the stages, where the running sums are longest.
    for (const std::size_t n : {2, 4, 6, 10, 64, 4096}) {
        const std::size_t half = n / 2;
        std::vector<double> x(half + 1);
        double magnitude = 0.0;
        for (std::size_t j = 0; j <= half; ++j) {
            // Like a log-amplitude: a smooth shape with ripples and a little noise.
            x[j] = -3.0 + 2.0 * std::cos(0.01 * static_cast<double>(j)) +
                   std::sin(0.37 * static_cast<double>(j * j % 101)) * 0.2;
            // Rounding errors in a sum grow with the size of its terms, not of its result, so the
            // tolerance is scaled by the sum of |x|.
            magnitude += std::abs(x[j]);
        }
        // cos and sin of 2πi/n, i < n, for the reference sums.
        std::vector<long double> cos_table(n);
        std::vector<long double> sin_table(n);
        for (std::size_t i = 0; i < n; ++i) {
            const long double angle = 2.0L * std::numbers::pi_v<long double> *
                                      static_cast<long double>(i) / static_cast<long double>(n);
            cos_table[i] = std::cos(angle);
            sin_table[i] = std::sin(angle);
        }
        SymmetricRealFft fft(n);
        std::vector<double> even(half + 1, 99.0);
        std::vector<double> odd(half + 1, 99.0);
        fft.even(x, even);
        fft.odd(x, odd);
        for (std::size_t k = 0; k <= half; ++k) {
            long double cosines = 0.0L;
            long double sines = 0.0L;
            for (std::size_t j = 1; j < half; ++j) {
                cosines += x[j] * cos_table[j * k % n];
                sines += x[j] * sin_table[j * k % n];
            }
            // The half + 1 values stand for n values mirrored about n/2, so inner ones count twice
            // and the two ends once. x[half] meets cos(πk), which is 1 or -1. For n = 4, even[1]
            // is x[0] - x[2], as the inner cosine is 0.
            const double expected_even =
                static_cast<double>(x[0] + (k % 2 == 0 ? 1 : -1) * x[half] + 2.0L * cosines);
            ASSERT_NEAR(even[k], expected_even, 1e-14 * magnitude) << n << " " << k;
            // The odd transform has no factor of 2 and leaves out both ends, whose sines are 0.
            // For n = 4, odd[1] is x[1].
            ASSERT_NEAR(odd[k], static_cast<double>(sines), 1e-14 * magnitude) << n << " " << k;
        }
        // In place.
        std::vector<double> in_place = x;
        fft.even(in_place, in_place);
        EXPECT_EQ(in_place, even) << n;
        // even() has overwritten the buffer, so it needs the input again.
        in_place = x;
        fft.odd(in_place, in_place);
        EXPECT_EQ(in_place, odd) << n;
    }
}

TEST(WorldFft, ForwardComplexMatchesTheDft) {
    ForwardComplexFft fft(10);
    std::vector<Complex> x(10);
    for (std::size_t i = 0; i < x.size(); ++i) {
        x[i] = Complex(std::cos(0.4 * i), 0.1 * static_cast<double>(i));
    }
    std::copy(x.begin(), x.end(), fft.input().begin());
    fft.process();
    const std::vector<Complex> expected = naive_dft(x);
    for (std::size_t k = 0; k < x.size(); ++k) {
        // The modulus covers the real and imaginary errors at once. All ten bins are compared, as
        // a complex input gives no mirrored half.
        EXPECT_NEAR(std::abs(fft.output()[k] - expected[k]), 0.0, 1e-12) << k;
    }
}

}  // namespace
