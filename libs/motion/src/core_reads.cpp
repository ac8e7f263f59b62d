/*
 * Answers questions about the core's state for the motion code, without changing that state. The
 * LIVE tag text builds on the time left of a viewers' pick, which passes through a rounding step
 * that saturates instead of overflowing. The device notices come out in a fixed order, followed by
 * the failed effects sorted by position. The record lookup hands out a pointer into the core's own
 * library, so its result must not be used after that library changes.
 */
#include "core_reads.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include <quillmarsh/desktop-core/settings_messages.hpp>

namespace qm::motion::detail {

namespace {

// The asynchronous worker's run state that means it failed.
constexpr std::uint8_t kWorkerFailed = 4;
constexpr const char* kLiveText = "LIVE";

bool is_missing(const core::CoreState& core, domain::DeviceRole role) {
    return std::ranges::find(core.missing_device_roles, role) != core.missing_device_roles.end();
}

// Half away from zero (std::round), NaN as 0, pinned at the 64-bit bounds.
std::int64_t rounded_ms(double value) {
    // Rounding a NaN gives a NaN, so one check after the rounding is enough.
    const double rounded = std::round(value);
    if (std::isnan(rounded)) {
        return 0;
    }
    // 2^63 is the first double past the largest i64.
    constexpr double kLimit = 9223372036854775808.0;
    // Both bounds are tested before the cast, because casting a double that does not fit is
    // undefined. The limit itself is already one too large, hence the >=.
    if (rounded >= kLimit) {
        return std::numeric_limits<std::int64_t>::max();
    }
    // -2^63 is exactly the smallest i64 and may be cast, so only values below it are pinned.
    if (rounded < -kLimit) {
        return std::numeric_limits<std::int64_t>::min();
    }
    return static_cast<std::int64_t>(rounded);
}

// A viewers' pick of this effect plays (it is selected too): its end is timed.
bool playing_for_a_pick(const core::CoreState& core, std::string_view id) {
    return core.playback.chat_pick && core.playback.chat_pick->effect == id;
}

}  // namespace

std::optional<std::string> playing_effect(const core::CoreState& core) {
    return core.playback.selected;
}

std::int64_t pick_time_left_ms(const core::CoreState& core, std::string_view id) {
    const auto pair = core.countdowns.by_effect.find(id);
    if (pair == core.countdowns.by_effect.end()) {
        return 0;
    }
    const domain::Countdown& playing = pair->second.first;
    // std::clamp keeps a NaN progress, which rounded_ms turns into 0.
    const double progress = std::clamp(static_cast<double>(playing.progress), 0.0, 1.0);
    // A duration of 2000 at progress 0.25 leaves 1500. A negative duration gives a negative
    // result, which live_tag_text raises to 0.
    return rounded_ms((1.0 - progress) * static_cast<double>(playing.duration_ms));
}

std::optional<std::string> live_tag_text(const core::CoreState& core, std::string_view id) {
    if (!core.playback.selected || *core.playback.selected != id) {
        return std::nullopt;
    }
    if (!playing_for_a_pick(core, id)) {
        return std::string(kLiveText);
    }
    const std::int64_t left_ms = std::max<std::int64_t>(pick_time_left_ms(core, id), 0);
    // Rounded up to whole seconds, pinned at the largest value rather than wrapping.
    constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
    // 1500 ms becomes 2499 / 1000 = 2 seconds, while exactly 65000 ms stays 65. Adding 999 near
    // the top of the range would overflow, so such values take kMax instead.
    const std::int64_t seconds = (left_ms > kMax - 999 ? kMax : left_ms + 999) / 1000;
    const std::int64_t within_minute = seconds % 60;
    std::string text = std::string(kLiveText) + ' ' + std::to_string(seconds / 60) + ':';
    // left_ms is not negative here, so within_minute lies in 0..59 and each half is one digit: 65
    // seconds read 1:05.
    text += static_cast<char>('0' + within_minute / 10);
    text += static_cast<char>('0' + within_minute % 10);
    return text;
}

std::vector<DeviceNotice> effects_with_lane_problems(const core::CoreState& core) {
    std::vector<DeviceNotice> notices;
    if (core.main_output_lost) {
        notices.emplace_back(device_notice::MainOutputLost{});
    }
    if (is_missing(core, domain::DeviceRole::Main)) {
        notices.emplace_back(device_notice::MainOutputMissing{});
    }
    if (is_missing(core, domain::DeviceRole::Input)) {
        notices.emplace_back(device_notice::MicrophoneMissing{});
    }
    if (core.preview_output_lost) {
        notices.emplace_back(device_notice::PreviewOutputLost{});
    }
    if (core.no_mic_signal) {
        notices.emplace_back(device_notice::NoMicSignal{.link = core::mic_privacy_settings_url});
    }
    if (!core.library) {
        return notices;
    }
    // Pointers are sorted rather than records, which leaves the const library in its own order.
    std::vector<const api::VoiceEffectDto*> ordered;
    ordered.reserve(core.library->size());
    for (const api::VoiceEffectDto& record : *core.library) {
        ordered.push_back(&record);
    }
    std::ranges::stable_sort(ordered, std::less<>{},
                             [](const api::VoiceEffectDto* r) { return r->position; });
    for (const api::VoiceEffectDto* record : ordered) {
        const auto lane = core.lanes.find(record->id);
        if (lane == core.lanes.end()) {
            continue;
        }
        // A worker can report failure while the lane's own state does not. Both are joined into
        // one condition, so an effect with both failures still gets a single notice.
        const bool worker_failed =
            lane->second.worker && lane->second.worker->run_state == kWorkerFailed;
        if (lane->second.state == core::LaneState::Failed || worker_failed) {
            notices.emplace_back(device_notice::EffectFailed{.effect_id = record->id});
        }
    }
    return notices;
}

bool extension_install_failed(const core::CoreState& core) {
    return core.extension_activation_failure.has_value();
}

const api::VoiceEffectDto* find_record(const core::CoreState& core, std::string_view id) {
    if (!core.library) {
        return nullptr;
    }
    const auto found = std::ranges::find(*core.library, id, &api::VoiceEffectDto::id);
    return found == core.library->end() ? nullptr : &*found;
}

}  // namespace qm::motion::detail
