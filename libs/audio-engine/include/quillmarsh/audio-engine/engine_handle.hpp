#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <vector>

#include <quillmarsh/audio-core/effect_chain.hpp>
#include <quillmarsh/audio-engine/engine.hpp>
#include <quillmarsh/audio-engine/engine_command.hpp>
#include <quillmarsh/audio-engine/engine_config.hpp>
#include <quillmarsh/audio-engine/engine_error.hpp>
#include <quillmarsh/audio-engine/engine_event.hpp>
#include <quillmarsh/audio-engine/engine_status.hpp>
#include <quillmarsh/audio-engine/lane_build.hpp>
#include <quillmarsh/json/json_value.hpp>

namespace qm::engine {

struct EngineShared;
struct NewEngine;

// The application side's one entry to the engine. It owns the command producer and the event
// consumer, remembers what every lane was last asked to be (under a generation number, so a
// build overtaken by a newer request is never installed), keeps the status records of lanes
// with asynchronous effects, and runs two threads: "lane-builder", which creates and installs
// effect chains, and "engine-gc", which destroys what the audio thread gave up.
//
// Every operation is "[any thread]" and may be called from several threads at the same time;
// none waits for a build.
// Destroying the handle lets the builder finish the requests already queued (skipping stale
// ones, and giving up on what is left after about two seconds), has the collector drain its
// ring one last time, and joins both threads. A handle that was moved from may only be
// destroyed or assigned to.
class EngineHandle {
  public:
    // [any thread]
    EngineHandle(EngineHandle&&) noexcept;
    EngineHandle& operator=(EngineHandle&&) noexcept;
    // [any thread] but never the audio thread: joins the handle's threads.
    ~EngineHandle();

    // [any thread] Pushes one command without waiting (a sound's samples sanitised first, see
    // sanitised_sound); on a full ring it is destroyed here and
    // QueueFull returned.
    std::expected<void, EngineError> send(EngineCommand command);

    // [any thread] The next event of the engine, in the order they were posted.
    std::optional<EngineEvent> try_next_event();

    // [any thread] Stores `spec` as the lane's newest wish and asks the builder for it. The built
    // chain is installed later and answered by a BuildResult.
    std::expected<void, EngineError> set_lane(LaneId lane, LaneSpec spec);

    // [any thread] New settings for a lane: sent as parameter changes, or as a rebuild when a
    // parameter that cannot change live differs. NoEffectSpec for a lane that was never set or was
    // removed.
    std::expected<void, EngineError> update_lane(LaneId lane, JsonValue settings);

    // [any thread] Queues the lane's removal and then forgets it. On a full ring the lane stays
    // known and QueueFull is returned.
    std::expected<void, EngineError> remove_lane(LaneId lane);

    // [any thread] The status records of the lane's chain with their chain positions; empty for a
    // lane without asynchronous effects.
    std::vector<audio::StatusHandle> lane_status(LaneId lane) const;

    // [any thread] The next build result, waiting at most `timeout` (zero: only what is already
    // there).
    std::optional<BuildResult> recv_build_result(std::chrono::nanoseconds timeout);

    // [any thread] The engine position `ms` milliseconds after the rendered position, at the
    // current rate.
    std::uint64_t position_after_ms(std::uint64_t ms) const;

    // [any thread] After Engine::reconfigure emptied the engine: asks for every known lane again,
    // in lane order and under its stored generation, and returns the ids of the sounds that were
    // loaded (reloading them is the caller's business). The first failed request ends the walk.
    std::expected<std::vector<std::uint32_t>, EngineError> restore_after_reconfigure(
        const ReconfigureOutcome::Reconfigured& outcome);

    // [any thread] Queues one request for the lane builder; Stopped when the builder is not
    // running.
    std::expected<void, EngineError> request_build(BuildRequest request);

    // [any thread] The engine's shared status record.
    const std::shared_ptr<EngineStatus>& status() const noexcept;
    // [any thread] Items the collector thread has destroyed so far.
    std::uint64_t collector_freed() const noexcept;

  private:
    friend std::expected<NewEngine, EngineStartError> start_engine(const EngineConfig& config);
    struct State;

    // Builds the handle around the ends of a new engine and starts its two threads.
    static std::expected<EngineHandle, EngineStartError> start(EngineEnds ends,
                                                               const EngineConfig& config);
    explicit EngineHandle(std::unique_ptr<State> state) noexcept;

    std::unique_ptr<State> state_;
};

// The result of start_engine: the engine for the audio thread and the handle for the rest.
struct NewEngine {
    Engine engine;
    EngineHandle handle;
};

// [any thread] Builds the engine and its handle and starts the handle's lane-builder and
// engine-gc threads; fails when either thread cannot start.
std::expected<NewEngine, EngineStartError> start_engine(const EngineConfig& config);

}  // namespace qm::engine
