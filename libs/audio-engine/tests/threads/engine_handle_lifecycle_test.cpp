#include <gtest/gtest.h>

#include "handle_rig.hpp"

namespace qm::engine::testing {
namespace {

TEST(EngineHandleLifecycle, AThreadThatCannotStartFailsTheCreation) {
    qm::fail_next_thread_starts_for_testing(1);
    auto created = start_engine({});
    qm::fail_next_thread_starts_for_testing(0);
    ASSERT_FALSE(created);
    EXPECT_EQ(created.error().message(), "cannot start thread lane-builder: refused for testing");
}

TEST(EngineHandleLifecycle, DroppingTheHandleFinishesQueuedBuildsFirst) {
    Rig rig;
    for (std::uint32_t lane = 1; lane <= 5; ++lane) {
        ASSERT_TRUE(rig.handle.set_lane(LaneId{lane}, gain_lane(0.5f)));
    }
    { EngineHandle gone = std::move(rig.handle); }
    EXPECT_EQ(rig.journal->created(), 5u);
}

TEST(EngineHandleLifecycle, DroppingTheHandleDrainsTheCollectorOneLastTime) {
    Rig rig({.collector_interval = std::chrono::hours(1)});
    ASSERT_TRUE(rig.handle.set_lane(LaneId{1}, gain_lane(0.5f)));
    ASSERT_TRUE(built(rig.next_result()));
    rig.render();
    ASSERT_TRUE(rig.handle.remove_lane(LaneId{1}));
    rig.render();  // an idle lane's chain goes to the collector at once
    const auto probe = rig.journal->probe(0);

    // With an hour between passes, only the pass at the collector's start (normally long done)
    // or the one after the stop can free the chain.
    { EngineHandle gone = std::move(rig.handle); }
    EXPECT_FALSE(probe->alive.load(std::memory_order_acquire));
    EXPECT_EQ(probe->destroyed_on, "engine-gc");
}

TEST(EngineHandleLifecycle, ACommandRingFullForASecondFailsTheBuild) {
    Rig rig({.command_capacity = 1});
    ASSERT_TRUE(rig.handle.send(Nop{}));
    ASSERT_TRUE(rig.handle.set_lane(LaneId{1}, gain_lane(0.5f)));
    const BuildResult result = rig.next_result();
    ASSERT_TRUE(failed(result));
    EXPECT_TRUE(failed(result)->error.is<EngineError::QueueFull>());
    const auto probe = rig.journal->probe(0);
    EXPECT_FALSE(probe->alive.load(std::memory_order_acquire));
    EXPECT_EQ(probe->destroyed_on, "lane-builder");
}

// While the builder waits for room, the handle's calls go through: the test thread can set a
// lane and read a position before it renders the room the builder is waiting for. A builder
// that held its locks while waiting would keep those calls out until it gave up.
TEST(EngineHandleLifecycle, TheBuildersRetriesLeaveTheHandleFree) {
    Rig rig({.command_capacity = 1});
    ASSERT_TRUE(rig.handle.send(Nop{}));
    rig.journal->gate.close();
    ASSERT_TRUE(rig.handle.set_lane(LaneId{1}, gain_lane(0.5f)));
    ASSERT_TRUE(rig.journal->gate.wait_for_arrivals(1));
    rig.journal->gate.open();
    ASSERT_TRUE(eventually([&] { return rig.journal->created() == 1; }));

    ASSERT_TRUE(rig.handle.set_lane(LaneId{2}, gain_lane(0.25f)));
    EXPECT_EQ(rig.handle.position_after_ms(0), 0u);
    EXPECT_TRUE(rig.handle.lane_status(LaneId{1}).empty());
    rig.render();  // room for lane 1

    std::vector<BuildResult> results;
    while (results.size() < 2) {
        if (auto result = rig.handle.recv_build_result(1ms)) {
            results.push_back(std::move(*result));
        }
        rig.render();  // room for lane 2
    }
    EXPECT_TRUE(built(results[0]));
    EXPECT_EQ(results[0].lane(), LaneId{1});
    EXPECT_TRUE(built(results[1]));
    EXPECT_EQ(results[1].lane(), LaneId{2});
}

// A reconfiguration while the builder waits for room does not wait for it: it empties the ring,
// and the builder, finding the format changed, drops its chain silently.
TEST(EngineHandleLifecycle, AReconfigurationDoesNotWaitForTheBuildersRetries) {
    Rig rig({.command_capacity = 1});
    ASSERT_TRUE(rig.handle.send(Nop{}));
    ASSERT_TRUE(rig.handle.set_lane(LaneId{1}, gain_lane(0.5f)));
    ASSERT_TRUE(eventually([&] { return rig.journal->created() == 1; }));
    const auto outcome = rig.reconfigure(44100.0f);
    const auto probe = rig.journal->probe(0);
    ASSERT_TRUE(eventually([&] { return !probe->alive.load(std::memory_order_acquire); }));
    EXPECT_EQ(probe->destroyed_on, "lane-builder");

    ASSERT_TRUE(rig.handle.restore_after_reconfigure(outcome));
    const BuildResult result = rig.next_result();
    ASSERT_TRUE(built(result));
    EXPECT_EQ(rig.journal->probe(1)->rate, 44100.0f);
}

// Requests overtaken while they waited in the queue are skipped before their effects are made.
TEST(EngineHandleLifecycle, QueuedRequestsAlreadyOvertakenAreNeverBuilt) {
    Rig rig;
    rig.journal->gate.close();
    ASSERT_TRUE(rig.handle.set_lane(LaneId{1}, gain_lane(0.5f, "first")));
    ASSERT_TRUE(rig.journal->gate.wait_for_arrivals(1));
    for (int i = 0; i < 8; ++i) {
        ASSERT_TRUE(rig.handle.set_lane(LaneId{1}, gain_lane(0.5f, "overtaken")));
    }
    ASSERT_TRUE(rig.handle.set_lane(LaneId{1}, gain_lane(0.25f, "newest")));
    rig.journal->gate.open();

    const BuildResult result = rig.next_result();  // the held build was overtaken: no answer
    ASSERT_TRUE(built(result));
    EXPECT_EQ(rig.journal->created(), 2u);
    EXPECT_EQ(rig.journal->probe(1)->tag, "newest");
}

// With the command ring full and nobody rendering, every queued build would wait a second for
// room. A dropped handle gives them about two seconds in all, then skips the rest unbuilt.
TEST(EngineHandleLifecycle, DroppingTheHandleWithAFullRingGivesUpOnTheQueue) {
    Rig rig({.command_capacity = 1});
    ASSERT_TRUE(rig.handle.send(Nop{}));
    constexpr std::uint32_t kQueued = 20;
    for (std::uint32_t lane = 1; lane <= kQueued; ++lane) {
        ASSERT_TRUE(rig.handle.set_lane(LaneId{lane}, gain_lane(0.5f)));
    }
    { EngineHandle gone = std::move(rig.handle); }
    EXPECT_LT(rig.journal->created(), kQueued / 2);
}

}  // namespace
}  // namespace qm::engine::testing
