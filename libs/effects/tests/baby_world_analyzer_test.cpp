/*
 * Feeds WorldAnalyzer synthetic 48 kHz signals and checks the frames it returns for timing, pitch,
 * voicing, the speaker median and allocations. The signals come from sawtooth and white_noise,
 * which give the same samples on every run; analyse passes them on in 240-sample (5 ms) hops and
 * keeps a copy of each completed frame. The analyzer carries its history from call to call, so
 * each test builds its own, and what was fed earlier affects later frames. The last test relies on
 * this: it dirties an analyzer, resets it and compares it with a new one.
 */
#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

#include <gtest/gtest.h>

#include <quillmarsh/testing/allocation_counter.hpp>

#include "baby/world_analyzer.hpp"

namespace {

using namespace qm::effects::baby;

// Harmonics falling 1/k up to 10 kHz, peak about 0.5.
std::vector<float> sawtooth(double hz, std::size_t length, double amplitude = 0.3) {
    std::vector<float> x(length, 0.0f);
    for (std::size_t i = 0; i < length; ++i) {
        double v = 0.0;
        // Harmonics stop below 10 kHz, far under the 24 kHz Nyquist limit, so none alias. At 220
        // Hz the last one is k = 45, at 9900 Hz.
        for (int k = 1; hz * k < 10000.0; ++k) {
            v += amplitude / k *
                 std::sin(2.0 * std::numbers::pi * hz * k * static_cast<double>(i) / 48000.0);
        }
        x[i] = static_cast<float>(v);
    }
    return x;
}

std::vector<float> white_noise(std::size_t length, double deviation) {
    std::vector<float> x(length);
    std::uint32_t state = 2463534242u;
    for (float& v : x) {
        double sum = 0.0;
        for (int i = 0; i < 4; ++i) {
            state ^= state << 13;
            state ^= state >> 17;
            state ^= state << 5;
            sum += static_cast<double>(state) / 4294967296.0 - 0.5;
        }
        v = static_cast<float>(sum * deviation * std::sqrt(3.0));
    }
    return x;
}

// Every frame the analyzer completes, hop by hop.
std::vector<BabyAnalysisFrame> analyse(WorldAnalyzer& analyzer, const std::vector<float>& x) {
    std::vector<BabyAnalysisFrame> frames;
    for (std::size_t i = 0; i < x.size(); i += 240) {
        // The last hop may be shorter than 240 samples: 1019 samples end with a hop of 59.
        const std::size_t n = std::min<std::size_t>(240, x.size() - i);
        const std::uint64_t before = analyzer.frames();
        const BabyAnalysisFrame* frame = analyzer.analyze(std::span(x).subspan(i, n));
        // One call can hand back only one frame, so a hop that completed two would lose one
        // unseen.
        EXPECT_LE(analyzer.frames(), before + 1);
        if (frame != nullptr) {
            frames.push_back(*frame);
        }
    }
    return frames;
}

WorldAnalyzer plain_analyzer() {
    return WorldAnalyzer(WorldAnalyzerConfig{}, false, 0.0f);
}

TEST(BabyWorldAnalyzer, CompletesTheFirstFrameWithThe1019thSample) {
    WorldAnalyzer analyzer = plain_analyzer();
    const std::vector<float> x = sawtooth(220.0, 1019);
    EXPECT_EQ(analyzer.analyze(std::span(x).first(1018)), nullptr);
    const BabyAnalysisFrame* frame = analyzer.analyze(std::span(x).subspan(1018, 1));
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->frame_index, 0u);
    // 2049 bins span 0 Hz to 24 kHz in steps of 24000 / 2048 = 11.7 Hz.
    EXPECT_EQ(frame->spectrum.size(), 2049u);
    EXPECT_EQ(frame->aperiodicity.size(), 2049u);
}

TEST(BabyWorldAnalyzer, FollowsASawtoothClosely) {
    // A faint background first, so that the noise floors learn it, then a second of the tone.
    WorldAnalyzer analyzer = plain_analyzer();
    std::vector<float> x = white_noise(14400, 1e-4);
    const std::vector<float> tone = sawtooth(220.0, 48000);
    x.insert(x.end(), tone.begin(), tone.end());
    const std::vector<BabyAnalysisFrame> frames = analyse(analyzer, x);
    int voiced = 0;
    // The noise fills 14400 / 240 = 60 hops; 20 more frames (100 ms) let the analysis settle on
    // the tone.
    for (std::size_t k = 60 + 20; k < frames.size(); ++k) {
        SCOPED_TRACE(k);
        const BabyAnalysisFrame& frame = frames[k];
        EXPECT_TRUE(frame.voiced);
        if (frame.voiced) {
            ++voiced;
            EXPECT_NEAR(frame.f0_hz, 220.0, 220.0 * 0.003);
            EXPECT_NEAR(std::exp(frame.log_f0), 220.0, 220.0 * 0.003);
            EXPECT_LT(frame.aperiodicity[100], 0.5);  // 1.2 kHz: harmonic, not noise
        }
    }
    // Guards against too few frames, which the loop alone would not notice.
    EXPECT_GT(voiced, 150);
}

TEST(BabyWorldAnalyzer, LeavesNoiseAndSilenceUnvoiced) {
    for (const bool noise : {true, false}) {
        SCOPED_TRACE(noise);
        WorldAnalyzer analyzer = plain_analyzer();
        const std::vector<float> x =
            noise ? white_noise(48000, 0.1) : std::vector<float>(48000, 0.0f);
        const std::vector<BabyAnalysisFrame> frames = analyse(analyzer, x);
        // 48000 samples are 200 hops, and the first four (960 samples) cannot complete a frame.
        // Without this check an empty list would pass the loop below.
        ASSERT_GT(frames.size(), 190u);
        for (const BabyAnalysisFrame& frame : frames) {
            SCOPED_TRACE(frame.frame_index);
            EXPECT_FALSE(frame.voiced);
            EXPECT_EQ(frame.f0_hz, 0.0);
            // Compared exactly: an unvoiced frame carries this fixed value just below 1, not an
            // estimate that varies with the noise.
            EXPECT_EQ(frame.aperiodicity[500], 0.999999999999);
            if (!noise) {
                // Silence never enters the floor: nothing above it.
                EXPECT_EQ(frame.low_snr_db, 0.0);
                EXPECT_EQ(frame.envelope_f0_hz, 0.0);
                EXPECT_EQ(frame.periodicity, 0.0);
            }
        }
    }
}

TEST(BabyWorldAnalyzer, UsesAGivenSpeakerMedianOnlyBetween50And1000Hz) {
    struct Case {
        bool given;
        float median_hz;
        double reported_hz;
        bool known;
    };
    // Both limits are inclusive. A median outside them, or one not marked as given, leaves the 150
    // Hz default and counts as unknown. The 130.1 case also fixes the conversion: 130.1f merely
    // widened to double is about 130.100006 and would fail the exact comparison.
    const Case cases[] = {
        {true, 200.0f, 200.0, true},   {true, 130.1f, 130.1, true}, {true, 50.0f, 50.0, true},
        {true, 1000.0f, 1000.0, true}, {true, 49.9f, 150.0, false}, {true, 1000.5f, 150.0, false},
        {false, 200.0f, 150.0, false},
    };
    // Just enough samples for one frame, and silent, so that no voice can move the median.
    const std::vector<float> x(1019, 0.0f);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.median_hz);
        WorldAnalyzer analyzer(WorldAnalyzerConfig{}, c.given, c.median_hz);
        const BabyAnalysisFrame* frame = analyzer.analyze(x);
        ASSERT_NE(frame, nullptr);
        EXPECT_EQ(frame->median_hz, c.reported_hz);
        EXPECT_EQ(frame->median_known, c.known);
    }
}

TEST(BabyWorldAnalyzer, AnalysesWithoutAllocatingAndResetsToNew) {
    WorldAnalyzer analyzer = plain_analyzer();
    std::vector<float> x = sawtooth(150.0, 24000);
    const std::vector<float> noise = white_noise(12000, 0.05);
    x.insert(x.end(), noise.begin(), noise.end());
    std::vector<BabyAnalysisFrame> first;
    {
        // Input is built before the scope opens and the returned frames are not copied inside it,
        // so the count covers only analyze and reset. The 36000 samples divide evenly by 240,
        // which keeps every subspan within x.
        qm::testing::AllocationScope scope;
        for (std::size_t i = 0; i < x.size(); i += 240) {
            analyzer.analyze(std::span(x).subspan(i, 240));
        }
        analyzer.reset();
        EXPECT_EQ(scope.counts().allocations, 0u);
    }
    const std::vector<BabyAnalysisFrame> again = analyse(analyzer, x);
    WorldAnalyzer fresh = plain_analyzer();
    // The comparison is exact: any pitch history, noise floor or buffered sample that survived the
    // reset could show up as a difference from the new analyzer.
    const std::vector<BabyAnalysisFrame> expected = analyse(fresh, x);
    ASSERT_EQ(again.size(), expected.size());
    for (std::size_t k = 0; k < again.size(); ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ(again[k].f0_hz, expected[k].f0_hz);
        EXPECT_EQ(again[k].log_f0, expected[k].log_f0);
        EXPECT_EQ(again[k].voiced, expected[k].voiced);
        EXPECT_EQ(again[k].spectrum, expected[k].spectrum);
        EXPECT_EQ(again[k].aperiodicity, expected[k].aperiodicity);
    }
}

}  // namespace
