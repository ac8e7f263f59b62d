#include <vector>

#include <gtest/gtest.h>

#include <quillmarsh/testing/allocation_counter.hpp>

#include "engine_harness.hpp"

namespace qm::engine::testing {
namespace {

SoundSamples kept_sound(std::size_t length, float value) {
    return keep_reachable(sound_of(std::vector<float>(length, value)));
}

// Everything that can happen inside render: commands of every kind, crossfades, latency waits,
// tails, sounds starting, finishing and being stolen, timed actions and a full schedule, a lane
// producing NaN, a full event ring, and a collector ring so small that its stash, the pending
// list and the last resort (leaking) all come into play.
TEST(EngineAllocation, RenderNeitherAllocatesNorFrees) {
    Harness h({.event_capacity = 8, .collector_capacity = 2});
    auto nan_chain = chain_of({.gain = 0.25f, .tail = 200});
    const auto nan = static_cast<TestEffect&>((*nan_chain)[0]).nan_switch();

    std::vector<std::vector<EngineCommand>> batches(3);
    auto& first = batches[0];
    first.emplace_back(
        InstallLane{chain_of({.gain = 0.5f, .latency = 64, .tail = 300}), LaneId{1}});
    first.emplace_back(InstallLane{std::move(nan_chain), LaneId{2}});
    first.emplace_back(InstallLane{chain_of_all({{}, {.gain = 2.0f}}), LaneId{3}});
    first.emplace_back(SetMainChain{chain_of({.gain = 0.9f})});
    first.emplace_back(LoadSound{kept_sound(400, 0.1f), 1});
    first.emplace_back(LoadSound{kept_sound(100, 0.2f), 2});
    first.emplace_back(SetActiveLane{When::now(), LaneId{1}, 1});
    first.emplace_back(SetPreviewLane{LaneId{2}});
    first.emplace_back(PlaySound{When::now(), 1, 0.5f});
    first.emplace_back(PlaySound{When::at(300), 2, 1.0f});
    first.emplace_back(SetActiveLane{When::at(1000), LaneId{3}, 2});
    first.emplace_back(ClearActiveIfToken{When::at(3000), 2});
    first.emplace_back(SetOutputGain{0.8f, Output::Main});
    first.emplace_back(SetOutputGain{0.7f, Output::Preview});
    first.emplace_back(SetInputGainDb{-3.0f});
    first.emplace_back(SetMuted{true});
    first.emplace_back(SetMuted{false});
    first.emplace_back(SetParam{LaneId{3}, 1.5f, 0, 1});
    first.emplace_back(Nop{});

    auto& second = batches[1];
    second.emplace_back(InstallLane{chain_of({.gain = 0.3f, .latency = 32}), LaneId{3}});
    second.emplace_back(SetMainChain{chain_of({.gain = 0.8f})});
    for (int i = 0; i < 9; ++i) {
        second.emplace_back(PlaySound{When::now(), 1, 0.1f});
    }
    for (int i = 0; i < 70; ++i) {
        second.emplace_back(PlaySound{When::at(1000000), 2, 0.1f});
    }
    second.emplace_back(RemoveLane{LaneId{1}});
    second.emplace_back(UnloadSound{1});
    second.emplace_back(ClearMainChain{});
    second.emplace_back(SetPreviewLane{std::nullopt});
    second.emplace_back(SetActiveLane{When::now(), std::nullopt, 3});

    // Last, so that only sample arrays (kept reachable) are leaked: nothing drains the
    // collector ring while the counter is armed.
    auto& third = batches[2];
    for (int i = 0; i < 140; ++i) {
        third.emplace_back(LoadSound{kept_sound(1, 0.0f), 5});
    }
    third.emplace_back(UnloadSound{5});

    std::vector<float> input(256, 0.5f), main(256), preview(256);
    qm::testing::AllocationCounts counts;
    {
        qm::testing::AllocationScope scope;
        for (auto& batch : batches) {
            for (auto& command : batch) {
                if (!h.ends.commands.try_push(std::move(command))) {
                    break;
                }
            }
            for (int call = 0; call < 12; ++call) {
                *nan = call == 5;
                h.engine.render(input, main, preview);
            }
        }
        counts = scope.counts();
    }
    EXPECT_EQ(counts.allocations, 0u);
    EXPECT_EQ(counts.frees, 0u);

    // The paths above really ran.
    EXPECT_GT(h.status().events_dropped.load(), 0u);
    EXPECT_EQ(h.engine.position(), 3u * 12u * 256u);
    EXPECT_FALSE(h.collected().empty());
}

}  // namespace
}  // namespace qm::engine::testing
