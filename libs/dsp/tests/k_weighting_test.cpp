/*
 * Compares the two K-weighting filters with the published coefficients, then measures the whole
 * weighting with a sine. The first test turns each set of coefficients into a gain curve and
 * compares decibels, so the coefficients may differ in their last digits. The second runs samples
 * through the filter, whose state carries over from one call to the next until reset.
 */
#include <cmath>
#include <complex>
#include <numbers>

#include <gtest/gtest.h>

#include <quillmarsh/dsp/k_weighting.hpp>

namespace qm::dsp {
namespace {

// Evaluates the transfer function on the unit circle, with z1 standing for a delay of one sample.
// The leading 1.0 in the denominator means the coefficients are already divided by a0.
double response_db(const BiquadCoeffs& c, double hz, double rate) {
    const std::complex<double> z1 = std::polar(1.0, -2.0 * std::numbers::pi * hz / rate);
    const std::complex<double> z2 = z1 * z1;
    const std::complex<double> h = (c.b0 + c.b1 * z1 + c.b2 * z2) / (1.0 + c.a1 * z1 + c.a2 * z2);
    return 20.0 * std::log10(std::abs(h));
}

// The two stages of ITU-R BS.1770-4 (Tables 1 and 2) as published for 48 kHz.
constexpr BiquadCoeffs kPublishedShelf = {1.53512485958697, -2.69169618940638, 1.19839281085285,
                                          -1.69065929318241, 0.73248077421585};
constexpr BiquadCoeffs kPublishedHighPass = {1.0, -2.0, 1.0, -1.99004745483398, 0.99007225036621};

TEST(KWeighting, MatchesThePublishedStagesAt48kHz) {
    const KWeighting weighting(48000.0f);
    // The steps are geometric, about 160 points. The sweep can't start at 0 Hz, where the
    // high-pass numerator is 1 - 2 + 1 = 0 and its logarithm is infinite.
    for (double hz = 10.0; hz < 23900.0; hz *= 1.05) {
        EXPECT_NEAR(response_db(weighting.shelf(), hz, 48000.0),
                    response_db(kPublishedShelf, hz, 48000.0), 0.05)
            << hz << " Hz";
        EXPECT_NEAR(response_db(weighting.high_pass(), hz, 48000.0),
                    response_db(kPublishedHighPass, hz, 48000.0), 0.05)
            << hz << " Hz";
    }
}

// The meter's own calibration: a full-scale 997 Hz sine reads -3.01 LKFS (loudness
// -0.691 + 10 log10 of the weighted mean square). Reset forgets the signal.
TEST(KWeighting, AFullScale997HzSineReadsMinus3Lkfs) {
    KWeighting weighting(48000.0f);
    for (int round = 0; round < 2; ++round) {
        double energy = 0.0;
        int counted = 0;
        for (int n = 0; n < 48000; ++n) {
            const float x = std::sin(2.0f * std::numbers::pi_v<float> * 997.0f *
                                     static_cast<float>(n) / 48000.0f);
            const double y = weighting.process(x);
            // The first 100 ms hold the filters' settling and are left out of the mean.
            if (n >= 4800) {
                energy += y * y;
                ++counted;
            }
        }
        EXPECT_NEAR(-0.691 + 10.0 * std::log10(energy / counted), -3.01, 0.02) << round;
        weighting.reset();
    }
}

}  // namespace
}  // namespace qm::dsp
