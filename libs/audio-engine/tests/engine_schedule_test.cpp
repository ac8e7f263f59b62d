/*
 * Drives the engine's schedule of timed actions through the harness and checks when each action
 * runs and what it reports. Commands are queued with send and take effect only in a later render
 * call, which picks them up, runs those that are due and holds the rest by position. The tests
 * then read the outcome from the event ring, the status atomics and the effect logs. Reading the
 * events also empties them, so each check sees only what happened since the one before.
 */
#include <vector>

#include <gtest/gtest.h>

#include "engine_harness.hpp"

namespace qm::engine::testing {
namespace {

std::vector<std::pair<std::uint64_t, std::size_t>> spans_of(const EffectLog& log) {
    std::vector<std::pair<std::uint64_t, std::size_t>> spans;
    for (const auto& block : log.blocks) {
        spans.emplace_back(block.position, block.frames);
    }
    return spans;
}

TEST(EngineSchedule, AnActionAtAPositionSplitsTheCallExactlyThere) {
    EffectLog main_log, lane_log;
    Harness h;
    h.send(SetMainChain{chain_of({.log = &main_log})});
    h.send(InstallLane{chain_of({.latency = 40, .log = &lane_log}), LaneId{1}});
    h.render_long(1.0f, 900);
    // Forget the 900 warm-up frames, so that the log holds only the call under test.
    main_log.blocks.clear();

    h.send(SetActiveLane{When::at(1000), LaneId{1}, 9});
    h.render_constant(1.0f, 256);
    using Spans = std::vector<std::pair<std::uint64_t, std::size_t>>;
    // The call covers 900 to 1155. The action at 1000 ends the first block after 100 frames, and
    // the remaining 156 are cut at the 128-frame block limit into 128 and 28.
    EXPECT_EQ(spans_of(main_log), (Spans{{900, 100}, {1000, 128}, {1128, 28}}));
    // The lane's chain does not run before its activation. Its 40 frames of latency delay the
    // reported start to 1000 + 40 = 1040.
    EXPECT_EQ(spans_of(lane_log), (Spans{{1000, 128}, {1128, 28}}));
    EXPECT_EQ(h.events(),
              std::vector<EngineEvent>{EngineEvent::active_lane_started(LaneId{1}, 1040, 9)});
}

TEST(EngineSchedule, ActionsAtOnePositionRunInArrivalOrderAndPastOnesRunAtOnce) {
    Harness h;
    h.send(InstallLane{chain_of({}), LaneId{1}});
    h.send(SetActiveLane{When::at(500), LaneId{1}, 1});
    // This works only if it runs after the activation at the same position: before it, token 1
    // would not be current yet and the lane would stay active.
    h.send(ClearActiveIfToken{When::at(500), 1});
    h.send(SetActiveLane{When::at(400), std::nullopt, 7});  // earlier position, later arrival
    h.render_long(0.0f, 512);
    EXPECT_EQ(h.events(),
              (std::vector<EngineEvent>{EngineEvent::active_lane_cleared(400, 7),
                                        EngineEvent::active_lane_started(LaneId{1}, 500, 1),
                                        EngineEvent::active_lane_cleared(500, 1)}));

    // A position not later than the clock counts as now, inside the same call.
    h.send(SetActiveLane{When::at(512), LaneId{1}, 2});
    h.send(SetActiveLane{When::at(3), std::nullopt, 3});
    // A call of zero frames still takes in commands and runs what is due, without moving the
    // clock. Both actions are therefore stamped 512, in arrival order.
    h.render_constant(0.0f, 0);
    EXPECT_EQ(h.events(),
              (std::vector<EngineEvent>{EngineEvent::active_lane_started(LaneId{1}, 512, 2),
                                        EngineEvent::active_lane_cleared(512, 3)}));
}

TEST(EngineSchedule, AFullScheduleRefusesAndReportsTheToken) {
    Harness h;
    h.send(LoadSound{sound_of({1.0f}), 1});
    // These fill all 64 places. Loading the sound takes none, since it is not a timed action.
    for (int i = 0; i < 64; ++i) {
        h.send(PlaySound{When::at(100000), 1, 1.0f});
    }
    h.send(ClearActiveIfToken{When::at(100000), 77});
    h.send(PlaySound{When::at(100000), 1, 1.0f});
    // An earlier position does not push out a later action: a full schedule refuses this one too.
    // The sound refused before it carries no token and is reported as 0.
    h.send(SetActiveLane{When::at(5000), LaneId{3}, 78});
    h.render_constant(0.0f, 0);
    EXPECT_EQ(h.events(), (std::vector<EngineEvent>{EngineEvent::schedule_full(77),
                                                    EngineEvent::schedule_full(0),
                                                    EngineEvent::schedule_full(78)}));
    // Running now needs no room in the schedule.
    h.send(SetActiveLane{When::now(), LaneId{3}, 79});
    h.render_constant(0.0f, 0);
    EXPECT_EQ(h.events(),
              std::vector<EngineEvent>{EngineEvent::active_lane_missing(79, LaneId{3})});
}

TEST(EngineSchedule, ClearingByTokenOnlyUndoesTheMatchingActivation) {
    Harness h;
    h.send(InstallLane{chain_of({}), LaneId{1}});
    h.send(ClearActiveIfToken{When::now(), 0});  // the engine's token, but nothing is active
    h.send(SetActiveLane{When::now(), LaneId{1}, 10});
    h.send(ClearActiveIfToken{When::now(), 9});  // an older activation's token
    h.render_constant(0.0f, 0);
    EXPECT_EQ(h.events(),
              std::vector<EngineEvent>{EngineEvent::active_lane_started(LaneId{1}, 0, 10)});
    EXPECT_EQ(h.status().active_lane.load(), 1u);

    h.send(ClearActiveIfToken{When::now(), 10});
    h.render_constant(0.0f, 0);
    EXPECT_EQ(h.events(), std::vector<EngineEvent>{EngineEvent::active_lane_cleared(0, 10)});
    EXPECT_EQ(h.status().active_lane.load(), EngineStatus::kNoLane);
    // Clearing leaves the token of the last activation in place, so a matching token alone does
    // not prove that a lane is active.
    EXPECT_EQ(h.status().token.load(), 10u);

    // A missing lane clears the active lane too.
    h.send(SetActiveLane{When::now(), LaneId{1}, 11});
    h.send(SetActiveLane{When::now(), LaneId{2}, 12});
    h.render_constant(0.0f, 0);
    EXPECT_EQ(h.events(),
              (std::vector<EngineEvent>{EngineEvent::active_lane_started(LaneId{1}, 0, 11),
                                        EngineEvent::active_lane_missing(12, LaneId{2})}));
    EXPECT_EQ(h.status().active_lane.load(), EngineStatus::kNoLane);
    EXPECT_EQ(h.status().token.load(), 12u);
}

}  // namespace
}  // namespace qm::engine::testing
