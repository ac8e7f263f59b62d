#include <cmath>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

#include <quillmarsh/dsp/world/dio.hpp>
#include <quillmarsh/dsp/world/stonemask.hpp>
#include <quillmarsh/testing/allocation_counter.hpp>

#include "world_signals.hpp"

namespace {

using namespace qm::dsp::world;
namespace signals = qm::dsp::world::signals;

// The analyzer's settings: windows up to 3603 samples (40 Hz at 48 kHz).
StoneMask analyzer_stonemask() {
    return StoneMask(48000, 3603);
}

TEST(WorldStoneMask, PlansEveryWindowSizeItCanRefine) {
    const StoneMask stonemask = analyzer_stonemask();
    EXPECT_EQ(stonemask.min_fft_size(), 128u);
    EXPECT_EQ(stonemask.max_fft_size(), 8192u);
    EXPECT_EQ(StoneMask(48000, 0).max_window(), 1u);
}

TEST(WorldStoneMask, RefinesOnlyF0sItHasAWindowFor) {
    StoneMask stonemask = analyzer_stonemask();
    const std::vector<double> low = signals::sawtooth_like(41.0, 19200);
    const std::vector<double> high = signals::sine(4000.0, 19200);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    EXPECT_EQ(stonemask.refine(low, 0.2, 40.0), 0.0);
    EXPECT_EQ(stonemask.refine(low, 0.2, nan), 0.0);
    EXPECT_EQ(stonemask.refine(low, 0.2, -100.0), 0.0);
    EXPECT_GT(stonemask.refine(low, 0.2, 40.5), 0.0);  // window 3557 samples, FFT 8192
    EXPECT_NEAR(stonemask.refine(high, 0.2, 4000.0), 4000.0, 0.005 * 4000.0);  // fs / 12
    EXPECT_EQ(stonemask.refine(high, 0.2, 4000.5), 0.0);
    EXPECT_EQ(stonemask.refine(high, std::numeric_limits<double>::infinity(), 4000.0), 0.0);

    // A window of 1443 samples (100 Hz) does not fit a maximum of 1000.
    StoneMask short_windows(48000, 1000);
    EXPECT_EQ(short_windows.refine(low, 0.2, 100.0), 0.0);
    EXPECT_GT(short_windows.refine(high, 0.2, 200.0), 0.0);
}

TEST(WorldStoneMask, RefinesTowardsTheTrueF0) {
    StoneMask stonemask = analyzer_stonemask();
    const std::vector<double> tone = signals::sine(150.0, 19200);
    EXPECT_NEAR(stonemask.refine(tone, 0.2, 140.0), 150.0, 0.005 * 150.0);
    EXPECT_NEAR(stonemask.refine(tone, 0.2, 160.0), 150.0, 0.005 * 150.0);
    // Twice the f0 would be corrected by half: more than 20 %, so it comes back unchanged.
    EXPECT_EQ(stonemask.refine(tone, 0.2, 300.0), 300.0);
    // An empty signal has nothing to refine with.
    EXPECT_EQ(stonemask.refine({}, 0.2, 150.0), 150.0);
}

TEST(WorldStoneMask, RefinesDiosEstimateOfPureAndHarmonicTonesWithinAFractionOfAPercent) {
    Dio dio(48000, 60.0, 700.0, 2.0, 4, 4800);
    StoneMask stonemask = analyzer_stonemask();
    std::vector<double> candidates(8);
    std::vector<double> ratios(8);
    for (const signals::PitchedTone& c : signals::pitched_tones(19200)) {
        // As the analyzer does: DIO on the newest 4800 samples, StoneMask on the whole window.
        const std::span<const double> dio_window = std::span(c.x).last(4800);
        const DioCandidate coarse = dio.estimate(dio_window, 3781.0 / 48000.0, candidates, ratios);
        ASSERT_TRUE(coarse.found) << c.name;
        const double refined =
            stonemask.refine(c.x, (19200.0 - 4800.0 + 3781.0) / 48000.0, coarse.f0);
        EXPECT_NEAR(refined, c.f0, 0.002 * c.f0) << c.name;
    }
}

TEST(WorldStoneMask, RepeatsTheEndSamplesOutsideTheSignal) {
    StoneMask stonemask = analyzer_stonemask();
    const std::vector<double> tone = signals::sawtooth_like(180.0, 4000);
    // The same signal with its first and last samples repeated 500 times on each side.
    std::vector<double> padded(500, tone.front());
    padded.insert(padded.end(), tone.begin(), tone.end());
    padded.insert(padded.end(), 500, tone.back());
    for (const double position : {0.0, 0.003, 3990.0 / 48000.0}) {
        EXPECT_NEAR(stonemask.refine(tone, position, 175.0),
                    stonemask.refine(padded, position + 500.0 / 48000.0, 175.0), 1e-9)
            << position;
    }
}

TEST(WorldStoneMask, RefinesWithoutAllocating) {
    StoneMask stonemask = analyzer_stonemask();
    const std::vector<double> tone = signals::sawtooth_like(120.0, 19200);
    qm::testing::AllocationScope scope;
    for (const double f0 : {41.0, 118.0, 700.0, 3999.0}) {
        stonemask.refine(tone, 0.2, f0);
    }
    EXPECT_EQ(scope.counts().allocations, 0u);
}

}  // namespace
