/*
 * Tests pitch detection and the buffers and mark search that pitch-synchronous resynthesis relies
 * on. The tracker takes one sample at a time with its position and gives an estimate only at
 * evaluation points, 128 samples apart; between them it returns an empty optional. It remembers
 * the last pitch to correct octave jumps, so the tests feed tone, silence and tone in one
 * continuous count of positions. The Psola tests write to the ring directly and set written
 * themselves before searching for a mark.
 */
#include <cmath>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

#include <quillmarsh/dsp/pitch_tracker.hpp>
#include <quillmarsh/dsp/psola.hpp>

#include "signal_helpers.hpp"

namespace {

using namespace qm::dsp;

// Feeds `samples` from `position` on and returns the estimates of the evaluation points.
std::vector<PitchEstimate> track(PitchTracker& tracker, const std::vector<float>& samples,
                                 std::uint64_t& position) {
    // The position is a reference and moves on with each sample, so successive calls continue one
    // timeline without a jump.
    std::vector<PitchEstimate> out;
    for (float x : samples) {
        if (const auto e = tracker.process(position++, x)) {
            out.push_back(*e);
        }
    }
    return out;
}

TEST(PitchTracker, DerivesItsLayoutFromTheRate) {
    struct Case {
        float rate;
        std::uint64_t decimation, window, max_lag, min_lag;
        float cutoff;
    };
    // At 48 kHz the tracker works at 48000 / 4 = 12000 Hz: the window is 40 ms or 480 samples, 60
    // Hz is a lag of 200 and 1000 Hz a lag of 12. Fractions widen the range: 11025 / 60 = 183.75
    // becomes 184, and 11025 / 1000 = 11.025 becomes 11. A NaN rate is taken as 48 kHz.
    const Case cases[] = {
        {48000.0f, 4, 480, 200, 12, 3000.0f},
        {44100.0f, 4, 441, 184, 11, 3000.0f},
        {16000.0f, 1, 640, 267, 16, 3000.0f},
        {8000.0f, 1, 320, 134, 8, 3000.0f},
        {std::numeric_limits<float>::quiet_NaN(), 4, 480, 200, 12, 3000.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rate);
        const PitchTracker tracker(c.rate, 60.0f, 1000.0f);
        EXPECT_EQ(tracker.decimation(), c.decimation);
        EXPECT_EQ(tracker.window(), c.window);
        EXPECT_EQ(tracker.max_lag(), c.max_lag);
        EXPECT_EQ(tracker.min_lag(), c.min_lag);
        EXPECT_EQ(tracker.cutoff_hz(), c.cutoff);
    }
    // A lowest frequency too low for the window is limited to half the window.
    const PitchTracker deep(48000.0f, 10.0f, 1000.0f);
    // 10 Hz would need a lag of 1200, but half of the 480-sample window is 240.
    EXPECT_EQ(deep.max_lag(), 240u);
}

TEST(PitchTracker, TracksAPureToneAtItsFrequency) {
    for (double hz : {82.0, 110.0, 220.0, 440.0, 700.0}) {
        SCOPED_TRACE(hz);
        PitchTracker tracker(48000.0f, 60.0f, 1000.0f);
        std::uint64_t position = 0;
        const auto estimates =
            track(tracker, qm::dsp::testing::sine(hz, 48000.0, 24000, 0.5), position);
        // 187 estimates; the last 64 samples don't complete an interval.
        ASSERT_EQ(estimates.size(), 24000u / 128);
        // Estimate 20 comes after 2688 samples, more than the 480 * 4 = 1920 the window spans.
        for (std::size_t i = 20; i < estimates.size(); ++i) {  // once the window holds the tone
            ASSERT_TRUE(estimates[i].voiced) << i;
            ASSERT_NEAR(estimates[i].f0_hz, hz, hz * 0.003) << i;
            ASSERT_GT(estimates[i].clarity, 0.95f) << i;
        }
        EXPECT_EQ(tracker.last(), estimates.back());
    }
}

TEST(PitchTracker, EvaluatesEvery128SamplesAndTreatsNaNAsSilence) {
    PitchTracker tracker(48000.0f, 60.0f, 1000.0f);
    // Positions 0 to 126 are 127 samples; position 127 completes the first interval.
    for (std::uint64_t p = 0; p < 127; ++p) {
        ASSERT_FALSE(tracker.process(p, 0.5f).has_value()) << p;
    }
    ASSERT_TRUE(tracker.process(127, 0.5f).has_value());

    PitchTracker nan_fed(48000.0f, 60.0f, 1000.0f);
    std::optional<PitchEstimate> e;
    // 1280 is ten whole intervals, so the last call is an evaluation point and e isn't empty after
    // the loop.
    for (std::uint64_t p = 0; p < 1280; ++p) {
        e = nan_fed.process(p, std::numeric_limits<float>::quiet_NaN());
    }
    ASSERT_TRUE(e.has_value());
    EXPECT_EQ(*e, (PitchEstimate{0.0f, 0.0f, false}));
}

TEST(PitchTracker, FoldsAnOctaveJumpUntilItsThirdEvaluation) {
    PitchTracker tracker(48000.0f, 60.0f, 1000.0f);
    std::uint64_t position = 0;
    track(tracker, qm::dsp::testing::sine(220.0, 48000.0, 9600, 0.5), position);
    // A gap long enough to empty the window, but shorter than the octave memory (38 evaluations).
    const auto gap = track(tracker, std::vector<float>(2560, 0.0f), position);
    ASSERT_FALSE(gap.back().voiced);

    const auto after = track(tracker, qm::dsp::testing::sine(110.0, 48000.0, 9600, 0.5), position);
    std::vector<float> voiced;
    for (const PitchEstimate& e : after) {
        if (e.voiced) {
            voiced.push_back(e.f0_hz);
        }
    }
    ASSERT_GT(voiced.size(), 10u);
    // The first two voiced estimates of the 110 Hz tone are doubled to the remembered 220 Hz. The
    // third in a row is accepted as a real change, so a brief octave error doesn't reach the
    // output.
    EXPECT_NEAR(voiced[0], 220.0f, 3.0f);
    EXPECT_NEAR(voiced[1], 220.0f, 3.0f);
    for (std::size_t i = 2; i < voiced.size(); ++i) {
        EXPECT_NEAR(voiced[i], 110.0f, 2.0f) << i;
    }
}

TEST(PitchTracker, ForgetsThePreviousPitchAfter38UnvoicedEvaluations) {
    // Plays 220 Hz, a silence of the given number of evaluations and then 110 Hz. The first voiced
    // estimate tells whether the old pitch was still remembered; 0 means nothing was voiced.
    const auto run_with_gap = [](std::size_t gap_evaluations) {
        PitchTracker tracker(48000.0f, 60.0f, 1000.0f);
        std::uint64_t position = 0;
        track(tracker, qm::dsp::testing::sine(220.0, 48000.0, 9600, 0.5), position);
        track(tracker, std::vector<float>(128 * gap_evaluations, 0.0f), position);
        const auto after =
            track(tracker, qm::dsp::testing::sine(110.0, 48000.0, 9600, 0.5), position);
        for (const PitchEstimate& e : after) {
            if (e.voiced) {
                return e.f0_hz;  // the first voiced estimate
            }
        }
        return 0.0f;
    };
    EXPECT_NEAR(run_with_gap(30), 220.0f, 3.0f);  // still folded to the remembered octave
    EXPECT_NEAR(run_with_gap(38), 110.0f, 2.0f);  // forgotten: reported as it is
}

TEST(PitchTracker, ResetStartsAfresh) {
    PitchTracker tracker(48000.0f, 60.0f, 1000.0f);
    std::uint64_t position = 0;
    track(tracker, qm::dsp::testing::sine(220.0, 48000.0, 9600, 0.5), position);
    tracker.reset();
    EXPECT_EQ(tracker.last(), (PitchEstimate{}));
    // After a reset the positions may start again from zero.
    position = 0;
    const auto after = track(tracker, qm::dsp::testing::sine(110.0, 48000.0, 9600, 0.5), position);
    EXPECT_NEAR(after.back().f0_hz, 110.0f, 1.0f);
    for (const PitchEstimate& e : after) {
        EXPECT_FALSE(e.voiced && std::fabs(e.f0_hz - 220.0f) < 5.0f);  // no octave memory
    }
}

TEST(PickLag, FindsTheFirstRepeatingDipBelowTheThreshold) {
    std::vector<double> diff(41, 1.0);
    // A dip at 10 (deepest at 11) that repeats at 22, and a deeper one at 30.
    diff[10] = 0.15, diff[11] = 0.1, diff[12] = 0.18;
    diff[21] = 0.5, diff[22] = 0.25, diff[23] = 0.5;
    diff[30] = 0.05;
    // Lag 10 is the first below 0.2, and the search goes on down to the bottom of the dip at 11.
    // Twice that lag, 22, has 0.25, which is under the repeat limit of 0.3, so 11 wins over the
    // deeper dip at 30.
    EXPECT_EQ(pick_lag(diff, 2, 39, 0.2, 0.3), 11u);
    // Without the repeat the first dip is skipped and the scan goes on.
    diff[22] = 0.6;
    // The dip at 30 is accepted although its repeat at 60 lies beyond the 41 values.
    EXPECT_EQ(pick_lag(diff, 2, 39, 0.2, 0.3), 30u);
    // An infinite limit switches the repeat check off.
    EXPECT_EQ(pick_lag(diff, 2, 39, 0.2, std::numeric_limits<double>::infinity()), 11u);
    EXPECT_EQ(pick_lag(diff, 2, 39, 0.01, 0.3), std::nullopt);
}

TEST(Psola, SizesItsBuffersFromTheRateAndRange) {
    const Psola psola(48000.0f, {.lowest_hz = 60.0f,
                                 .highest_hz = 1000.0f,
                                 .voices = 2,
                                 .extra_samples = 100,
                                 .min_history_samples = 0});
    // Periods are in samples: 48000 / 60 = 800 and 48000 / 1000 = 48.
    EXPECT_EQ(psola.max_period, 800.0f);
    EXPECT_EQ(psola.min_period, 48.0f);
    EXPECT_EQ(psola.five_ms, 240.0f);
    // The extra samples, one and a half of the longest periods (1200) and 2 more.
    EXPECT_EQ(psola.history, 100u + 1200 + 2);
    // 4518 samples are needed, and the next power of two is 8192. A power of two lets a position
    // be wrapped with a bit mask.
    EXPECT_EQ(psola.ring_len(), 8192u);  // at least 1302 + 3200 + 16
    EXPECT_EQ(psola.input.size(), 8192u);
    EXPECT_EQ(psola.marks.size(), 512u);
    ASSERT_EQ(psola.voices.size(), 2u);
    EXPECT_EQ(psola.voices[1].ring_b.size(), 8192u);
    // The fade table falls from 1 to 0 and passes one half at its middle entry.
    EXPECT_EQ(psola.fade[0], 1.0f);
    EXPECT_NEAR(psola.fade[2048], 0.5f, 1e-7f);
    EXPECT_EQ(psola.fade[4096], 0.0f);

    // Unusable settings still give a working object: a NaN rate becomes 48 kHz, zero voices become
    // one, and the larger minimum decides the history.
    const Psola minimal(std::numeric_limits<float>::quiet_NaN(), {.lowest_hz = 1000.0f,
                                                                  .highest_hz = 0.0f,
                                                                  .voices = 0,
                                                                  .extra_samples = 0,
                                                                  .min_history_samples = 50000});
    EXPECT_EQ(minimal.sample_rate, 48000.0f);
    EXPECT_EQ(minimal.voices.size(), 1u);
    EXPECT_EQ(minimal.history, 50000u);
}

TEST(Psola, FindEpochSnapsAPredictionToTheMatchingPeriod) {
    Psola psola(48000.0f, {.lowest_hz = 60.0f,
                           .highest_hz = 1000.0f,
                           .voices = 1,
                           .extra_samples = 0,
                           .min_history_samples = 0});
    // An impulse train with a period of 200 samples.
    for (std::uint64_t i = 0; i < 2000; ++i) {
        // Fills the ring by hand. The impulses sit at 7, 207, ..., 1007, 1207, and written has to
        // be one past the newest sample, as the search uses it to see how far it may read.
        psola.input[i & psola.mask] = (i % 200 == 7) ? 1.0f : 0.0f;
        psola.written = i + 1;
    }
    // The last mark is on the impulse at 1007, so both a prediction 4 too early and one 3 too late
    // move to 1207.
    EXPECT_EQ(psola.find_epoch(1007, 1203, 200.0f), 1207);
    EXPECT_EQ(psola.find_epoch(1007, 1210, 200.0f), 1207);

    // Too few samples written: the prediction stands.
    EXPECT_EQ(psola.find_epoch(1807, 1990, 200.0f), 1990);
    EXPECT_EQ(psola.find_epoch(50, 250, 200.0f), 250);  // no full period before the last mark

    // A window crossing the end of the ring is read around it.
    Psola wrapped(48000.0f, {.lowest_hz = 60.0f,
                             .highest_hz = 1000.0f,
                             .voices = 1,
                             .extra_samples = 0,
                             .min_history_samples = 0});
    // The ring holds 8192 samples, so this is 7692. The mark below is the impulse at 8007, and the
    // next one, 8207, is stored at index 8207 - 8192 = 15.
    const std::uint64_t start = wrapped.ring_len() - 500;
    for (std::uint64_t i = start; i < start + 1400; ++i) {
        wrapped.input[i & wrapped.mask] = (i % 200 == 7) ? 1.0f : 0.0f;
        wrapped.written = i + 1;
    }
    const auto mark = static_cast<std::int64_t>(start + 315);  // the next period crosses the end
    EXPECT_EQ(wrapped.find_epoch(mark, mark + 197, 200.0f), mark + 200);
    // Nonsense periods do not read outside the ring.
    EXPECT_EQ(psola.find_epoch(1007, 1203, -50.0f), 1203 - 1);
}

}  // namespace
