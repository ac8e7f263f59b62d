#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "engine_harness.hpp"

namespace qm::engine::testing {
namespace {

TEST(EngineRings, AFullEventRingCountsWhatItDrops) {
    Harness h;
    int stored = 0;
    for (std::uint32_t i = 0; i < 300; ++i) {
        stored += h.engine.event_sender().push(EngineEvent::sound_finished(i)) ? 1 : 0;
    }
    EXPECT_EQ(stored, 256);
    EXPECT_EQ(h.status().events_dropped.load(), 44u);
    EXPECT_EQ(h.status().events_dropped_flag.exchange(0), 1);
    const auto events = h.events();
    ASSERT_EQ(events.size(), 256u);
    EXPECT_EQ(events.front(), EngineEvent::sound_finished(0));
    EXPECT_EQ(events.back(), EngineEvent::sound_finished(255));

    // The engine's own events go the same way.
    Harness small({.event_capacity = 2});
    for (std::uint32_t lane = 0; lane < 3; ++lane) {
        small.send(SetActiveLane{When::now(), LaneId{lane}, lane});
    }
    small.render_constant(0.0f, 0);
    EXPECT_EQ(small.events().size(), 2u);
    EXPECT_EQ(small.status().events_dropped.load(), 1u);
    EXPECT_EQ(small.status().events_dropped_flag.load(), 1);
}

TEST(EngineRings, AFullCollectorRingOverflowsIntoTheStashThenThePendingListThenLeaks) {
    Harness h({.collector_capacity = 4});
    // Replacing sound 1 over and over gives up the previous samples each time: 135 items.
    std::vector<SoundSamples> given;
    for (int i = 0; i < 136; ++i) {
        given.push_back(sound_of({static_cast<float>(i)}));
        keep_reachable(given.back());
    }
    for (int i = 0; i < 136; ++i) {
        h.send(LoadSound{given[i], 1});
    }
    h.render_constant(0.0f, 0);
    // 4 in the ring, 64 in the stash, 64 in the pending list, 3 lost.
    std::vector<int> order;
    const auto take = [&] {
        for (auto& item : h.collected()) {
            order.push_back(static_cast<int>((*std::get<SoundSamples>(item))[0]));
        }
    };
    take();
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3}));
    for (int call = 0; call < 40 && order.size() < 132; ++call) {
        h.render_constant(0.0f, 0);
        take();
    }
    // The stash keeps arrival order; the pending list is retried newest first.
    std::vector<int> expected;
    for (int i = 0; i < 68; ++i) {
        expected.push_back(i);
    }
    for (int i = 131; i >= 68; --i) {
        expected.push_back(i);
    }
    EXPECT_EQ(order, expected);
    for (int i = 132; i < 135; ++i) {
        EXPECT_EQ(given[i].use_count(), 2) << i;  // here and the leaked reference
    }
    EXPECT_EQ(given[100].use_count(), 1);  // released by the collector's end
    EXPECT_EQ(given[135].use_count(), 2);  // still the loaded sound
}

}  // namespace
}  // namespace qm::engine::testing
