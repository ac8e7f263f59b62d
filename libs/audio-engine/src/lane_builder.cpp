#include <algorithm>
#include <chrono>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

#include "background_threads.hpp"

namespace qm::engine {
namespace {

using SteadyClock = std::chrono::steady_clock;
constexpr auto kRetryFor = std::chrono::seconds(1);
constexpr auto kRetrySleep = std::chrono::milliseconds(1);

// The locks of one install attempt, in the shared lock order. Holding both makes the staleness
// check and the push one step for the application threads (a removal cannot slip between
// them) and for Engine::reconfigure (a format change cannot either).
struct LaneLocks {
    explicit LaneLocks(EngineShared& shared)
        : specs(shared.lane_specs_mutex), clock(shared.clock->lock()) {}
    std::unique_lock<std::mutex> specs;
    EngineClock::Locked clock;
};

// The lane's entry when the request is still the newest one for its lane and the format it was
// built for is still the engine's; null when the build is stale.
const LaneSpecEntry* current_entry(EngineShared& shared, LaneLocks& locks,
                                   const BuildRequest& request,
                                   const audio::ProcessConfig& built_for) {
    const auto entry = shared.lane_specs.find(request.lane);
    if (entry == shared.lane_specs.end() || entry->second.generation != request.generation) {
        return nullptr;
    }
    // Compared field by field as the format says, so a NaN rate never matches.
    return locks.clock.config() == built_for ? &entry->second : nullptr;
}

enum class Pushed { Yes, NoLongerWanted, RingStayedFull };

// Runs `attempt` under the lane locks until it pushes, finds its command no longer wanted, or
// a full ring has refused it for a second. `attempt` answers nothing when the command is no
// longer wanted, else whether it was pushed. No lock is held between attempts, so neither the
// handle's calls nor a reconfiguration wait for the retries, and every retry checks afresh.
template <class Attempt>
Pushed push_with_retry(EngineShared& shared, Attempt&& attempt) {
    const auto deadline = std::min(SteadyClock::now() + kRetryFor, shared.stop_deadline());
    for (;;) {
        std::optional<bool> pushed;
        {
            LaneLocks locks(shared);
            pushed = attempt(locks);
        }
        if (!pushed) {
            return Pushed::NoLongerWanted;
        }
        if (*pushed) {
            return Pushed::Yes;
        }
        if (SteadyClock::now() >= deadline) {
            return Pushed::RingStayedFull;
        }
        std::this_thread::sleep_for(kRetrySleep);
    }
}

BuildResult queue_full(LaneId lane) {
    return {BuildResult::Failed{lane, EngineError{EngineError::QueueFull{}}}};
}

// Pushes the live values of settings that update_lane stored while the build was in flight.
// It stops early, successfully, when the lane moved on again: a newer update pushed its own
// values after the chain, or a rebuild, removal or format change made this chain history.
std::optional<BuildResult> replay_params(EngineShared& shared, const BuildRequest& request,
                                         const audio::ProcessConfig& built_for,
                                         const JsonValue& settings,
                                         const effects::ParamValues& values) {
    for (const effects::ParamValue& value : values) {
        EngineCommand command = SetParam{request.lane, value.value, value.index, 0};
        const Pushed pushed = push_with_retry(shared, [&](LaneLocks& locks) -> std::optional<bool> {
            const LaneSpecEntry* entry = current_entry(shared, locks, request, built_for);
            if (!entry || entry->spec.settings != settings) {
                return std::nullopt;
            }
            return shared.commands.try_send(command);
        });
        if (pushed == Pushed::NoLongerWanted) {
            return std::nullopt;
        }
        if (pushed == Pushed::RingStayedFull) {
            return queue_full(request.lane);  // the chain stays installed
        }
    }
    return std::nullopt;
}

// Whether the request is still the newest one for its lane.
bool still_wanted(EngineShared& shared, const BuildRequest& request) {
    std::lock_guard lock(shared.lane_specs_mutex);
    const auto entry = shared.lane_specs.find(request.lane);
    return entry != shared.lane_specs.end() && entry->second.generation == request.generation;
}

// Builds one request; the answer, or nothing when the build turned out stale. Whatever is not
// installed is destroyed here, on the builder thread, after every lock is released. A request
// already overtaken, or one still queued when a shutdown's time is up, is not even built.
std::optional<BuildResult> build(EngineShared& shared, const BuildRequest& request) {
    if (SteadyClock::now() >= shared.stop_deadline() || !still_wanted(shared, request)) {
        return std::nullopt;
    }
    const audio::ProcessConfig built_for = shared.clock->config();
    auto created = shared.registry->create(request.spec.effect, request.spec.settings, built_for);

    if (!created) {
        bool current = false;
        {
            LaneLocks locks(shared);
            current = current_entry(shared, locks, request, built_for) != nullptr;
            if (current) {
                std::lock_guard statuses(shared.lane_statuses_mutex);
                shared.lane_statuses.erase(request.lane);
            }
        }
        if (!current) {
            return std::nullopt;
        }
        // The engine is not told: a chain it already runs for the lane keeps running.
        return BuildResult{
            BuildResult::Failed{request.lane, EngineError{EngineError::Create{created.error()}}}};
    }

    auto chain = std::make_unique<audio::EffectChain>();
    chain->push_back(std::move(created->effect));
    const std::uint32_t latency = chain->latency();
    const std::vector<audio::StatusHandle> statuses = chain->status_handles();
    EngineCommand install = InstallLane{std::move(chain), request.lane};

    std::optional<JsonValue> newer_settings;
    effects::ParamValues replay;
    const Pushed installed = push_with_retry(shared, [&](LaneLocks& locks) -> std::optional<bool> {
        const LaneSpecEntry* entry = current_entry(shared, locks, request, built_for);
        if (!entry) {
            return std::nullopt;
        }
        {
            std::lock_guard lock(shared.lane_statuses_mutex);
            shared.lane_statuses[request.lane] = statuses;
        }
        if (!shared.commands.try_send(install)) {
            return false;
        }
        shared.installed_kinds[request.lane] = request.spec.effect;
        if (entry->spec.settings != request.spec.settings &&
            entry->spec.effect == request.spec.effect) {
            newer_settings = entry->spec.settings;
            replay = shared.registry->param_values(entry->spec.effect, entry->spec.settings)
                         .value_or(effects::ParamValues{});
        }
        return true;
    });
    if (installed == Pushed::NoLongerWanted) {
        return std::nullopt;
    }
    if (installed == Pushed::RingStayedFull) {
        return queue_full(request.lane);
    }
    if (newer_settings) {
        if (auto failed = replay_params(shared, request, built_for, *newer_settings, replay)) {
            return failed;
        }
    }
    return BuildResult{BuildResult::Built{request.lane, latency, std::move(created->unknown_kind)}};
}

}  // namespace

void lane_builder_loop(Receiver<BuildRequest> requests, std::shared_ptr<EngineShared> shared,
                       Sender<BuildResult> results) {
    while (auto request = requests.recv()) {
        if (auto result = build(*shared, *request)) {
            // Sent with no lock held; nobody left to read it is no error.
            (void)results.send(std::move(*result));
        }
    }
}

}  // namespace qm::engine
