#include "core_reads.hpp"

#include <algorithm>

#include <quillmarsh/desktop-core/settings_messages.hpp>

namespace qm::motion::detail {

namespace {

// The asynchronous worker's run state that means it failed.
constexpr std::uint8_t kWorkerFailed = 4;

bool is_missing(const core::CoreState& core, domain::DeviceRole role) {
    return std::ranges::find(core.missing_device_roles, role) != core.missing_device_roles.end();
}

}  // namespace

std::optional<std::string> playing_effect(const core::CoreState& core) {
    return core.playback.selected;
}

std::optional<std::string> live_tag_text(const core::CoreState& core, std::string_view id) {
    if (!core.playback.selected || *core.playback.selected != id) {
        return std::nullopt;
    }
    return std::string("LIVE");
}

std::vector<EffectsNotice> effects_page_notices(const core::CoreState& core) {
    std::vector<EffectsNotice> notices;
    if (core.main_output_lost) {
        notices.emplace_back(effects_notice::MainOutputLost{});
    }
    if (is_missing(core, domain::DeviceRole::Main)) {
        notices.emplace_back(effects_notice::MainOutputMissing{});
    }
    if (is_missing(core, domain::DeviceRole::Input)) {
        notices.emplace_back(effects_notice::MicrophoneMissing{});
    }
    if (core.preview_output_lost) {
        notices.emplace_back(effects_notice::PreviewOutputLost{});
    }
    if (core.no_mic_signal) {
        notices.emplace_back(
            effects_notice::NoMicrophoneSignal{.link = core::mic_privacy_settings_url});
    }
    if (!core.library) {
        return notices;
    }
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
        const bool worker_failed =
            lane->second.worker && lane->second.worker->run_state == kWorkerFailed;
        if (lane->second.state == core::LaneState::Failed || worker_failed) {
            notices.emplace_back(effects_notice::LaneFailed{.effect_id = record->id});
        }
    }
    return notices;
}

bool extension_install_failed(const core::CoreState&) {
    return false;
}

const api::VoiceEffectDto* find_record(const core::CoreState& core, std::string_view id) {
    if (!core.library) {
        return nullptr;
    }
    const auto found = std::ranges::find(*core.library, id, &api::VoiceEffectDto::id);
    return found == core.library->end() ? nullptr : &*found;
}

}  // namespace qm::motion::detail
