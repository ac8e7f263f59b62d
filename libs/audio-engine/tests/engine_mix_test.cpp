/*
 * Checks what the engine writes to the main and preview outputs, frame by frame, along with the
 * events, status and meters it publishes. Commands sent through the harness wait in a ring until
 * the next render call, so a test sends first, renders, then compares. The clock runs at 48 kHz
 * here, which makes a 15 ms crossfade 720 frames. Levels at rest are compared exactly, while most
 * samples inside a fade or glide get a small tolerance.
 */
#include <cmath>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

#include "engine_harness.hpp"

namespace qm::engine::testing {
namespace {

constexpr float kInf = std::numeric_limits<float>::infinity();

// NaN and both infinities in the input come out as 0, and the finite samples around them keep
// their exact values. With no preview lane or sound, the preview output is silent.
TEST(EngineMix, DryVoiceAloneIsTheInputTimesTheMixScale) {
    Harness h;
    const std::vector<float> input = {0.5f, -0.25f, 1.0f, std::nanf(""), kInf, -kInf, 0.125f};
    h.render(input);
    const std::vector<float> expected = {
        0.5f * kMixScale, -0.25f * kMixScale, kMixScale, 0.0f, 0.0f, 0.0f, 0.125f * kMixScale};
    EXPECT_EQ(h.main, expected);
    EXPECT_EQ(h.preview, std::vector<float>(input.size(), 0.0f));
}

// The input has 100 frames and the outputs 256, so 100 frames are rendered and the clock moves by
// 100. The outputs start at 7 to show that the remaining 156 frames are really overwritten with
// zeros.
TEST(EngineMix, RendersOnlyTheShortestSpanAndZeroesTheRest) {
    Harness h;
    const std::vector<float> input(100, 1.0f);
    std::vector<float> main(256, 7.0f), preview(256, 7.0f);
    h.engine.render(input, main, preview);
    for (std::size_t j = 0; j < 256; ++j) {
        EXPECT_EQ(main[j], j < 100 ? kMixScale : 0.0f) << j;
        EXPECT_EQ(preview[j], 0.0f) << j;
    }
    EXPECT_EQ(h.engine.position(), 100u);
    EXPECT_EQ(h.ends.clock->position(), 100u);
}

TEST(EngineMix, ActivationCrossfadesWithEqualPowerOverFifteenMilliseconds) {
    Harness h;
    h.send(InstallLane{chain_of({.gain = 0.5f}), LaneId{1}});
    h.send(SetActiveLane{When::now(), LaneId{1}, 5});
    const auto [main, preview] = h.render_long(1.0f, 1024);
    constexpr std::uint32_t L = 720;
    for (std::uint32_t j = 0; j < 1024; ++j) {
        // Traced at the ends: frame 0 has dry step 719 and wet step 1, and frame 719 has dry step
        // 0 and wet step 720.
        const std::uint32_t dry = j < L ? L - 1 - j : 0;  // frame 0 already moved one step
        const std::uint32_t wet = std::min(j + 1, L);
        const double expected = (ideal_fade(dry, L) + ideal_fade(wet, L) * 0.5) * kMixScale;
        ASSERT_NEAR(main[j], expected, 2e-6) << j;
    }
    EXPECT_NE(main[718], 0.5f * kMixScale);  // the dry voice still sounds at frame 718
    EXPECT_EQ(main[719], 0.5f * kMixScale);  // and is silent from frame 719 on
    // Equal power along the way: the two gains' squares add up to 1.
    for (std::uint32_t c = 0; c <= L; c += 37) {
        EXPECT_NEAR(std::pow(ideal_fade(c, L), 2) + std::pow(ideal_fade(L - c, L), 2), 1.0, 1e-12);
    }
    // The event carries the frame at which the fade began, here 0, and the token from the command.
    EXPECT_EQ(h.events(),
              std::vector<EngineEvent>{EngineEvent::active_lane_started(LaneId{1}, 0, 5)});
    EXPECT_EQ(h.status().active_lane.load(), 1u);
    EXPECT_EQ(h.status().token.load(), 5u);

    // Clearing brings the dry voice back at once, fully after 720 frames.
    h.send(SetActiveLane{When::now(), std::nullopt, 6});
    const auto [after, unused] = h.render_long(1.0f, 768);
    for (std::uint32_t j = 0; j < L; ++j) {
        const double expected = (ideal_fade(j + 1, L) + ideal_fade(L - 1 - j, L) * 0.5) * kMixScale;
        ASSERT_NEAR(after[j], expected, 2e-6) << j;
    }
    EXPECT_EQ(after[719], kMixScale);
    // The clear took effect at the start of the second render, after 1024 frames, so that is its
    // position.
    EXPECT_EQ(h.events(), std::vector<EngineEvent>{EngineEvent::active_lane_cleared(1024, 6)});
    EXPECT_EQ(h.status().active_lane.load(), EngineStatus::kNoLane);
}

// The chain's delay line gives nothing useful for its first 1685 frames, so fading the dry voice
// earlier would leave a gap. The start event therefore reports frame 1685, when the fade begins,
// and not frame 0, when the command was applied.
TEST(EngineMix, ALaneFadesInOnlyAfterItsLatency) {
    Harness h;
    h.send(InstallLane{chain_of({.gain = 0.5f, .latency = 1685}), LaneId{2}});
    h.send(SetActiveLane{When::now(), LaneId{2}, 1});
    const auto [main, preview] = h.render_long(1.0f, 2560);
    for (std::uint32_t j = 0; j < 1685; ++j) {
        ASSERT_EQ(main[j], kMixScale) << j;  // dry fully audible, no fade moves
    }
    for (std::uint32_t j = 1685; j < 2560; ++j) {
        // Counts frames since the fade began: frame 1685 gives k = 0 with dry step 719 and wet
        // step 1, and k = 719 ends the fade at frame 2404.
        const std::uint32_t k = j - 1685;
        const double expected =
            (ideal_fade(k < 720 ? 719 - k : 0, 720) + ideal_fade(k + 1, 720) * 0.5) * kMixScale;
        ASSERT_NEAR(main[j], expected, 2e-6) << j;
    }
    EXPECT_EQ(main[1685 + 719], 0.5f * kMixScale);
    EXPECT_EQ(h.events(),
              std::vector<EngineEvent>{EngineEvent::active_lane_started(LaneId{2}, 1685, 1)});
}

// Here the outgoing voice is lane 1 and not the dry voice. Its fade-out waits for the 300 frames
// of latency in lane 2, and the dry voice must not come back in the meantime, so the expected mix
// has no dry term.
TEST(EngineMix, SwitchingLanesHoldsEveryFadeWhileTheNewLaneWaitsOutItsLatency) {
    Harness h;
    h.send(InstallLane{chain_of({.gain = 0.5f}), LaneId{1}});
    h.send(InstallLane{chain_of({.gain = 0.25f, .latency = 300}), LaneId{2}});
    h.send(SetActiveLane{When::now(), LaneId{1}, 1});
    h.render_long(1.0f, 1024);
    h.send(SetActiveLane{When::now(), LaneId{2}, 2});
    const auto [main, preview] = h.render_long(1.0f, 1280);
    for (std::uint32_t j = 0; j < 300; ++j) {
        ASSERT_EQ(main[j], 0.5f * kMixScale) << j;  // lane 1 keeps its level, dry stays silent
    }
    for (std::uint32_t j = 300; j < 1280; ++j) {
        const std::uint32_t k = j - 300;
        const double expected =
            (ideal_fade(k < 720 ? 719 - k : 0, 720) * 0.5 + ideal_fade(k + 1, 720) * 0.25) *
            kMixScale;
        ASSERT_NEAR(main[j], expected, 2e-6) << j;
    }
}

// Previewing uses the same 720-frame fade-in but leaves the active role alone: no event is sent,
// the status names no lane and the dry voice is not faded.
TEST(EngineMix, PreviewLaneIsHeardOnlyOnThePreviewOutput) {
    Harness h;
    h.send(InstallLane{chain_of({.gain = 0.5f}), LaneId{4}});
    h.send(SetPreviewLane{LaneId{4}});
    const auto [main, preview] = h.render_long(1.0f, 1024);
    for (std::uint32_t j = 0; j < 1024; ++j) {
        ASSERT_EQ(main[j], kMixScale) << j;  // the dry voice stays on main
        ASSERT_NEAR(preview[j], ideal_fade(j + 1, 720) * 0.5 * kMixScale, 2e-6) << j;
    }
    EXPECT_TRUE(h.events().empty());
    EXPECT_EQ(h.status().active_lane.load(), EngineStatus::kNoLane);
}

TEST(EngineMix, GainsAndMuteGlideLinearlyToTheirTargets) {
    Harness h;
    h.send(SetOutputGain{0.0f, Output::Main});
    auto [main, preview] = h.render_long(1.0f, 1024);
    for (std::uint32_t j = 0; j < 1024; ++j) {
        // The glide takes 960 frames (20 ms). Frame 0 has already moved one step, so frame 958 is
        // at 1/960 and frame 959 is the first at zero.
        const double gain = j < 959 ? 1.0 - (j + 1) / 960.0 : 0.0;  // zero on the 960th frame
        ASSERT_NEAR(main[j], gain * kMixScale, 1e-6) << j;
    }
    EXPECT_EQ(main[959], 0.0f);
    EXPECT_GT(main[958], 0.0f);

    // A new target during a glide starts from the gain reached.
    h.send(SetOutputGain{1.0f, Output::Main});
    h.render_long(1.0f, 480);
    h.send(SetOutputGain{0.0f, Output::Main});
    std::tie(main, preview) = h.render_long(1.0f, 960);
    // Half of the upward glide reached 0.5. The new glide again takes the full 960 frames whatever
    // the distance, so its first step is 0.5/960.
    EXPECT_NEAR(main[0], (0.5 - 0.5 / 960) * kMixScale, 1e-6);
    EXPECT_EQ(main[959], 0.0f);

    // Non-finite values are ignored; a negative gain stops at 0.
    h.send(SetOutputGain{1.0f, Output::Main});
    h.send(SetOutputGain{std::nanf(""), Output::Main});
    h.send(SetInputGainDb{-6.0f});
    h.send(SetInputGainDb{kInf});
    h.send(SetInputGainDb{1000.0f});  // a gain beyond the float range is refused too
    std::tie(main, preview) = h.render_long(1.0f, 1024);
    // -6 dB is 10^(-6/20), about 0.501187. Reaching it shows that the refused values left both the
    // output gain of 1 and the input gain of -6 dB in place.
    EXPECT_NEAR(main[1023], 0.501187 * kMixScale, 1e-6);
    h.send(SetOutputGain{-2.0f, Output::Main});
    std::tie(main, preview) = h.render_long(1.0f, 960);
    // Shows that the target itself is limited to 0. A glide from 1 towards -2 would cross zero
    // after 320 frames, so this late frame would no longer be positive.
    EXPECT_GT(main[958], 0.0f);
    EXPECT_EQ(main[959], 0.0f);
    h.send(SetOutputGain{1.0f, Output::Main});
    h.render_long(1.0f, 960);

    h.send(SetMuted{true});
    std::tie(main, preview) = h.render_long(1.0f, 256);
    EXPECT_GT(main[238], 0.0f);
    // 5 ms is 240 frames, and index 239 is the 240th.
    EXPECT_EQ(main[239], 0.0f);  // the mute glide takes 5 ms
    h.send(SetMuted{false});
    std::tie(main, preview) = h.render_long(1.0f, 256);
    EXPECT_NEAR(main[239], 0.501187 * kMixScale, 1e-6);
}

// A full-scale input through the largest accepted gain, summed over the dry voice and the
// lanes, stays finite; a gain beyond that is refused rather than overflowing the outputs.
TEST(EngineMix, InputGainsThatCouldOverflowTheMixAreRefused) {
    struct Case {
        float db;
        float gain;  // the input gain in effect afterwards
    };
    // 770 dB is a gain of about 3.2e38, which still fits in a float, and 745 dB is about 1.8e37;
    // both are refused and leave the gain at 1. 20 dB is accepted as a gain of 10.
    for (const Case c : {Case{770.0f, 1.0f}, Case{745.0f, 1.0f}, Case{20.0f, 10.0f}}) {
        SCOPED_TRACE(c.db);
        Harness h;
        h.send(SetInputGainDb{c.db});
        const auto [main, preview] = h.render_long(1.0f, 1024);
        EXPECT_FLOAT_EQ(main[1023], c.gain * kMixScale);
    }

    Harness h;
    // 730 dB is a gain of about 3.2e36, which is accepted. During the crossfade the equal-power
    // gains of dry and lane add up to as much as 1.41, so the sum peaks there and not at either
    // end.
    h.send(SetInputGainDb{730.0f});
    h.send(InstallLane{chain_of({}), LaneId{1}});
    h.send(SetActiveLane{When::now(), LaneId{1}, 1});
    // Eight calls make 2048 frames, well past the 720-frame crossfade.
    for (int i = 0; i < 8; ++i) {  // through the whole crossfade, dry and lane summed
        const auto [main, preview] = h.render_long(1.0f, 256);
        for (const float s : main) {
            ASSERT_TRUE(std::isfinite(s));
        }
        EXPECT_GT(main.back(), 1e35f);
    }
}

// The sound feeds the preview output and the dry voice feeds main, so the two peaks differ. The
// RMS meter keeps a window of 256 samples across calls, while the peak meters cover a single call.
TEST(EngineMix, MetersReadTheInputAndBothOutputsInDbfs) {
    Harness h;
    h.send(LoadSound{sound_of(std::vector<float>(512, 0.25f)), 1});
    h.send(PlaySound{When::now(), 1, 1.0f});
    h.render_constant(0.5f, 256);
    const float half_db = 20.0f * std::log10(0.5f);
    EXPECT_NEAR(h.status().input_rms_db.load(), half_db, 1e-5);
    EXPECT_NEAR(h.status().input_peak_db.load(), half_db, 1e-5);
    EXPECT_FLOAT_EQ(h.status().main_peak_db.load(), 20.0f * std::log10(0.5f * kMixScale));
    EXPECT_FLOAT_EQ(h.status().preview_peak_db.load(), 20.0f * std::log10(0.25f * kMixScale));

    // With 255 zeros one sample of 0.5 is still in the RMS window; the single zero in the next
    // call pushes it out and the level drops to minus infinity.
    h.render_constant(0.0f, 255);
    EXPECT_GT(h.status().input_rms_db.load(), -kInf);   // one square of 0.5 left in the window
    EXPECT_EQ(h.status().input_peak_db.load(), -kInf);  // peaks restart every call
    EXPECT_EQ(h.status().main_peak_db.load(), -kInf);
    h.render_constant(0.0f, 1);
    EXPECT_EQ(h.status().input_rms_db.load(), -kInf);

    // A call without frames publishes the meters without moving the clock.
    h.render_constant(0.5f, 0);
    EXPECT_EQ(h.status().input_peak_db.load(), -kInf);
    EXPECT_EQ(h.engine.position(), 512u);
}

// The lane keeps its active role while it fails, so the dry voice stays faded out and main is
// fully silent instead of falling back to dry.
TEST(EngineMix, NonFiniteLaneOutputSilencesTheLaneAndReportsIt) {
    EffectLog log;
    Harness h;
    auto chain = chain_of({.gain = 0.5f, .log = &log});
    // Fetched before the chain is moved into the command, since the test has no access to the
    // chain afterwards.
    const auto nan = static_cast<TestEffect&>((*chain)[0]).nan_switch();
    h.send(InstallLane{std::move(chain), LaneId{3}});
    h.send(SetActiveLane{When::now(), LaneId{3}, 1});
    h.render_long(1.0f, 1024);
    h.events();
    const int resets = log.resets;

    *nan = true;
    h.render_constant(1.0f, 256);
    EXPECT_EQ(h.main, std::vector<float>(256, 0.0f));  // the lane is silent, the dry voice too
    // A 256-frame call is processed as two 128-frame sub-blocks. Both yield NaN, so there are two
    // resets and two failure events.
    EXPECT_EQ(log.resets, resets + 2);
    EXPECT_EQ(h.events(), (std::vector<EngineEvent>{EngineEvent::lane_failed(LaneId{3}),
                                                    EngineEvent::lane_failed(LaneId{3})}));
    *nan = false;
    h.render_constant(1.0f, 256);
    // The lane is back at full level from the first frame, with no new fade.
    EXPECT_EQ(h.main, std::vector<float>(256, 0.5f * kMixScale));  // it keeps its role
    EXPECT_EQ(h.status().active_lane.load(), 3u);
}

// Unlike a failing lane, a failing main chain is reset and silenced without an event. Installing
// and clearing the chain take effect at full level from the first frame, with no crossfade.
TEST(EngineMix, NonFiniteMainChainOutputIsSilencedQuietly) {
    EffectLog log;
    Harness h;
    auto chain = chain_of({.gain = 2.0f, .log = &log});
    const auto nan = static_cast<TestEffect&>((*chain)[0]).nan_switch();
    h.send(SetMainChain{std::move(chain)});
    h.render_constant(0.25f, 128);
    EXPECT_EQ(h.main, std::vector<float>(128, 0.5f * kMixScale));
    EXPECT_EQ(log.resets, 1);  // installed: reset, then activated
    EXPECT_EQ(log.activations, std::vector<bool>{true});

    *nan = true;
    h.render_constant(0.25f, 128);
    EXPECT_EQ(h.main, std::vector<float>(128, 0.0f));
    EXPECT_EQ(log.resets, 2);
    EXPECT_TRUE(h.events().empty());

    h.send(ClearMainChain{});
    h.render_constant(0.25f, 128);
    EXPECT_EQ(h.main, std::vector<float>(128, 0.25f * kMixScale));
    EXPECT_EQ(log.activations, (std::vector<bool>{true, false}));
    // The returned vector is a temporary that destroys the old chain at the end of this statement,
    // so the check for destruction has to come after it.
    EXPECT_EQ(h.collected().size(), 1u);
    EXPECT_TRUE(log.destroyed);
}

}  // namespace
}  // namespace qm::engine::testing
