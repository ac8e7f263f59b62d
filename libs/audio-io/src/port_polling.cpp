// The engine port's poll: what the audio side has to tell the application, gathered in one call
// and turned from lane ids and stream roles into library entries.
#include <bit>
#include <chrono>
#include <cmath>
#include <limits>
#include <utility>

#include "audio_host_port.hpp"
#include "host_log.hpp"

namespace qm::audio {

namespace {

namespace report = domain::lane_report;
namespace device = domain::device_event;
using domain::EngineReport;
using engine::EngineEventKind;

// The text the application shows for a lane the engine muted.
constexpr std::string_view kInvalidAudio = "the effect produced invalid audio and was muted";

// Gives a copy of the entry id, so callers can move it into a report without disturbing the book's
// own string.
std::optional<std::string> entry_of(const LaneBook& book, engine::LaneId lane) {
    const std::string* effect = book.effect_of(lane);
    return effect ? std::optional<std::string>(*effect) : std::nullopt;
}

// A lane id carried in a 64-bit event field; none for a value no lane can have.
std::optional<engine::LaneId> lane_in(std::uint64_t value) {
    // Without this check the cast would wrap: 4294967296 would become lane 0, which is a real
    // lane.
    if (value > std::numeric_limits<std::uint32_t>::max()) {
        return std::nullopt;
    }
    return engine::LaneId{static_cast<std::uint32_t>(value)};
}

}  // namespace

// Translates one event by its kind, or gives none when there is nothing to tell. The event's
// fields change meaning with the kind: a started lane has its id in word and its token in second,
// while a missing lane has its id in second and its token in first.
std::optional<EngineReport> engine_event_message(const engine::EngineEvent& event,
                                                 const LaneBook& book) {
    switch (event.kind) {
        case EngineEventKind::ActiveLaneCleared:
            return report::ActiveLaneChanged{.effect = std::nullopt, .token = event.second};
        case EngineEventKind::ActiveLaneStarted:
            if (auto effect = entry_of(book, engine::LaneId{event.word})) {
                return report::ActiveLaneChanged{.effect = std::move(effect),
                                                 .token = event.second};
            }
            // The book no longer knows the lane, for instance because its entry was forgotten
            // while the event waited, so there is no entry to name.
            return std::nullopt;
        case EngineEventKind::ActiveLaneMissing:
            if (auto lane = lane_in(event.second)) {
                if (auto effect = entry_of(book, *lane)) {
                    return report::LaneMissing{.effect = std::move(*effect), .token = event.first};
                }
            }
            return std::nullopt;
        case EngineEventKind::DeviceNotice:
            // Checked before the cast, so that a number beyond Preview never becomes a role. A
            // role numbered after Preview would need this bound moved.
            if (event.word <= static_cast<std::uint32_t>(DeviceRole::Preview)) {
                return device::StreamLost{.role = static_cast<DeviceRole>(event.word)};
            }
            return std::nullopt;
        case EngineEventKind::LaneFailed:
            if (auto effect = entry_of(book, engine::LaneId{event.word})) {
                return domain::LaneFailed{.effect = std::move(*effect),
                                          .error = std::string(kInvalidAudio)};
            }
            return std::nullopt;
        // Taken off the queue without a report. They are named rather than left to a default, so a
        // compiler that checks switches can point out a kind not handled here.
        case EngineEventKind::SoundFinished:
        case EngineEventKind::Xrun:
        case EngineEventKind::ScheduleFull:
        case EngineEventKind::LaneStatusChanged:
            return std::nullopt;
    }
    return std::nullopt;
}

// A result whose lane has left the book gives none, whether the build succeeded or failed. An
// unknown effect kind still counts as built, and the note carries the explanation.
std::optional<EngineReport> build_result_message(const engine::BuildResult& result,
                                                 const LaneBook& book) {
    auto effect = entry_of(book, result.lane());
    if (!effect) {
        return std::nullopt;
    }
    if (const auto* built = std::get_if<engine::BuildResult::Built>(&result.kind)) {
        std::optional<std::string> note;
        if (built->unknown_kind) {
            note = "unknown effect kind `" + *built->unknown_kind +
                   "`: the lane passes the dry signal";
        }
        return domain::LaneBuilt{.effect = std::move(*effect),
                                 .note = std::move(note),
                                 .latency_samples = built->latency};
    }
    // The variant must hold Failed here; std::get throws for any other alternative.
    const auto& failed = std::get<engine::BuildResult::Failed>(result.kind);
    return domain::LaneFailed{.effect = std::move(*effect), .error = failed.error.message()};
}

std::vector<EngineReport> AudioHostPort::poll_events() {
    std::vector<EngineReport> reports;
    // Held for the whole poll, so a command never runs between two of its steps.
    std::lock_guard lanes(lane_mutex_);
    AudioStatusCell& cell = *connection_.status;
    engine::EngineHandle& engine = *connection_.engine;

    if (auto lists = cell.take_device_lists()) {
        reports.emplace_back(device::DevicesListed{
            .lists = {.inputs = std::move(lists->first), .outputs = std::move(lists->second)}});
    }
    // Placed ahead of the engine events, so a reader going through the vector in order learns of
    // the restart first.
    if (cell.take_reconfigured()) {
        reports.emplace_back(report::EngineRestarted{});
    }
    // Drained before the lost-events check, so the present state read there comes after any older
    // lane changes still in the queue.
    while (auto event = engine.try_next_event()) {
        if (auto message = engine_event_message(*event, book_)) {
            reports.push_back(std::move(*message));
        }
    }
    if (auto running = cell.take_input_state()) {
        reports.emplace_back(device::InputStreamChanged{.running = *running});
    }
    if (auto running = cell.take_main_state()) {
        reports.emplace_back(device::MainOutputChanged{.running = *running});
    }
    if (auto roles = cell.take_missing()) {
        reports.emplace_back(device::MissingDevices{.roles = std::move(*roles)});
    }
    // Events were lost: the engine's present state stands in for them. The flag is exchanged, so
    // an event lost during this poll raises it again for the next.
    engine::EngineStatus& status = *engine.status();
    if (status.events_dropped_flag.exchange(0, std::memory_order_acq_rel) != 0) {
        // Read after the flag is cleared. Read before it, a change whose event was lost in between
        // would have its flag wiped while the old state was reported.
        const std::uint32_t active = status.active_lane.load(std::memory_order_relaxed);
        const std::uint64_t token = status.token.load(std::memory_order_relaxed);
        // The effect is empty both when no lane is active and when the book does not know the
        // active lane; the token is sent in either case.
        reports.emplace_back(
            report::EngineActiveLane{.effect = active == engine::EngineStatus::kNoLane
                                                   ? std::nullopt
                                                   : entry_of(book_, engine::LaneId{active}),
                                     .token = token});
    }
    poll_median_pitches(reports);
    poll_build_results(reports);
    return reports;
}

// Reports a lane's median pitch only when it differs from the last one sent. The caller already
// holds lane_mutex_, so code that needs both locks must take median_mutex_ second.
void AudioHostPort::poll_median_pitches(std::vector<EngineReport>& reports) {
    std::lock_guard lock(median_mutex_);
    // A lane set again gets a new id, so its first measurement is reported anew.
    std::erase_if(median_sent_,
                  [&](const auto& sent) { return book_.effect_of(sent.first) == nullptr; });
    for (const auto& [lane, effect] : book_.lanes()) {
        for (const StatusHandle& handle : connection_.engine->lane_status(lane)) {
            const float hz = handle.status->median_f0_hz();
            // NaN means this handle has no median yet, so the lane's next handle is tried.
            if (std::isnan(hz)) {
                continue;
            }
            // Compared as bits, so the test is for exact equality: 220 Hz polled twice is reported
            // once, and a later 220.5 Hz is reported again.
            const auto bits = std::bit_cast<std::uint32_t>(hz);
            // For a lane not seen before this stores the bits already, so only the first flag
            // tells that a report is due.
            auto [sent, first] = median_sent_.try_emplace(lane, bits);
            if (first || sent->second != bits) {
                sent->second = bits;
                reports.emplace_back(report::SpeakerMedian{.effect = effect, .median_hz = hz});
            }
            // One handle speaks for the lane. If two handles at 200 and 210 Hz both got through,
            // each would overwrite the other's stored value and both would be reported at every
            // poll.
            break;
        }
    }
}

// Takes the results that are ready and stops at the first empty answer; the zero timeout keeps the
// poll from waiting for a build while it holds lane_mutex_.
void AudioHostPort::poll_build_results(std::vector<EngineReport>& reports) {
    while (auto result = connection_.engine->recv_build_result(std::chrono::nanoseconds::zero())) {
        // Failures are logged even when the lane has left the book, where build_result_message
        // gives no report; the line then has only the error field.
        if (const auto* failed = std::get_if<engine::BuildResult::Failed>(&result->kind)) {
            std::vector<std::pair<std::string, std::string>> fields;
            if (const std::string* effect = book_.effect_of(failed->lane)) {
                fields.emplace_back("lane", *effect);
            }
            fields.emplace_back("error", failed->error.message());
            write_log(log_, HostLogLine::Level::Warn, "lane build failed", std::move(fields));
        }
        if (auto message = build_result_message(*result, book_)) {
            reports.push_back(std::move(*message));
        }
    }
}

}  // namespace qm::audio
