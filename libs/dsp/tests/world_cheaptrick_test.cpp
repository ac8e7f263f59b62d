/*
 * Checks the CheapTrick spectral envelope estimator on synthetic vowels, tones and silence at 48
 * kHz. One helper builds an instance with the shared settings, the other sizes an output from the
 * FFT length and runs a single estimate. An instance carries its noise generator from one estimate
 * to the next, so tests that expect identical envelopes start from a fresh instance or call reset
 * first. Where the noise has moved on, the tests compare with a relative tolerance and only in
 * bins where the signal dominates.
 */
#include <cmath>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

#include <quillmarsh/dsp/world/cheaptrick.hpp>
#include <quillmarsh/testing/allocation_counter.hpp>

#include "world_signals.hpp"

namespace {

using namespace qm::dsp::world;
namespace signals = qm::dsp::world::signals;

// The analyzer's settings.
CheapTrick analyzer_cheaptrick() {
    // With 0.0 as the last argument the floor follows from the FFT size: 3 * 48000 / (4096 - 3) =
    // 35.18 Hz.
    return CheapTrick(48000, 4096, -0.15, 0.0);
}

// The default position is the middle of the 19200-sample signals used here, which last 0.4 s at 48
// kHz.
std::vector<double> envelope_of(CheapTrick& cheaptrick, std::span<const double> x, double f0,
                                double position = 0.2) {
    // One bin per frequency from DC to Nyquist inclusive: 4096 / 2 + 1 = 2049.
    std::vector<double> envelope(cheaptrick.fft_size() / 2 + 1);
    cheaptrick.estimate(x, position, f0, envelope);
    return envelope;
}

TEST(WorldCheapTrick, SizesItsFftForTheWindowAt500Hz) {
    // Three periods of 500 Hz are 288 samples. With a centre sample that makes 289, and the next
    // even length is 290, so a requested size of 100 is raised to it.
    EXPECT_EQ(CheapTrick(48000, 100, -0.15, 0.0).fft_size(), 290u);
    EXPECT_EQ(CheapTrick(48000, 4095, -0.15, 0.0).fft_size(), 4096u);
    const CheapTrick cheaptrick = analyzer_cheaptrick();
    EXPECT_EQ(cheaptrick.fft_size(), 4096u);
    EXPECT_DOUBLE_EQ(cheaptrick.f0_floor(), 35.18201807964818);
    EXPECT_EQ(cheaptrick.f0_max(), 12000.0);
    // A floor other than zero is taken as given instead of being derived.
    EXPECT_EQ(CheapTrick(48000, 4096, -0.15, 80.0).f0_floor(), 80.0);
}

TEST(WorldCheapTrick, AnalysesUnusableF0sAt500HzAndCapsHighOnesAtAQuarterOfTheRate) {
    const std::vector<double> voice = signals::vowel(130.0, 19200, signals::kVowelA);
    // Each estimate on a fresh instance, so the noise sequences match.
    const auto fresh = [&](double f0) {
        CheapTrick cheaptrick = analyzer_cheaptrick();
        return envelope_of(cheaptrick, voice, f0);
    };
    const std::vector<double> at_500 = fresh(500.0);
    // 35.0 lies just under the derived floor of 35.18 Hz, so it falls back to 500 Hz. Infinity
    // takes the same fallback and is not capped like the large finite value below.
    for (const double f0 : {0.0, 35.0, -10.0, std::numeric_limits<double>::quiet_NaN(),
                            std::numeric_limits<double>::infinity()}) {
        EXPECT_EQ(fresh(f0), at_500) << f0;
    }
    EXPECT_NE(fresh(35.2), at_500);  // just above the floor
    EXPECT_EQ(fresh(20000.0), fresh(12000.0));
}

TEST(WorldCheapTrick, EnvelopeOfAVowelPeaksAtItsFormants) {
    for (const double f0 : {100.0, 130.0, 160.0}) {
        const std::vector<double> voice = signals::vowel(f0, 19200, signals::kVowelA);
        CheapTrick cheaptrick = analyzer_cheaptrick();
        const std::vector<double> envelope = envelope_of(cheaptrick, voice, f0);
        const double bin_hz = 48000.0 / 4096.0;
        // Returns the frequency of the largest bin in the region. The limits truncate to bins, so
        // 400 Hz becomes bin 34 and 950 Hz bin 81. The result is no finer than one bin, about 11.7
        // Hz.
        const auto peak_in = [&](double low_hz, double high_hz) {
            const auto low = static_cast<std::size_t>(low_hz / bin_hz);
            const auto high = static_cast<std::size_t>(high_hz / bin_hz);
            std::size_t best = low;
            for (std::size_t b = low; b <= high; ++b) {
                best = envelope[b] > envelope[best] ? b : best;
            }
            return static_cast<double>(best) * bin_hz;
        };
        // Where the vowel's own envelope (source slope times vocal tract) peaks in a region.
        const auto true_peak_in = [](double low_hz, double high_hz) {
            // A search in 1 Hz steps. Only the position of the maximum is compared, so the scale
            // of the gain does not matter.
            double best = low_hz;
            for (double f = low_hz; f <= high_hz; f += 1.0) {
                const double gain = signals::vocal_tract_gain(f, signals::kVowelA) / f;
                best = gain > signals::vocal_tract_gain(best, signals::kVowelA) / best ? f : best;
            }
            return best;
        };
        // Each formant region's maximum lies within half the harmonic spacing of the true one;
        // the regions' edges lie in the valleys, so a maximum at an edge would fail.
        for (const auto& [low, high] :
             {std::pair{400.0, 950.0}, {950.0, 1800.0}, {2000.0, 3500.0}}) {
            EXPECT_NEAR(peak_in(low, high), true_peak_in(low, high), 0.5 * f0) << f0 << " " << low;
        }
        // The first formant stands well above the valley between the second and third.
        EXPECT_GT(10.0 * std::log10(envelope[static_cast<std::size_t>(700.0 / bin_hz)] /
                                    envelope[static_cast<std::size_t>(1900.0 / bin_hz)]),
                  20.0)
            << f0;
    }
}

TEST(WorldCheapTrick, SilenceGivesAFinitePositiveEnvelope) {
    CheapTrick cheaptrick = analyzer_cheaptrick();
    const std::vector<double> silence(19200, 0.0);
    // The second input has no samples at all, so every window position lies outside the signal.
    for (const std::span<const double> x :
         {std::span<const double>(silence), std::span<const double>()}) {
        // An F0 of 0.0 also takes the 500 Hz fallback. A strictly positive result matters to code
        // that takes logarithms or divides by the envelope.
        for (const double v : envelope_of(cheaptrick, x, 0.0)) {
            ASSERT_TRUE(std::isfinite(v));
            ASSERT_GT(v, 0.0);
        }
    }
}

TEST(WorldCheapTrick, NoiseRunsOnAcrossFramesUntilReset) {
    CheapTrick cheaptrick = analyzer_cheaptrick();
    const std::vector<double> voice = signals::sawtooth_like(140.0, 19200);
    const std::vector<double> first = envelope_of(cheaptrick, voice, 140.0);
    const std::vector<double> second = envelope_of(cheaptrick, voice, 140.0);
    // The second estimate draws later noise values, so even the same input does not repeat bit for
    // bit.
    EXPECT_NE(first, second);
    // The noise matters only where the tone has no energy (above 10 kHz).
    for (std::size_t b = 0; b < 800; ++b) {
        // The last bin checked, 799, is at about 9363 Hz, still inside the tone's range.
        ASSERT_NEAR(second[b], first[b], 1e-3 * first[b]) << b;
    }
    cheaptrick.reset();
    EXPECT_EQ(envelope_of(cheaptrick, voice, 140.0), first);
}

TEST(WorldCheapTrick, AnalysesEachFrameAtItsOwnF0) {
    const std::vector<double> voice = signals::vowel(180.0, 19200, signals::kVowelA);
    CheapTrick running = analyzer_cheaptrick();
    // These results are discarded. They only leave the instance with whatever it keeps from 120
    // Hz, which must not affect the frame at 180 Hz.
    envelope_of(running, voice, 120.0);
    envelope_of(running, voice, 120.0);
    const std::vector<double> after_change = envelope_of(running, voice, 180.0);
    CheapTrick fresh = analyzer_cheaptrick();
    const std::vector<double> expected = envelope_of(fresh, voice, 180.0);
    // Equal but for the noise terms, which matter only where the vowel has little energy.
    for (std::size_t b = 0; b < 340; ++b) {  // up to 4 kHz
        ASSERT_NEAR(after_change[b], expected[b], 1e-3 * expected[b]) << b;
    }
}

TEST(WorldCheapTrick, WritesOnlyWhatTheEnvelopeHoldsWithoutAllocating) {
    CheapTrick cheaptrick = analyzer_cheaptrick();
    const std::vector<double> voice = signals::sawtooth_like(140.0, 19200);
    // One output is shorter and one longer than the 2049 bins. The -1.0 fill cannot come from a
    // positive envelope, so it marks elements that were not written.
    std::vector<double> shorter(100, -1.0);
    std::vector<double> longer(2100, -1.0);
    {
        // The scope opens after the instance, signal and outputs exist, so that only allocations
        // made by estimate are counted.
        qm::testing::AllocationScope scope;
        cheaptrick.estimate(voice, 0.2, 140.0, shorter);
        // Three periods grow from about 1029 samples at 140 Hz to about 2028 at 71 Hz, so a buffer
        // that grew on demand would allocate here.
        cheaptrick.estimate(voice, 0.2, 71.0, longer);
        EXPECT_EQ(scope.counts().allocations, 0u);
    }
    EXPECT_GT(shorter.back(), 0.0);
    EXPECT_GT(longer[2048], 0.0);
    EXPECT_EQ(longer[2049], -1.0);
}

}  // namespace
