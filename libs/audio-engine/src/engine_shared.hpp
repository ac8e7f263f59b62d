#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <limits>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include <quillmarsh/audio-core/effect_chain.hpp>
#include <quillmarsh/audio-engine/engine_clock.hpp>
#include <quillmarsh/audio-engine/engine_command.hpp>
#include <quillmarsh/audio-engine/engine_error.hpp>
#include <quillmarsh/audio-engine/lane_build.hpp>
#include <quillmarsh/concurrency/ring_ends.hpp>
#include <quillmarsh/effects/effect_registry.hpp>

namespace qm::engine {

// The command ring's producer behind a lock, so every application thread and the lane builder
// can push; the engine sees commands in the order their pushes took the lock.
class CommandSender {
  public:
    explicit CommandSender(RingProducer<EngineCommand> ring) : ring_(std::move(ring)) {}

    // One attempt; on a full ring the command is destroyed here and QueueFull returned.
    std::expected<void, EngineError> send(EngineCommand command);

    // One attempt; on a full ring the command stays with the caller.
    bool try_send(EngineCommand& command);

  private:
    std::mutex mutex_;
    RingProducer<EngineCommand> ring_;
};

// What a lane was last asked to be, and the generation of the newest request made for it.
struct LaneSpecEntry {
    LaneSpec spec;
    std::uint64_t generation = 0;
};

// The state the handle shares with the lane builder. Locks are taken in this order: lane_specs,
// the clock's lock, lane_statuses, the command sender's lock.
struct EngineShared {
    EngineShared(std::shared_ptr<EngineClock> clock,
                 std::shared_ptr<const effects::EffectRegistry> registry,
                 RingProducer<EngineCommand> commands)
        : clock(std::move(clock)), registry(std::move(registry)), commands(std::move(commands)) {}

    std::uint64_t take_generation() noexcept { return next_generation.fetch_add(1); }

    using SteadyClock = std::chrono::steady_clock;
    // Set once, when the handle is dropped: the builder's waits end there, and what is still
    // queued after it is skipped, so a shutdown stays bounded whatever was queued.
    void set_stop_deadline(SteadyClock::time_point deadline) noexcept {
        stop_deadline_ticks.store(deadline.time_since_epoch().count(), std::memory_order_release);
    }
    SteadyClock::time_point stop_deadline() const noexcept {
        return SteadyClock::time_point(
            SteadyClock::duration(stop_deadline_ticks.load(std::memory_order_acquire)));
    }

    const std::shared_ptr<EngineClock> clock;
    const std::shared_ptr<const effects::EffectRegistry> registry;
    CommandSender commands;

    // The status records of the chain last built for each lane.
    std::mutex lane_statuses_mutex;
    std::unordered_map<LaneId, std::vector<audio::StatusHandle>> lane_statuses;

    // What each lane was last asked to be.
    std::mutex lane_specs_mutex;
    std::unordered_map<LaneId, LaneSpecEntry> lane_specs;
    // Under lane_specs_mutex: the effect kind of the chain last queued for each lane. A lane
    // whose rebuild into another kind failed still runs the old kind, and parameter values of
    // the new kind must not reach it.
    std::unordered_map<LaneId, std::string> installed_kinds;

    std::atomic<std::uint64_t> next_generation{0};
    std::atomic<SteadyClock::rep> stop_deadline_ticks{std::numeric_limits<SteadyClock::rep>::max()};
};

}  // namespace qm::engine
