#include <numeric>
#include <vector>

#include <gtest/gtest.h>

#include "engine_harness.hpp"

namespace qm::engine::testing {
namespace {

std::size_t frames_in(const std::vector<audio::ProcessContext>& blocks) {
    return std::accumulate(blocks.begin(), blocks.end(), std::size_t{0},
                           [](std::size_t sum, const auto& block) { return sum + block.frames; });
}

TEST(EngineLanes, AStoppedLaneRunsItsTailUnheard) {
    EffectLog log;
    Harness h;
    h.send(InstallLane{chain_of({.gain = 0.5f, .tail = 500, .log = &log}), LaneId{1}});
    h.send(SetActiveLane{When::now(), LaneId{1}, 1});
    h.render_long(1.0f, 1024);
    log.blocks.clear();

    h.send(SetActiveLane{When::now(), std::nullopt, 2});
    const auto [main, preview] = h.render_long(1.0f, 2048);
    // Faded out at frame 719, stopped at the end of that sub-block (768), then 500 samples of
    // tail in 128-frame sub-blocks.
    EXPECT_EQ(log.activations, (std::vector<bool>{true, false}));
    EXPECT_EQ(frames_in(log.blocks), 768u + 512u);
    EXPECT_EQ(log.blocks.back().position, 1024u + 1152u);
    for (std::size_t j = 720; j < main.size(); ++j) {
        ASSERT_EQ(main[j], kMixScale) << j;  // only the dry voice is heard
    }
    EXPECT_TRUE(h.collected().empty());  // a stopped lane stays installed

    // Activating it again resets it and cuts nothing but the (already spent) tail.
    h.send(SetActiveLane{When::now(), LaneId{1}, 3});
    h.render_long(1.0f, 256);
    EXPECT_EQ(log.activations, (std::vector<bool>{true, false, true}));
}

TEST(EngineLanes, RemovingTheActiveLaneFadesItOutBeforeItsSlotIsFreed) {
    EffectLog log;
    Harness h;
    h.send(InstallLane{chain_of({.gain = 0.5f, .tail = 10000, .log = &log}), LaneId{1}});
    h.send(SetActiveLane{When::now(), LaneId{1}, 42});
    h.render_long(1.0f, 1024);
    h.events();

    h.send(RemoveLane{LaneId{1}});
    const auto [first, unused] = h.render_long(1.0f, 640);
    EXPECT_EQ(h.status().active_lane.load(), EngineStatus::kNoLane);
    EXPECT_EQ(h.status().token.load(), 42u);
    EXPECT_TRUE(h.events().empty());
    EXPECT_GT(first[639], kMixScale);  // the dry voice is back, the lane is still fading out
    EXPECT_TRUE(h.collected().empty());

    h.render_long(1.0f, 128);  // the fade reaches 0 in this sub-block: the slot is freed
    EXPECT_EQ(h.collected().size(), 1u);
    EXPECT_TRUE(log.destroyed);  // its tail never runs

    // An idle lane is freed at once.
    h.send(InstallLane{chain_of({}), LaneId{2}});
    h.send(RemoveLane{LaneId{2}});
    h.send(RemoveLane{LaneId{99}});  // unknown: nothing
    h.render_long(1.0f, 1);
    EXPECT_EQ(h.collected().size(), 1u);
}

TEST(EngineLanes, ReinstallingAPlayingLaneCrossfadesFromTheOldChainToTheNew) {
    EffectLog old_log;
    Harness h;
    h.send(InstallLane{chain_of({.gain = 0.5f, .log = &old_log}), LaneId{1}});
    h.send(SetActiveLane{When::now(), LaneId{1}, 1});
    h.render_long(1.0f, 1024);
    h.events();

    h.send(InstallLane{chain_of({.gain = 0.25f, .latency = 100}), LaneId{1}});
    const auto [main, preview] = h.render_long(1.0f, 1024);
    for (std::size_t j = 0; j < 100; ++j) {
        ASSERT_EQ(main[j], 0.5f * kMixScale) << j;  // the old chain holds during the latency
    }
    EXPECT_NEAR(main[100 + 359],
                (ideal_fade(360, 720) * 0.5 + ideal_fade(360, 720) * 0.25) * kMixScale, 2e-6);
    EXPECT_EQ(main[1023], 0.25f * kMixScale);
    EXPECT_EQ(h.status().active_lane.load(), 1u);
    EXPECT_TRUE(h.events().empty());
    EXPECT_EQ(h.collected().size(), 1u);  // the old chain, once faded out
    EXPECT_TRUE(old_log.destroyed);

    // An idle lane simply takes the new chain; the old one goes to the collector at once.
    h.send(InstallLane{chain_of({}), LaneId{2}});
    h.send(InstallLane{chain_of({}), LaneId{2}});
    h.render_long(1.0f, 1);
    EXPECT_EQ(h.collected().size(), 1u);
}

TEST(EngineLanes, SlotsAndLiveLanesAreLimited) {
    Harness h;
    for (std::uint32_t lane = 0; lane < 32; ++lane) {
        h.send(InstallLane{chain_of({}), LaneId{lane}});
    }
    // Reinstalling eight playing lanes leaves their old slots removing: 40 slots occupied.
    for (std::uint32_t lane = 0; lane < 8; ++lane) {
        h.send(SetActiveLane{When::now(), LaneId{lane}, lane});
        h.send(InstallLane{chain_of({}), LaneId{lane}});
    }
    // No free slot: the active lane's chain is swapped in place and holds the fades for the
    // new chain's latency.
    EffectLog swapped;
    h.send(InstallLane{chain_of({.latency = 50, .log = &swapped}), LaneId{7}});
    h.send(InstallLane{chain_of({}), LaneId{40}});  // no room
    h.render_long(1.0f, 128);
    EXPECT_EQ(swapped.resets, 1);
    EXPECT_EQ(swapped.activations, std::vector<bool>{true});
    EXPECT_EQ(swapped.blocks.front().position, 0u);
    EXPECT_EQ(h.events().back(), EngineEvent::lane_failed(LaneId{40}));

    // The removing slots were freed, but 32 live lanes are still the limit.
    h.collected();
    h.send(InstallLane{chain_of({}), LaneId{41}});
    h.render_long(1.0f, 1);
    EXPECT_EQ(h.events(), std::vector<EngineEvent>{EngineEvent::lane_failed(LaneId{41})});
    EXPECT_EQ(h.collected().size(), 1u);

    h.send(RemoveLane{LaneId{20}});
    h.send(InstallLane{chain_of({}), LaneId{41}});
    h.render_long(1.0f, 1);
    EXPECT_TRUE(h.events().empty());
}

TEST(EngineLanes, ParametersReachTheNamedChainMemberAndCommandsArePacedPerCall) {
    EffectLog member;
    Harness h;
    h.send(InstallLane{chain_of_all({{}, {.log = &member}, {}}), LaneId{5}});
    h.send(SetParam{LaneId{5}, 0.5f, 2, 3});  // position 3 of a 3-member chain: nothing
    h.send(SetParam{LaneId{6}, 0.5f, 2, 0});  // unknown lane: nothing
    for (int i = 0; i < 297; ++i) {
        h.send(SetParam{LaneId{5}, static_cast<float>(i), 7, 1});
    }
    h.render_long(1.0f, 1);
    // 256 commands per call: the install, two that did nothing and 253 values.
    EXPECT_EQ(member.params.size(), 253u);
    EXPECT_EQ(member.params.front(), (std::pair<std::uint16_t, float>{7, 0.0f}));
    h.render_constant(1.0f, 0);
    EXPECT_EQ(member.params.size(), 297u);
    EXPECT_EQ(member.params.back(), (std::pair<std::uint16_t, float>{7, 296.0f}));
}

}  // namespace
}  // namespace qm::engine::testing
