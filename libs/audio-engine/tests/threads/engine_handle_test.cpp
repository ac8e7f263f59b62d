/*
 * Drives an engine handle through a rig: a requested lane is built on the thread named
 * lane-builder, the result is read back from the handle, rendering applies the commands waiting in
 * a bounded ring, and a chain the engine gives up is destroyed on engine-gc. Tests therefore read
 * the build result before they render or activate, and poll with eventually for anything that
 * happens on another thread. The rig's journal numbers its probes in order of creation, so
 * probe(0) is the first chain built, and its gate can hold a build inside its factory. Audible
 * results are checked as gain times kMixScale.
 */
#include <cmath>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

#include "handle_rig.hpp"

namespace qm::engine::testing {
namespace {

// Follows one lane through its whole life and checks the thread at both ends: the factory runs on
// lane-builder and the destructor on engine-gc, so neither falls to the thread that renders.
TEST(EngineHandle, ALaneIsBuiltInstalledHeardAndFreedOffTheAudioThread) {
    Rig rig;
    ASSERT_TRUE(rig.handle.set_lane(LaneId{1}, gain_lane(0.5f)));
    const BuildResult result = rig.next_result();
    ASSERT_TRUE(built(result));
    EXPECT_EQ(built(result)->lane, LaneId{1});
    EXPECT_EQ(built(result)->latency, 0u);
    EXPECT_EQ(built(result)->unknown_kind, std::nullopt);
    const auto probe = rig.journal->probe(0);
    EXPECT_EQ(probe->created_on, "lane-builder");
    EXPECT_EQ(probe->rate, 48000.0f);

    rig.activate(LaneId{1}, 7);
    EXPECT_FLOAT_EQ(rig.render().back(), 0.5f * kMixScale);
    const auto event = rig.handle.try_next_event();
    ASSERT_TRUE(event);
    EXPECT_EQ(event->kind, EngineEventKind::ActiveLaneStarted);
    EXPECT_EQ(event->word, 1u);
    EXPECT_EQ(probe->params, 0);  // settings as built: nothing was replayed

    ASSERT_TRUE(rig.handle.remove_lane(LaneId{1}));
    rig.render(2048);  // fades out, then the chain goes to the collector
    // The acquire load has to see alive turn false before destroyed_on is read, because the
    // collector's thread writes that name.
    ASSERT_TRUE(eventually([&] { return !probe->alive.load(std::memory_order_acquire); }));
    EXPECT_EQ(probe->destroyed_on, "engine-gc");
    // Counted once the whole drain is done.
    EXPECT_TRUE(eventually([&] { return rig.handle.collector_freed() >= 1; }));
}

// Separates two outcomes that look alike: a kind the registry does not know still counts as built
// and lets the signal through, while a known kind whose preparation fails gives an error and
// leaves no lane status behind.
TEST(EngineHandle, UnknownKindsAndFailedPreparationsAreAnswered) {
    Rig rig;
    // Kind names are case-sensitive: "Gain" is unknown although "gain" is used as a working kind
    // elsewhere.
    ASSERT_TRUE(rig.handle.set_lane(LaneId{2}, {"Gain", settings({{"gain", 0.5f}})}));
    ASSERT_TRUE(rig.handle.set_lane(LaneId{3}, {"baby", settings({{"fail", true}})}));

    const BuildResult unknown = rig.next_result();
    ASSERT_TRUE(built(unknown));
    EXPECT_EQ(built(unknown)->unknown_kind, "Gain");
    rig.activate(LaneId{2}, 1);
    EXPECT_FLOAT_EQ(rig.render().back(), kMixScale);  // the dry signal passes

    const BuildResult broken = rig.next_result();
    ASSERT_TRUE(failed(broken));
    EXPECT_EQ(failed(broken)->lane, LaneId{3});
    EXPECT_TRUE(failed(broken)->error.is<EngineError::Create>());
    EXPECT_EQ(failed(broken)->error.message(), "prepare failed: invalid configuration: test");
    EXPECT_TRUE(rig.handle.lane_status(LaneId{3}).empty());
    // A failed preparation must not keep one of the limited asynchronous places, or later lanes
    // would be refused.
    EXPECT_EQ(rig.registry->live_async(), 0u);
}

// Starts a build of lane 1 tagged "old" (gain 0.5) and holds it inside its factory.
void hold_a_build(Rig& rig) {
    // The gate is closed before the request; otherwise the builder could run through the factory
    // first and there would be nothing to hold.
    rig.journal->gate.close();
    EXPECT_TRUE(rig.handle.set_lane(LaneId{1}, gain_lane(0.5f, "old")));
    // Waiting for the arrival guarantees that whatever the caller does next happens while the
    // build is under way, not before it starts.
    EXPECT_TRUE(rig.journal->gate.wait_for_arrivals(1));
}

// Lets the held build finish and returns its probe. The wait for created() is needed because the
// probe is recorded on the builder's thread; index 0 is the held build, as nothing was created
// before it.
std::shared_ptr<Probe> release_the_build(Rig& rig) {
    rig.journal->gate.open();
    EXPECT_TRUE(eventually([&] { return rig.journal->created() >= 1; }));
    return rig.journal->probe(0);
}

// Two requests for lane 1 give one result, that of the newer spec. The older chain dies on
// lane-builder and not on engine-gc, which shows that it never reached the engine.
TEST(EngineHandle, ABuildOvertakenByANewerSpecIsDestroyedAndNeverInstalled) {
    Rig rig;
    hold_a_build(rig);
    ASSERT_TRUE(rig.handle.set_lane(LaneId{1}, gain_lane(0.25f, "new")));
    const auto old = release_the_build(rig);

    const auto results = rig.results_so_far();
    ASSERT_EQ(results.size(), 1u);
    EXPECT_TRUE(built(results[0]));
    ASSERT_TRUE(eventually([&] { return !old->alive.load(std::memory_order_acquire); }));
    EXPECT_EQ(old->destroyed_on, "lane-builder");
    rig.activate(LaneId{1}, 1);
    EXPECT_FLOAT_EQ(rig.render().back(), 0.25f * kMixScale);
}

// Removing the lane during its build makes the finished chain worthless: no result is reported,
// and the builder's thread destroys the chain itself.
TEST(EngineHandle, ABuildForARemovedLaneIsDestroyedAndNeverInstalled) {
    Rig rig;
    hold_a_build(rig);
    ASSERT_TRUE(rig.handle.remove_lane(LaneId{1}));
    const auto old = release_the_build(rig);

    EXPECT_TRUE(rig.results_so_far().empty());
    ASSERT_TRUE(eventually([&] { return !old->alive.load(std::memory_order_acquire); }));
    EXPECT_EQ(old->destroyed_on, "lane-builder");
    rig.render();
    // Activating the lane is the proof that nothing was installed: the engine answers
    // ActiveLaneMissing instead of ActiveLaneStarted.
    ASSERT_TRUE(rig.handle.send(SetActiveLane{When::now(), LaneId{1}, 5}));
    rig.render();
    const auto event = rig.handle.try_next_event();
    ASSERT_TRUE(event);
    EXPECT_EQ(event->kind, EngineEventKind::ActiveLaneMissing);
}

TEST(EngineHandle, ABuildForAnOldFormatIsDestroyedAndTheLaneRebuiltByTheRestore) {
    Rig rig;
    hold_a_build(rig);
    // The format changes while the build is still held, so the chain was prepared for 48000 and is
    // out of date by the time it leaves the factory. Releasing it first would test an ordinary
    // build.
    const auto outcome = rig.reconfigure(44100.0f);
    const auto old = release_the_build(rig);

    EXPECT_TRUE(rig.results_so_far().empty());
    ASSERT_TRUE(eventually([&] { return !old->alive.load(std::memory_order_acquire); }));
    EXPECT_EQ(old->destroyed_on, "lane-builder");
    EXPECT_EQ(old->rate, 48000.0f);

    // Requested again under its stored generation, which is still the lane's newest.
    ASSERT_TRUE(rig.handle.restore_after_reconfigure(outcome));
    const BuildResult result = rig.next_result();
    ASSERT_TRUE(built(result));
    EXPECT_EQ(built(result)->lane, LaneId{1});
    // Probe 0 is the discarded build, so probe 1 is the one the restore asked for, prepared at the
    // new rate.
    EXPECT_EQ(rig.journal->probe(1)->rate, 44100.0f);
    rig.activate(LaneId{1}, 1);
    EXPECT_FLOAT_EQ(rig.render().back(), 0.5f * kMixScale);
}

// An update is compared with the stored settings: a changed gain travels as a parameter to the
// running chain, while a changed mode needs a new chain.
TEST(EngineHandle, UpdatesSendLiveParametersAndRebuildForStructuralOnes) {
    Rig rig;
    ASSERT_TRUE(
        rig.handle.set_lane(LaneId{1}, {"gain", settings({{"gain", 0.5f}, {"mode", "a"}})}));
    ASSERT_TRUE(built(rig.next_result()));
    rig.activate(LaneId{1}, 1);
    const auto first = rig.journal->probe(0);

    ASSERT_TRUE(rig.handle.update_lane(LaneId{1}, settings({{"gain", 0.25f}, {"mode", "a"}})));
    rig.render();
    // Two settings were passed but one value arrives: mode is unchanged and is not sent as a
    // parameter.
    EXPECT_EQ(first->params, 1);
    EXPECT_FLOAT_EQ(rig.render().back(), 0.25f * kMixScale);
    EXPECT_TRUE(rig.results_so_far().empty());  // no rebuild

    ASSERT_TRUE(rig.handle.update_lane(LaneId{1}, settings({{"gain", 0.125f}, {"mode", "b"}})));
    ASSERT_TRUE(built(rig.next_result()));
    EXPECT_EQ(rig.journal->created(), 2u);
    EXPECT_EQ(first->params, 1);  // a rebuild sends no values
    rig.render(2048);             // the new chain crossfades in, the old one out
    EXPECT_FLOAT_EQ(rig.render().back(), 0.125f * kMixScale);
    ASSERT_TRUE(eventually([&] { return !first->alive.load(std::memory_order_acquire); }));
    EXPECT_EQ(first->destroyed_on, "engine-gc");
}

// A lane without a spec is an error, but a lane of an unknown kind is not: its update succeeds,
// sends nothing and starts no rebuild, even with a mode that would rebuild a gain lane.
TEST(EngineHandle, UpdatesOfUnknownLanesAndKindsSendNothing) {
    Rig rig;
    const auto missing = rig.handle.update_lane(LaneId{7}, settings({{"gain", 1.0f}}));
    ASSERT_FALSE(missing);
    EXPECT_TRUE(missing.error().is<EngineError::NoEffectSpec>());
    EXPECT_EQ(missing.error().message(), "lane LaneId(7) has no effect spec");

    ASSERT_TRUE(rig.handle.set_lane(LaneId{8}, {"unknown", JsonValue()}));
    EXPECT_TRUE(rig.handle.update_lane(LaneId{8}, settings({{"gain", 2.0f}, {"mode", "b"}})));
    EXPECT_EQ(rig.results_so_far().size(), 1u);  // only the first build; no rebuild

    ASSERT_TRUE(rig.handle.remove_lane(LaneId{8}));
    EXPECT_TRUE(rig.handle.update_lane(LaneId{8}, settings({{"gain", 1.0f}}))
                    .error()
                    .is<EngineError::NoEffectSpec>());
}

TEST(EngineHandle, ValuesChangedWhileABuildRunsAreReplayedAfterItsInstall) {
    Rig rig;
    hold_a_build(rig);
    // Sent at once, before the chain exists: the engine has no lane 1 to give it to yet.
    ASSERT_TRUE(rig.handle.update_lane(LaneId{1}, settings({{"gain", 0.75f}, {"tag", "old"}})));
    const auto probe = release_the_build(rig);
    ASSERT_TRUE(built(rig.next_result()));

    rig.activate(LaneId{1}, 1);
    // The chain was built with gain 0.5 and receives 0.75 as one replayed parameter. Without the
    // replay the lane would stay at 0.5 although the update reported success.
    EXPECT_EQ(probe->params, 1);
    EXPECT_FLOAT_EQ(rig.render().back(), 0.75f * kMixScale);
}

TEST(EngineHandle, ValuesStopAtTheFirstFullRing) {
    Rig rig({.command_capacity = 3});
    ASSERT_TRUE(rig.handle.set_lane(LaneId{1}, gain_lane(0.5f)));
    ASSERT_TRUE(built(rig.next_result()));
    // Without this render the install would still occupy one of the three places and fewer values
    // would fit.
    rig.render();  // installed, the ring is empty

    // Five values for three places: the first three are pushed, then QueueFull.
    const auto update =
        rig.handle.update_lane(LaneId{1}, settings({{"gain", 0.25f}, {"extra", 4}}));
    ASSERT_FALSE(update);
    EXPECT_TRUE(update.error().is<EngineError::QueueFull>());
    EXPECT_EQ(update.error().message(), "engine command queue full");
    rig.render();
    // A refused update is not rolled back: the three values pushed before the ring filled are
    // still applied, the gain among them.
    EXPECT_EQ(rig.journal->probe(0)->params, 3);
    EXPECT_EQ(rig.journal->probe(0)->gain, 0.25f);
}

// Lanes are requested as 9, 2, 5 and must come back as 2, 5, 9, so the restore order follows the
// lane number and not the order of the original requests.
TEST(EngineHandle, RestoreRequestsEveryKnownLaneInLaneOrder) {
    Rig rig;
    for (std::uint32_t lane : {9u, 2u, 5u}) {
        ASSERT_TRUE(rig.handle.set_lane(LaneId{lane}, gain_lane(0.5f, std::to_string(lane))));
        ASSERT_TRUE(built(rig.next_result()));
    }
    ASSERT_TRUE(rig.handle.send(LoadSound{std::make_shared<const std::vector<float>>(8, 0.1f), 4}));
    rig.render();
    const auto outcome = rig.reconfigure(44100.0f);

    const auto sounds = rig.handle.restore_after_reconfigure(outcome);
    ASSERT_TRUE(sounds);
    // The restore also returns the ids of the loaded sounds, here the single id 4.
    EXPECT_EQ(*sounds, std::vector<std::uint32_t>{4});
    std::vector<std::string> rebuilt;
    for (std::uint32_t lane : {2u, 5u, 9u}) {
        const BuildResult result = rig.next_result();
        ASSERT_TRUE(built(result));
        EXPECT_EQ(result.lane(), LaneId{lane});
    }
    // Probes 0 to 2 belong to the original builds at the old rate; 3 to 5 are the rebuilds.
    for (std::size_t i = 3; i < 6; ++i) {
        rebuilt.push_back(rig.journal->probe(i)->tag);
        EXPECT_EQ(rig.journal->probe(i)->rate, 44100.0f);
    }
    EXPECT_EQ(rebuilt, (std::vector<std::string>{"2", "5", "9"}));

    // With no lanes and no sounds the restore still succeeds and returns an empty list, not an
    // error.
    Rig empty;
    const auto nothing = empty.reconfigure(44100.0f);
    EXPECT_EQ(empty.handle.restore_after_reconfigure(nothing), std::vector<std::uint32_t>{});
    EXPECT_TRUE(empty.results_so_far().empty());
}

TEST(EngineHandle, AThirdAsynchronousLaneFailsUntilOneIsFreed) {
    Rig rig;
    ASSERT_TRUE(rig.handle.set_lane(LaneId{1}, {"baby", JsonValue()}));
    ASSERT_TRUE(rig.handle.set_lane(LaneId{2}, {"baby", JsonValue()}));
    ASSERT_TRUE(rig.handle.set_lane(LaneId{3}, {"baby", JsonValue()}));
    ASSERT_TRUE(built(rig.next_result()));
    ASSERT_TRUE(built(rig.next_result()));
    const BuildResult third = rig.next_result();
    ASSERT_TRUE(failed(third));
    EXPECT_EQ(failed(third)->lane, LaneId{3});
    EXPECT_EQ(failed(third)->error.message(), "at most 2 async lanes may exist at once");
    const auto statuses = rig.handle.lane_status(LaneId{1});
    ASSERT_EQ(statuses.size(), 1u);
    EXPECT_EQ(statuses[0].position, 0u);
    EXPECT_NE(statuses[0].status, nullptr);
    EXPECT_TRUE(rig.handle.lane_status(LaneId{3}).empty());

    // Lane 1 becomes a plain effect; its old chain counts until the collector has freed it.
    ASSERT_TRUE(rig.handle.set_lane(LaneId{1}, gain_lane(1.0f)));
    ASSERT_TRUE(built(rig.next_result()));
    EXPECT_TRUE(rig.handle.lane_status(LaneId{1}).empty());
    // The render is what installs the gain chain and gives up the old one; until then live_async()
    // stays at 2 and a new asynchronous lane would be refused.
    rig.render();
    ASSERT_TRUE(eventually([&] { return rig.registry->live_async() == 1; }));
    ASSERT_TRUE(rig.handle.set_lane(LaneId{3}, {"baby", JsonValue()}));
    EXPECT_TRUE(built(rig.next_result()));
}

// A lane whose rebuild into another kind fails keeps running its old chain; the new kind's
// parameter values must never reach that chain (the two asynchronous lanes refuse a third).
TEST(EngineHandle, ValuesOfAKindThatFailedToBuildNeverReachTheOldChain) {
    Rig rig;
    ASSERT_TRUE(rig.handle.set_lane(LaneId{1}, gain_lane(0.5f)));
    ASSERT_TRUE(rig.handle.set_lane(LaneId{2}, {"baby", JsonValue()}));
    ASSERT_TRUE(rig.handle.set_lane(LaneId{3}, {"baby", JsonValue()}));
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(built(rig.next_result()));
    }
    rig.activate(LaneId{1}, 1);
    const auto gain_chain = rig.journal->probe(0);

    // Lanes 2 and 3 already hold both asynchronous places, so this build must fail while lane 1
    // keeps its gain chain.
    ASSERT_TRUE(rig.handle.set_lane(LaneId{1}, {"baby", settings({{"gain", 0.25f}})}));
    ASSERT_TRUE(failed(rig.next_result()));
    // The update succeeds because the stored spec is now the "baby" one, yet nothing may be sent.
    // A gain of 300 would be plainly audible if it reached the old chain.
    ASSERT_TRUE(rig.handle.update_lane(LaneId{1}, settings({{"gain", 300.0f}})));
    rig.render();
    EXPECT_EQ(gain_chain->params, 0);
    EXPECT_FLOAT_EQ(rig.render().back(), 0.5f * kMixScale);

    // Once the new kind is installed, its own values reach it again.
    ASSERT_TRUE(rig.handle.remove_lane(LaneId{3}));
    rig.render();
    ASSERT_TRUE(eventually([&] { return rig.registry->live_async() == 1; }));
    ASSERT_TRUE(rig.handle.set_lane(LaneId{1}, {"baby", settings({{"gain", 0.25f}})}));
    ASSERT_TRUE(built(rig.next_result()));
    rig.render(2048);
    ASSERT_TRUE(rig.handle.update_lane(LaneId{1}, settings({{"gain", 0.125f}})));
    rig.render();
    EXPECT_FLOAT_EQ(rig.render().back(), 0.125f * kMixScale);
    EXPECT_EQ(gain_chain->params, 0);
}

// A broken sound file must not put NaN, infinity or huge values on the preview output: the
// handle sanitises what it loads.
TEST(EngineHandle, LoadedSoundsReachThePreviewOnlyAsFullScaleSamples) {
    Rig rig;
    constexpr float kInf = std::numeric_limits<float>::infinity();
    ASSERT_TRUE(
        rig.handle.send(LoadSound{std::make_shared<const std::vector<float>>(
                                      std::vector<float>{std::nanf(""), kInf, -kInf, 1e30f, 0.5f}),
                                  1}));
    ASSERT_TRUE(rig.handle.send(PlaySound{When::now(), 1, 1.0f}));
    std::vector<float> input(8, 0.0f), main(8), preview(8);
    rig.engine.render(input, main, preview);
    // NaN becomes silence, the infinities become 1 and -1, 1e30 is clamped to 1, and 0.5 passes
    // unchanged. The last three zeros lie past the end of the five-sample sound.
    const std::vector<float> expected{0.0f, 1.0f, -1.0f, 1.0f, 0.5f, 0.0f, 0.0f, 0.0f};
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_FLOAT_EQ(preview[i], expected[i] * kMixScale) << i;
    }
}

// The handle may forget a lane's spec only once the removal is in the ring; otherwise the engine
// would go on running a lane that the handle no longer knows.
TEST(EngineHandle, ARemovalThatFindsTheRingFullKeepsTheLaneKnown) {
    Rig rig({.command_capacity = 1});
    ASSERT_TRUE(rig.handle.set_lane(LaneId{1}, gain_lane(0.5f)));
    ASSERT_TRUE(built(rig.next_result()));
    rig.render();

    // Nop takes the single place, so the removal that follows has to be refused.
    ASSERT_TRUE(rig.handle.send(Nop{}));
    const auto refused = rig.handle.remove_lane(LaneId{1});
    ASSERT_FALSE(refused);
    EXPECT_TRUE(refused.error().is<EngineError::QueueFull>());
    // Still known: the update is attempted (and finds the ring full) instead of NoEffectSpec.
    EXPECT_TRUE(rig.handle.update_lane(LaneId{1}, settings({{"gain", 1.0f}}))
                    .error()
                    .is<EngineError::QueueFull>());

    rig.render();
    ASSERT_TRUE(rig.handle.remove_lane(LaneId{1}));
    // The ring is full again, this time with the removal, yet the error is NoEffectSpec: the spec
    // is looked up before anything is pushed.
    EXPECT_TRUE(rig.handle.update_lane(LaneId{1}, settings({{"gain", 1.0f}}))
                    .error()
                    .is<EngineError::NoEffectSpec>());
    rig.render();
    EXPECT_TRUE(rig.handle.remove_lane(LaneId{1}));  // unknown lanes are removed all the same
}

TEST(EngineHandle, ACommandThatFindsTheRingFullIsDestroyedAtOnce) {
    Rig rig({.command_capacity = 1});
    ASSERT_TRUE(rig.handle.send(Nop{}));
    auto samples = std::make_shared<const std::vector<float>>(16, 0.5f);
    const std::weak_ptr<const std::vector<float>> watch = samples;
    // The samples are moved so that the command is their sole owner; a copy kept here would hide
    // whether the refused command was destroyed.
    const auto sent = rig.handle.send(LoadSound{std::move(samples), 1});
    ASSERT_FALSE(sent);
    EXPECT_TRUE(sent.error().is<EngineError::QueueFull>());
    EXPECT_TRUE(watch.expired());
    EXPECT_EQ(rig.handle.recv_build_result(0ns), std::nullopt);
}

// At 48000 one millisecond is 48 frames, so 1 ms after position 300 is 348 and 10 ms is 780.
TEST(EngineHandle, PositionsAfterMillisecondsRoundHalfAwayFromZero) {
    Rig rig;
    rig.render(300);
    EXPECT_EQ(rig.handle.position_after_ms(0), 300u);
    EXPECT_EQ(rig.handle.position_after_ms(1), 348u);
    EXPECT_EQ(rig.handle.position_after_ms(10), 780u);

    rig.reconfigure(44100.0f);
    // At 44100, 1 ms is 44.1 frames and gives 44, 3 ms is 132.3 and gives 132, and 5 ms is exactly
    // 220.5 and gives 221, where rounding half to even would give 220. The position itself stays
    // at 300 across the format change.
    for (const auto& [ms, offset] : {std::pair{1u, 44u}, {3u, 132u}, {5u, 221u}}) {
        EXPECT_EQ(rig.handle.position_after_ms(ms), 300u + offset) << ms;
    }
    // The offset saturates at 2^64 - 1, and adding 300 wraps round to 299.
    EXPECT_EQ(rig.handle.position_after_ms(~std::uint64_t{0}), 299u);  // saturated, then wrapped
}

// A factory that throws ends the builder, and later requests must report Stopped instead of
// waiting for a result that cannot come.
TEST(EngineHandle, ABuilderThatEndedAbnormallyLeavesRequestsStopped) {
    Rig rig;
    ASSERT_TRUE(rig.handle.set_lane(LaneId{1}, {"gain", settings({{"throw", true}})}));
    // Polled because the builder fails on its own thread: requests made before it has ended may
    // still be accepted.
    ASSERT_TRUE(eventually([&] {
        const auto queued = rig.handle.set_lane(LaneId{2}, gain_lane(1.0f));
        return !queued && queued.error().is<EngineError::Stopped>();
    }));
    EXPECT_EQ(EngineError{EngineError::Stopped{}}.message(), "engine stopped");
}

}  // namespace
}  // namespace qm::engine::testing
