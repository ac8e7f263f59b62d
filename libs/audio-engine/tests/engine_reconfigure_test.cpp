/*
 * Checks how an engine is moved to another stream format. Reconfiguring consumes the engine and
 * returns an outcome that holds it again, either unchanged or emptied together with a record of
 * what it contained. The caller moves the engine back into the harness and reinstalls lanes by id,
 * and a remembered role is then taken up again.
 */
#include <variant>
#include <vector>

#include <gtest/gtest.h>

#include "engine_harness.hpp"

namespace qm::engine::testing {
namespace {

constexpr audio::ProcessConfig k44100{128, 44100.0f, 512};

TEST(EngineReconfigure, TheSameFormatGivesTheEngineBackUntouched) {
    Harness h;
    h.send(InstallLane{chain_of({.gain = 0.5f}), LaneId{1}});
    h.send(SetActiveLane{When::now(), LaneId{1}, 1});
    h.render_long(1.0f, 1024);

    auto outcome = Engine::reconfigure(std::move(h.engine), {128, 48000.0f, 256});
    ASSERT_TRUE(std::holds_alternative<ReconfigureOutcome::Unchanged>(outcome.kind));
    // The harness engine was moved from, so it must be assigned again before the next render.
    h.engine = std::move(std::get<ReconfigureOutcome::Unchanged>(outcome.kind).engine);
    h.render_constant(1.0f, 256);
    // Exact equality over the whole call shows that the lane still plays at full level and no fade
    // was restarted.
    EXPECT_EQ(h.main, std::vector<float>(256, 0.5f * kMixScale));
}

TEST(EngineReconfigure, ANewFormatEmptiesTheEngineAndRemembersTheRoles) {
    EffectLog main_log;
    Harness h;
    for (std::uint32_t lane : {3u, 5u, 7u}) {
        h.send(InstallLane{chain_of({.gain = 0.5f}), LaneId{lane}});
    }
    h.send(SetMainChain{chain_of({.log = &main_log})});
    h.send(SetActiveLane{When::now(), LaneId{7}, 70});
    h.send(SetPreviewLane{LaneId{5}});
    h.send(LoadSound{sound_of({1.0f}), 12});
    h.send(LoadSound{sound_of({1.0f}), 11});
    h.send(SetOutputGain{0.5f, Output::Main});
    h.send(PlaySound{When::at(5000), 12, 1.0f});
    h.render_long(1.0f, 512);
    h.events();
    // Left in the ring: applied by the reconfiguration before it empties the engine.
    h.send(RemoveLane{LaneId{5}});

    auto outcome = Engine::reconfigure(std::move(h.engine), k44100);
    ASSERT_TRUE(std::holds_alternative<ReconfigureOutcome::Reconfigured>(outcome.kind));
    auto& done = std::get<ReconfigureOutcome::Reconfigured>(outcome.kind);
    // Lane 5 is missing, and the preview role below is empty, because the RemoveLane left in the
    // ring was applied first.
    EXPECT_EQ(done.lanes, (std::vector<LaneId>{LaneId{3}, LaneId{7}}));
    EXPECT_TRUE(done.had_main_chain);
    EXPECT_TRUE(main_log.destroyed);
    EXPECT_EQ(done.sounds, (std::vector<std::uint32_t>{12, 11}));
    EXPECT_EQ(done.active, LaneId{7});
    EXPECT_EQ(done.preview, std::nullopt);
    EXPECT_EQ(done.config, k44100);
    EXPECT_EQ(done.token, 70u);
    EXPECT_EQ(h.ends.clock->config(), k44100);
    h.engine = std::move(done.engine);
    EXPECT_EQ(h.engine.config(), k44100);
    // The clock carries on from the 512 frames already rendered and does not restart at 0.
    EXPECT_EQ(h.engine.position(), 512u);
    EXPECT_EQ(h.status().active_lane.load(), 7u);  // the status still names the old lane

    // The dry voice plays at the gain reached (the glide was brought to rest at its target);
    // the scheduled sound was dropped.
    h.render_constant(1.0f, 256);
    EXPECT_EQ(h.main, std::vector<float>(256, 0.5f * kMixScale));
    EXPECT_EQ(h.preview, std::vector<float>(256, 0.0f));
    EXPECT_TRUE(h.events().empty());

    // The rebuilt lane 7 takes its role back when it is installed; crossfades are now 662.
    h.send(InstallLane{chain_of({.gain = 0.25f}), LaneId{7}});
    const auto [main, preview] = h.render_long(1.0f, 768);
    // 15 ms at 44100 Hz is 661.5 frames, rounded up to 662. At frame 330 both fades are at step
    // 331, the midpoint, and the outer 0.5 is the main output gain.
    EXPECT_NEAR(main[330],
                (ideal_fade(661 - 330, 662) + ideal_fade(331, 662) * 0.25) * 0.5 * kMixScale, 2e-6);
    EXPECT_NE(main[660], 0.125f * kMixScale);
    // The lane gain of 0.25 times the output gain of 0.5 gives 0.125, reached once the dry voice
    // is silent.
    EXPECT_EQ(main[661], 0.125f * kMixScale);
    EXPECT_TRUE(h.events().empty());
}

TEST(EngineReconfigure, ARoleStillPendingSurvivesTheNextReconfiguration) {
    Harness h;
    h.send(InstallLane{chain_of({}), LaneId{9}});
    h.send(SetPreviewLane{LaneId{9}});
    h.render_constant(0.0f, 64);
    auto first = Engine::reconfigure(std::move(h.engine), k44100);
    auto& once = std::get<ReconfigureOutcome::Reconfigured>(first.kind);
    EXPECT_EQ(once.preview, LaneId{9});

    // Lane 9 was not reinstalled in between, so the emptied engine holds just the remembered
    // preview role. That is why the lane list is empty below while the role is still reported.
    auto second = Engine::reconfigure(std::move(once.engine), {128, 96000.0f, 256});
    auto& twice = std::get<ReconfigureOutcome::Reconfigured>(second.kind);
    EXPECT_EQ(twice.preview, LaneId{9});
    EXPECT_TRUE(twice.lanes.empty());

    // Removing the lane forgets the pending role.
    h.engine = std::move(twice.engine);
    // Lane 9 is not installed at this point, yet removing it still drops its remembered role.
    // Without this command the install that follows would take the preview role back and be heard.
    h.send(RemoveLane{LaneId{9}});
    h.send(InstallLane{chain_of({.gain = 0.5f}), LaneId{9}});
    h.render_constant(1.0f, 256);
    EXPECT_EQ(h.preview, std::vector<float>(256, 0.0f));
}

}  // namespace
}  // namespace qm::engine::testing
