/*
 * Forms the program's side of the engine: it sends commands, reads events and turns lane specs
 * into requests for a builder thread. start_engine creates the engine and starts the builder and
 * the collector, whose lifetimes are tied to State. A lane's spec is stored with a generation
 * number before its build is queued, which is how a wanted request is told from an overtaken one.
 * Commands that must stay in step with the lane tables are pushed while lane_specs_mutex is held.
 * The event ring and the two channel ends in State each have a mutex of their own.
 */
#include <algorithm>
#include <chrono>
#include <mutex>
#include <utility>

#include <quillmarsh/audio-engine/engine_handle.hpp>
#include <quillmarsh/audio-engine/sampler.hpp>
#include <quillmarsh/base/numeric.hpp>
#include <quillmarsh/concurrency/channel.hpp>
#include <quillmarsh/concurrency/thread.hpp>
#include <quillmarsh/dsp/time_units.hpp>

#include "background_threads.hpp"
#include "engine_shared.hpp"

namespace qm::engine {

namespace {

// How long a dropped handle lets the builder go on with what was queued.
constexpr auto kShutdownBudget = std::chrono::seconds(2);

}  // namespace

// Lives behind a unique_ptr, so the handle can be moved although mutexes cannot.
struct EngineHandle::State {
    State(std::shared_ptr<EngineShared> shared, std::shared_ptr<EngineStatus> status,
          std::shared_ptr<CollectorControl> collector, RingConsumer<EngineEvent> events,
          Receiver<BuildResult> results, Sender<BuildRequest> requests)
        : shared(std::move(shared)),
          status(std::move(status)),
          collector(std::move(collector)),
          events(std::move(events)),
          results(std::move(results)),
          requests(std::move(requests)) {}

    // Closes the request channel (the builder still finishes what was queued, within about
    // two seconds in all), then stops the collector after one last drain, and joins both
    // threads, builder first.
    ~State() {
        // Set before the channel is closed, so the time limit is in place by the time the builder
        // is joined.
        shared->set_stop_deadline(std::chrono::steady_clock::now() + kShutdownBudget);
        {
            std::lock_guard lock(requests_mutex);
            // Destroying the sender closes the channel. The builder loop returns only after that,
            // so the join below depends on it.
            requests.reset();
        }
        // Pairs with the acquire load in engine_gc_loop.
        collector->stop.store(true, std::memory_order_release);
        if (builder) {
            (void)builder->join();  // how it ended is not reported
        }
        if (gc) {
            // Wakes the collector from its pause, so that the join need not wait out the rest of
            // the interval.
            collector->parker.unpark();
            (void)gc->join();
        }
    }

    // Empty until start has launched the thread, so the destructor joins only what was really
    // started. The same holds for `gc`.
    std::optional<JoinHandle<void>> builder;
    std::optional<JoinHandle<void>> gc;
    std::shared_ptr<EngineShared> shared;
    std::shared_ptr<EngineStatus> status;
    std::shared_ptr<CollectorControl> collector;

    // The ring allows one consumer at a time; this makes callers on different threads take turns.
    std::mutex events_mutex;
    RingConsumer<EngineEvent> events;
    // Held for the whole wait in recv_build_result, not just for the read.
    std::mutex results_mutex;
    Receiver<BuildResult> results;
    // Guards the sender between request_build and the destructor, which takes it away.
    std::mutex requests_mutex;
    std::optional<Sender<BuildRequest>> requests;  // taken away by the drop
};

std::expected<NewEngine, EngineStartError> start_engine(const EngineConfig& config) {
    EngineParts parts = Engine::create_parts(config);
    auto handle = EngineHandle::start(std::move(parts.ends), config);
    if (!handle) {
        return std::unexpected(std::move(handle.error()));
    }
    return NewEngine{std::move(parts.engine), std::move(*handle)};
}

std::expected<EngineHandle, EngineStartError> EngineHandle::start(EngineEnds ends,
                                                                  const EngineConfig& config) {
    auto [request_sender, request_receiver] = make_channel<BuildRequest>();
    auto [result_sender, result_receiver] = make_channel<BuildResult>();
    // Without a registry in the configuration, a default-constructed one serves, so the pointer is
    // set either way.
    auto registry =
        config.registry ? config.registry : std::make_shared<const effects::EffectRegistry>();
    auto shared =
        std::make_shared<EngineShared>(ends.clock, std::move(registry), std::move(ends.commands));
    auto collector = std::make_shared<CollectorControl>();
    // The state exists before either thread does, so that an early return below runs its
    // destructor.
    EngineHandle handle(std::make_unique<State>(shared, std::move(ends.status), collector,
                                                std::move(ends.events), std::move(result_receiver),
                                                std::move(request_sender)));

    // Should a thread not start, dropping the handle stops and joins the one that did.
    auto builder = spawn_thread("lane-builder", [requests = std::move(request_receiver), shared,
                                                 results = std::move(result_sender)]() mutable {
        lane_builder_loop(std::move(requests), std::move(shared), std::move(results));
    });
    if (!builder) {
        return std::unexpected(std::move(builder.error()));
    }
    // Stored before the second thread is tried; if that one fails, the destructor finds this one
    // to join.
    handle.state_->builder.emplace(std::move(*builder));

    auto gc = spawn_thread("engine-gc", [consumer = std::move(ends.collector), collector,
                                         interval = config.collector_interval]() mutable {
        engine_gc_loop(std::move(consumer), std::move(collector), interval);
    });
    if (!gc) {
        return std::unexpected(std::move(gc.error()));
    }
    handle.state_->gc.emplace(std::move(*gc));
    return handle;
}

EngineHandle::EngineHandle(std::unique_ptr<State> state) noexcept : state_(std::move(state)) {}
EngineHandle::EngineHandle(EngineHandle&&) noexcept = default;
// Assigning over a running handle destroys its state, so the call blocks until both of its threads
// have been joined.
EngineHandle& EngineHandle::operator=(EngineHandle&&) noexcept = default;
EngineHandle::~EngineHandle() = default;

std::expected<void, EngineError> EngineHandle::send(EngineCommand command) {
    // Done here on the calling thread because it may allocate; the sampler later mixes the samples
    // without checking them.
    if (auto* load = std::get_if<LoadSound>(&command)) {
        load->samples = sanitised_sound(std::move(load->samples));
    }
    return state_->shared->commands.send(std::move(command));
}

std::optional<EngineEvent> EngineHandle::try_next_event() {
    std::lock_guard lock(state_->events_mutex);
    return state_->events.try_pop();
}

std::expected<void, EngineError> EngineHandle::set_lane(LaneId lane, LaneSpec spec) {
    EngineShared& shared = *state_->shared;
    const std::uint64_t generation = shared.take_generation();
    {
        std::lock_guard lock(shared.lane_specs_mutex);
        // Must be stored before the request is queued, so that the builder can find the request's
        // generation to be the current one. Storing generation 5 also makes a queued request of
        // generation 4 obsolete. The spec is copied because the request takes the original.
        shared.lane_specs.insert_or_assign(lane, LaneSpecEntry{spec, generation});
    }
    // If the builder has stopped, the error is returned but the spec stays stored.
    return request_build(BuildRequest{std::move(spec), generation, lane});
}

std::expected<void, EngineError> EngineHandle::update_lane(LaneId lane, JsonValue settings) {
    EngineShared& shared = *state_->shared;
    std::optional<std::uint64_t> rebuild;
    std::string effect;
    {
        // The new settings are stored in any case. Then either the factory asks for a rebuild,
        // which takes a new generation and a new chain, or the values go to the running chain as
        // SetParam commands.
        std::lock_guard lock(shared.lane_specs_mutex);
        const auto entry = shared.lane_specs.find(lane);
        if (entry == shared.lane_specs.end()) {
            return std::unexpected(EngineError{EngineError::NoEffectSpec{lane}});
        }
        LaneSpec& spec = entry->second.spec;
        // Stored before any return below, so a later rebuild or restore starts from the newest
        // settings. The old ones are kept only to be compared with them.
        const JsonValue old_settings = std::exchange(spec.settings, settings);
        const effects::EffectFactory* factory = shared.registry->find(spec.effect);
        // An effect without a factory passes the dry signal, so there is no parameter to send.
        if (!factory) {
            return {};
        }
        if (factory->needs_rebuild(old_settings, settings)) {
            rebuild = shared.take_generation();
            entry->second.generation = *rebuild;
            // Copied while the lock is held, because `spec` refers into the map and must not be
            // used after it is released.
            effect = spec.effect;
        } else {
            // Values reach only a chain of the lane's own kind, and are pushed under the lock so
            // that no install of another kind can come between the check and the push. A build
            // still in flight replays the newest values itself once its chain is installed.
            const auto installed = shared.installed_kinds.find(lane);
            if (installed == shared.installed_kinds.end() || installed->second != spec.effect) {
                return {};
            }
            for (const effects::ParamValue& value : factory->param_values(settings)) {
                // The last 0 is the position in the chain, its first effect. A full queue ends the
                // loop: values already sent stay sent, and the stored settings stay the new ones.
                if (auto sent = shared.commands.send(SetParam{lane, value.value, value.index, 0});
                    !sent) {
                    return sent;
                }
            }
            return {};
        }
    }
    // Queued after the lock is released, so requests_mutex is not taken while lane_specs_mutex is
    // held.
    return request_build(BuildRequest{{std::move(effect), std::move(settings)}, *rebuild, lane});
}

std::expected<void, EngineError> EngineHandle::remove_lane(LaneId lane) {
    EngineShared& shared = *state_->shared;
    // Declared outside the locked block, so the extracted entries are destroyed only after both
    // mutexes are free.
    std::unordered_map<LaneId, LaneSpecEntry>::node_type forgotten_spec;
    std::unordered_map<LaneId, std::vector<audio::StatusHandle>>::node_type forgotten_statuses;
    {
        // Pushed under lane_specs, like the builder's install, so a late install of this lane
        // is either in the ring before the removal or finds the lane gone.
        std::lock_guard lock(shared.lane_specs_mutex);
        if (auto sent = shared.commands.send(RemoveLane{lane}); !sent) {
            return sent;  // the lane stays known: the engine may still be playing it
        }
        forgotten_spec = shared.lane_specs.extract(lane);
        shared.installed_kinds.erase(lane);
        // Taken while lane_specs_mutex is held; code that needs both must keep this order or risk
        // a deadlock.
        std::lock_guard statuses(shared.lane_statuses_mutex);
        forgotten_statuses = shared.lane_statuses.extract(lane);
    }
    return {};
}

std::vector<audio::StatusHandle> EngineHandle::lane_status(LaneId lane) const {
    EngineShared& shared = *state_->shared;
    std::lock_guard lock(shared.lane_statuses_mutex);
    const auto statuses = shared.lane_statuses.find(lane);
    // Returns a copy, so the caller can use the handles without the lock.
    return statuses == shared.lane_statuses.end() ? std::vector<audio::StatusHandle>{}
                                                  : statuses->second;
}

std::optional<BuildResult> EngineHandle::recv_build_result(std::chrono::nanoseconds timeout) {
    using SteadyClock = std::chrono::steady_clock;
    std::lock_guard lock(state_->results_mutex);
    Receiver<BuildResult>& results = state_->results;
    std::expected<BuildResult, ChannelError> result = std::unexpected(ChannelError::Empty);
    // A zero or negative timeout only polls and does not wait for a result.
    if (timeout <= std::chrono::nanoseconds::zero()) {
        result = results.try_recv();
    } else {
        // The test below subtracts `now` from the clock's maximum, because adding a huge timeout
        // to `now` would overflow.
        const auto now = SteadyClock::now();
        // A deadline beyond what the clock can hold means no deadline.
        result = timeout > SteadyClock::time_point::max() - now ? results.recv()
                                                                : results.recv_until(now + timeout);
    }
    // Any channel error comes back as nothing, so the caller cannot tell a timeout from a closed
    // channel.
    if (!result) {
        return std::nullopt;
    }
    return std::move(*result);
}

std::uint64_t EngineHandle::position_after_ms(std::uint64_t ms) const {
    const EngineClock& clock = *state_->shared->clock;
    const float rate = clock.config().sample_rate;
    const std::uint64_t position = clock.position();
    const auto offset =
        dsp::ms_to_samples<std::uint64_t>(static_cast<double>(ms), static_cast<double>(rate));
    // At 48000 Hz, 250 ms is 12000 samples, so position 96000 gives 108000.
    return position + offset;
}

std::expected<std::vector<std::uint32_t>, EngineError> EngineHandle::restore_after_reconfigure(
    const ReconfigureOutcome::Reconfigured& outcome) {
    EngineShared& shared = *state_->shared;
    std::vector<BuildRequest> requests;
    {
        // Specs are copied under the lock and queued after it, so other lane calls are not held up
        // by the queuing.
        std::lock_guard lock(shared.lane_specs_mutex);
        requests.reserve(shared.lane_specs.size());
        for (const auto& [lane, entry] : shared.lane_specs) {
            requests.push_back({entry.spec, entry.generation, lane});
        }
    }
    // The map has no defined order; sorting makes the builder receive the lanes by ascending id.
    std::sort(requests.begin(), requests.end(),
              [](const BuildRequest& a, const BuildRequest& b) { return a.lane < b.lane; });
    // The stored generations are kept: a build still in flight for the old format is discarded
    // by the builder, and this one, for the new format, is installed.
    for (BuildRequest& request : requests) {
        // A refusal ends the loop, but requests queued before it remain queued.
        if (auto queued = request_build(std::move(request)); !queued) {
            return std::unexpected(std::move(queued.error()));
        }
    }
    // reconfigure released the samples themselves, so the caller gets the ids of the sounds it has
    // to load again.
    return outcome.sounds;
}

std::expected<void, EngineError> EngineHandle::request_build(BuildRequest request) {
    std::lock_guard lock(state_->requests_mutex);
    // A sender already taken away and a failed send both mean that no builder will answer, so both
    // are reported as Stopped.
    if (!state_->requests || !state_->requests->send(std::move(request))) {
        return std::unexpected(EngineError{EngineError::Stopped{}});
    }
    return {};
}

const std::shared_ptr<EngineStatus>& EngineHandle::status() const noexcept {
    return state_->status;
}

std::uint64_t EngineHandle::collector_freed() const noexcept {
    return state_->collector->freed.load(std::memory_order_acquire);
}

}  // namespace qm::engine
