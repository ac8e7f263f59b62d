/*
 * Checks the D4c aperiodicity estimator: its band layout, its per-bin result, and the single power
 * ratio returned by love_train. Most tests run on a tone or noise at 48 kHz and read the middle of
 * the signal. An instance keeps drawing from its noise generator, so exact comparisons need a
 * fresh or reset instance and the same order of calls. The last test calls the windowing function
 * directly with its own generator.
 */
#include <cmath>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

#include <quillmarsh/dsp/world/d4c.hpp>
#include <quillmarsh/testing/allocation_counter.hpp>

#include "world_signals.hpp"

namespace {

using namespace qm::dsp::world;
namespace signals = qm::dsp::world::signals;

// The analyzer's settings.
D4c analyzer_d4c() {
    // The last argument is the threshold that the instance reports back through threshold().
    return D4c(48000, 4096, 0.85);
}

std::vector<double> aperiodicity_of(D4c& d4c, std::span<const double> x, double f0) {
    std::vector<double> aperiodicity(2049);
    d4c.estimate(x, 0.2, f0, aperiodicity);
    return aperiodicity;
}

// Mean aperiodicity in dB over [low_hz, high_hz).
double mean_db(const std::vector<double>& aperiodicity, double low_hz, double high_hz) {
    // The averaging needs a range that holds at least one bin, since it divides by the count. The
    // lower limit truncates, so 2000 Hz starts at bin 170, about 1992 Hz.
    const double bin_hz = 48000.0 / 4096.0;
    double sum = 0.0;
    int count = 0;
    for (auto b = static_cast<std::size_t>(low_hz / bin_hz); b < high_hz / bin_hz; ++b) {
        // Aperiodicity is an amplitude ratio, hence the factor 20: 0.001 is -60 dB. A value of
        // zero would give minus infinity.
        sum += 20.0 * std::log10(aperiodicity[b]);
        ++count;
    }
    return sum / count;
}

TEST(WorldD4c, SplitsTheSpectrumIntoBandsOf3000Hz) {
    const D4c d4c = analyzer_d4c();
    EXPECT_EQ(d4c.fft_d4c(), 4096u);
    EXPECT_EQ(d4c.fft_love_train(), 4096u);
    // A band of 3000 Hz is 256 bins of 11.71875 Hz, and 2 * 256 + 1 = 513.
    EXPECT_EQ(d4c.window_length(), 513u);
    EXPECT_EQ(d4c.number_of_aperiodicities(), 5u);
    // The five inner points are framed by 0 Hz and Nyquist, which makes seven entries.
    EXPECT_EQ(std::vector<double>(d4c.coarse_axis().begin(), d4c.coarse_axis().end()),
              (std::vector<double>{0, 3000, 6000, 9000, 12000, 15000, 24000}));
    EXPECT_EQ(d4c.threshold(), 0.85);
    EXPECT_FALSE(d4c.edge_flag());

    // An inner point needs at least 3000 Hz up to Nyquist. At 16 kHz 6000 Hz is only 2000 Hz away
    // and is left out, and at 8 kHz no inner point remains.
    const D4c at_16k(16000, 1024, 0.85);
    EXPECT_EQ(std::vector<double>(at_16k.coarse_axis().begin(), at_16k.coarse_axis().end()),
              (std::vector<double>{0, 3000, 8000}));
    const D4c at_8k(8000, 1024, 0.85);
    EXPECT_EQ(std::vector<double>(at_8k.coarse_axis().begin(), at_8k.coarse_axis().end()),
              (std::vector<double>{0, 4000}));
}

TEST(WorldD4c, GivesFullAperiodicityAndNoLoveTrainWithoutAnF0) {
    D4c d4c = analyzer_d4c();
    const std::vector<double> tone = signals::sawtooth_like(150.0, 19200);
    for (const double f0 : {0.0, -5.0, std::numeric_limits<double>::quiet_NaN(),
                            std::numeric_limits<double>::infinity()}) {
        // The value is 1 - 1e-12, just below one. No noise enters it, so the same instance can be
        // compared exactly for every F0.
        EXPECT_EQ(aperiodicity_of(d4c, tone, f0), std::vector<double>(2049, 0.999999999999)) << f0;
        EXPECT_EQ(d4c.love_train(tone, 0.2, f0), 0.0) << f0;
    }
}

TEST(WorldD4c, RunsFromMinus60DbAtDcToJustBelowOneAtNyquist) {
    D4c d4c = analyzer_d4c();
    const std::vector<double> aperiodicity =
        aperiodicity_of(d4c, signals::sawtooth_like(150.0, 19200), 150.0);
    EXPECT_NEAR(aperiodicity[0], 0.001, 1e-15);
    EXPECT_NEAR(aperiodicity[2048], 1.0, 1e-12);
    // Nyquist must stay strictly below one, while the loop after it lets other bins reach one.
    EXPECT_LT(aperiodicity[2048], 1.0);
    for (const double a : aperiodicity) {
        ASSERT_GT(a, 0.0);
        ASSERT_LE(a, 1.0);
    }
}

TEST(WorldD4c, SeparatesPeriodicTonesFromNoise) {
    D4c d4c = analyzer_d4c();
    const std::vector<double> noise = signals::white_noise(19200, 0.1);
    for (const double f0 : {110.0, 240.0}) {
        const std::vector<double> tone = signals::sawtooth_like(f0, 19200);
        const std::vector<double> periodic = aperiodicity_of(d4c, tone, f0);
        const std::vector<double> noisy = aperiodicity_of(d4c, noise, f0);
        // Below 7 kHz the tone's harmonics are strong: at least 30 dB below noise.
        EXPECT_LT(mean_db(periodic, 2000.0, 7000.0), -30.0) << f0;
        // -6 dB is an amplitude ratio of about 0.5.
        EXPECT_GT(mean_db(noisy, 2000.0, 7000.0), -6.0) << f0;
        EXPECT_GT(d4c.love_train(tone, 0.2, f0), 0.85) << f0;
        // White noise spreads its power evenly, so 100 to 4000 Hz over 100 to 7900 Hz comes to
        // about 3900 / 7800 = 0.5. That is well under the threshold of 0.85.
        EXPECT_LT(d4c.love_train(noise, 0.2, f0), 0.7) << f0;
    }
}

TEST(WorldD4c, AnalysesLowF0sAtItsFloors) {
    const std::vector<double> tone = signals::sawtooth_like(45.0, 19200);
    const auto fresh_estimate = [&](double f0) {
        D4c d4c = analyzer_d4c();
        return aperiodicity_of(d4c, tone, f0);
    };
    // estimate treats an F0 below 47 Hz as 47 Hz. 48 Hz must differ, which shows that the floor is
    // not higher.
    EXPECT_EQ(fresh_estimate(30.0), fresh_estimate(47.0));
    EXPECT_NE(fresh_estimate(48.0), fresh_estimate(47.0));
    const auto fresh_love_train = [&](double f0) {
        D4c d4c = analyzer_d4c();
        return d4c.love_train(tone, 0.2, f0);
    };
    // love_train has its own, lower floor of 40 Hz.
    EXPECT_EQ(fresh_love_train(30.0), fresh_love_train(40.0));
    EXPECT_NE(fresh_love_train(41.0), fresh_love_train(40.0));
}

TEST(WorldD4c, AnalysesEachFrameAtItsOwnF0) {
    const std::vector<double> tone = signals::sawtooth_like(180.0, 19200);
    D4c running = analyzer_d4c();
    // The frames at 120 Hz come first, so that anything kept from them would disturb the later
    // results at 180 Hz.
    for (const double f0 : {120.0, 120.0, 180.0}) {
        running.love_train(tone, 0.2, f0);
        aperiodicity_of(running, tone, f0);
    }
    const double love_train = running.love_train(tone, 0.2, 180.0);
    const std::vector<double> after_change = aperiodicity_of(running, tone, 180.0);
    D4c fresh = analyzer_d4c();
    const double expected_love_train = fresh.love_train(tone, 0.2, 180.0);
    const std::vector<double> expected = aperiodicity_of(fresh, tone, 180.0);
    // Equal but for the 1e-6 noise terms.
    EXPECT_NEAR(love_train, expected_love_train, 1e-6);
    // Single bins move with the noise, so only the mean over the range is compared, to within half
    // a decibel.
    EXPECT_NEAR(mean_db(after_change, 100.0, 9000.0), mean_db(expected, 100.0, 9000.0), 0.5);
}

TEST(WorldD4c, NoiseRunsOnAcrossCallsUntilReset) {
    D4c d4c = analyzer_d4c();
    const std::vector<double> tone = signals::sawtooth_like(150.0, 19200);
    const std::vector<double> first = aperiodicity_of(d4c, tone, 150.0);
    const double love_train = d4c.love_train(tone, 0.2, 150.0);
    EXPECT_NE(aperiodicity_of(d4c, tone, 150.0), first);
    d4c.reset();
    // After the reset the calls follow the same order as at the start, because each one uses up
    // noise values that the next would otherwise get.
    EXPECT_EQ(aperiodicity_of(d4c, tone, 150.0), first);
    EXPECT_EQ(d4c.love_train(tone, 0.2, 150.0), love_train);
}

TEST(WorldD4c, WritesOnlyItsBinsWithoutAllocating) {
    D4c d4c = analyzer_d4c();
    const std::vector<double> tone = signals::sawtooth_like(150.0, 19200);
    std::vector<double> longer(2100, -1.0);
    std::vector<double> shorter(10, -1.0);
    {
        qm::testing::AllocationScope scope;
        d4c.love_train(tone, 0.2, 150.0);
        d4c.estimate(tone, 0.2, 150.0, longer);
        // Without an F0 this fills the short output with values near one. The next call must
        // overwrite them, which the final check of 0.001 confirms.
        d4c.estimate(tone, 0.2, 0.0, shorter);
        d4c.estimate(tone, 0.0, 700.0, shorter);  // windows reaching before the first sample
        EXPECT_EQ(scope.counts().allocations, 0u);
    }
    EXPECT_NEAR(longer[2048], 1.0, 1e-12);
    EXPECT_EQ(longer[2049], -1.0);
    EXPECT_EQ(longer.back(), -1.0);
    EXPECT_NEAR(shorter[0], 0.001, 1e-15);
}

TEST(WorldD4c, WindowedWaveformRemovesItsWeightedMean) {
    NormalNoise noise;
    const std::vector<double> offset(1000, 3.0);
    std::vector<double> out(500, 7.0);
    std::vector<double> window(500);
    // 4 periods of 400 Hz at 48 kHz: 2 × 240 + 1 samples.
    d4c_windowed_waveform(offset, 48000, 400.0, 0.01, true, 4.0, out, window, noise);
    double weighted = 0.0;
    for (std::size_t j = 0; j < 481; ++j) {
        ASSERT_NEAR(out[j], 0.0, 1e-5) << j;  // a constant leaves only the noise
        // The output already carries the window's weights, so its plain sum is the weighted sum
        // that removing the mean brings to zero.
        weighted += out[j];
    }
    // The mean comes from a sum of 481 values near 1.3 (about 600), whose rounding alone is of
    // order 1e-12.
    EXPECT_NEAR(weighted, 0.0, 1e-11);
    // Index 481 is the first past the window and keeps its fill value.
    EXPECT_EQ(out[481], 7.0);
    EXPECT_NEAR(window[240], 1.0, 1e-12);  // Blackman peak at the centre
}

}  // namespace
