#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include <quillmarsh/audio-engine/engine.hpp>
#include <quillmarsh/testing/test_effect.hpp>

namespace qm::engine {
namespace {

using namespace std::chrono_literals;

// A pass-through effect (every parameter sets its gain) that counts how many of its kind are
// alive.
std::unique_ptr<qm::testing::TestEffect> counted_effect(std::atomic<int>& alive) {
    alive.fetch_add(1);
    return std::make_unique<qm::testing::TestEffect>(qm::testing::TestEffectSpec{
        .gain_param = -1, .tail = 300, .record = [&alive](const qm::testing::EffectCall& call) {
            if (call.kind == qm::testing::EffectCall::Kind::Destroy) {
                alive.fetch_sub(1);
            }
        }});
}

// The application thread sends commands while the audio thread renders, a collector thread
// drains what the engine gives up and another thread reads the timing fields. Every command
// arrives in order, every chain and sample array is destroyed exactly once off the audio
// thread, and the timing fields are never read half-written.
TEST(EngineRingTraffic, CommandsEventsAndGivenUpObjectsCrossThreadsIntact) {
    auto created = Engine::create_parts({.command_capacity = 64, .event_capacity = 64});
    Engine engine = std::move(created.engine);
    EngineEnds ends = std::move(created.ends);
    EngineStatus& status = *ends.status;
    std::atomic<int> alive{0};
    std::atomic<bool> stop{false};
    std::atomic<std::size_t> freed{0};

    std::thread audio([&] {
        std::vector<float> input(256, 0.5f), main(256), preview(256);
        std::uint64_t timestamp = 0;
        while (!stop.load()) {
            timestamp += 2;
            status.write_timing({engine.position(), timestamp, 48000.0f});
            engine.render(input, main, preview);
            std::this_thread::sleep_for(100us);
        }
    });
    std::thread collector([&] {
        for (bool last = false; !last;) {
            last = stop.load();
            freed += ends.collector.drain();
            std::this_thread::sleep_for(1ms);
        }
    });
    std::atomic<std::size_t> consistent_reads{0};
    std::thread timing_reader([&] {
        while (!stop.load()) {
            if (const auto timing = status.read_timing()) {
                // One call of 256 frames per timestamp step of 2; all three fields from one write.
                const bool written = timing->timestamp > 0;
                EXPECT_EQ(timing->position, written ? (timing->timestamp / 2 - 1) * 256 : 0);
                EXPECT_EQ(timing->sample_rate, written ? 48000.0f : 0.0f);
                ++consistent_reads;
            }
        }
    });

    constexpr std::uint64_t kRounds = 400;
    std::vector<std::weak_ptr<const std::vector<float>>> sounds;
    std::uint64_t last_token = 0;
    std::size_t events = 0;
    const auto drain_events = [&] {
        while (auto event = ends.events.try_pop()) {
            ++events;
            if (event->kind == EngineEventKind::ActiveLaneStarted ||
                event->kind == EngineEventKind::ActiveLaneMissing) {
                const std::uint64_t token = event->kind == EngineEventKind::ActiveLaneStarted
                                                ? event->second
                                                : event->first;
                EXPECT_GT(token, last_token);  // commands are applied in the order sent
                last_token = token;
            }
        }
    };
    const auto send = [&](EngineCommand command) {
        // NOLINTNEXTLINE(bugprone-use-after-move): a full ring leaves `command` with the caller.
        while (!ends.commands.try_push(std::move(command))) {
            drain_events();
            std::this_thread::yield();
        }
    };
    // The engine leaks what it gives up once the ring, stash and pending list (384 items) are all
    // full, by design; a loaded machine can starve the collector thread that long. Keep what is
    // given up and not yet destroyed well below that, so everything must come back.
    const auto outstanding = [&] {
        std::size_t sounds_alive = 0;
        for (const auto& sound : sounds) {
            sounds_alive += sound.expired() ? 0 : 1;
        }
        return static_cast<std::size_t>(std::max(alive.load(), 0)) + sounds_alive;
    };
    const auto wait_for_collector = [&] {
        for (int i = 0; i < 20000 && outstanding() > 150; ++i) {
            drain_events();
            std::this_thread::sleep_for(1ms);
        }
    };
    for (std::uint64_t round = 1; round <= kRounds; ++round) {
        wait_for_collector();
        const LaneId lane{static_cast<std::uint32_t>(round % 8)};
        auto chain = std::make_unique<audio::EffectChain>();
        chain->push_back(counted_effect(alive));
        send(InstallLane{std::move(chain), lane});
        send(SetActiveLane{When::now(), lane, round});
        send(SetParam{lane, 0.5f, 0, 0});
        auto samples = std::make_shared<const std::vector<float>>(64, 0.25f);
        sounds.push_back(samples);
        send(LoadSound{std::move(samples), static_cast<std::uint32_t>(round % 4)});
        send(PlaySound{When::now(), static_cast<std::uint32_t>(round % 4), 1.0f});
        if (round % 5 == 0) {
            send(RemoveLane{LaneId{static_cast<std::uint32_t>((round + 3) % 8)}});
        }
        drain_events();
    }
    // Wait until the audio thread has applied every command (the last round's sound commands
    // come after its activation).
    for (int i = 0; i < 20000 && (status.token.load() != kRounds ||
                                  ends.commands.writable() != ends.commands.capacity());
         ++i) {
        std::this_thread::sleep_for(1ms);
    }
    EXPECT_EQ(status.token.load(), kRounds);
    stop = true;
    audio.join();
    collector.join();
    timing_reader.join();
    drain_events();

    EXPECT_GT(events, 0u);
    EXPECT_GT(freed.load(), 0u);
    EXPECT_GT(consistent_reads.load(), 0u);
    {
        Engine gone = std::move(engine);
    }  // what it still holds is destroyed here, off the audio thread
    ends.collector.drain();
    EXPECT_EQ(alive.load(), 0);
    for (const auto& sound : sounds) {
        EXPECT_TRUE(sound.expired());
    }
}

}  // namespace
}  // namespace qm::engine
