/*
 * Keeps the state's picture of the audio devices in step with what the audio side reports and what
 * the user picks. Reports update the device lists, the input's running flag and the lost marks of
 * the two outputs, and produce no commands. Only a choice of device does: it goes through
 * choose_device, which may store the key, ask for a save and have the device opened. The last two
 * functions turn requests for a page into OpenUrl commands.
 */
#include <algorithm>

#include "update_steps.hpp"

namespace qm::core {
namespace {

bool holds(const std::vector<domain::DeviceRole>& roles, domain::DeviceRole role) {
    return std::find(roles.begin(), roles.end(), role) != roles.end();
}

// The lost mark of an output role; null for the input, which has none.
bool* lost_flag(CoreState& state, domain::DeviceRole role) noexcept {
    switch (role) {
        case domain::DeviceRole::Main:
            return &state.main_output_lost;
        case domain::DeviceRole::Preview:
            return &state.preview_output_lost;
        case domain::DeviceRole::Input:
            break;
    }
    return nullptr;
}

// Going through the byte conversion filters out enum values that name no role, before one is used
// to look up a setting.
bool known_role(domain::DeviceRole role) noexcept {
    return domain::device_role_from_byte(static_cast<std::uint8_t>(role)).has_value();
}

void choose_device(CoreState& state, domain::device_event::ChooseDevice event, Commands& commands) {
    if (!known_role(event.role)) {
        return;
    }
    bool* lost = lost_flag(state, event.role);
    // A reference into the settings: assigning to it below changes what gets saved.
    std::string& stored = state.settings.audio.device(event.role);
    if (event.key == stored) {
        // The same device: opened again only to bring back an output that was lost.
        if (lost != nullptr && std::exchange(*lost, false)) {
            push_audio(commands, domain::audio_cmd::SelectDevice{.role = event.role,
                                                                 .choice = std::move(event.key)});
        }
        return;
    }
    if (lost != nullptr) {
        *lost = false;
    }
    // The key is copied, as it is still needed for SelectDevice below. This has to come before
    // SaveSettings, which carries the settings as they are at that moment.
    stored = event.key;
    commands.push_back(cmd::SaveSettings{.settings = state.settings});
    push_audio(commands,
               domain::audio_cmd::SelectDevice{.role = event.role, .choice = std::move(event.key)});
}

}  // namespace

void on_device_event(CoreState& state, domain::DeviceEvent event, Commands& commands) {
    namespace ev = domain::device_event;
    using domain::DeviceRole;
    if (auto* listed = std::get_if<ev::DevicesListed>(&event)) {
        state.device_lists = std::move(listed->lists);
    } else if (const auto* lost = std::get_if<ev::StreamLost>(&event)) {
        switch (lost->role) {
            case DeviceRole::Input:
                state.input_active = false;
                // A stopped input starts the silence watch over, here as in the InputStreamChanged
                // case.
                reset_silence_watch(state);
                break;
            case DeviceRole::Main:
                state.main_output_lost = true;
                break;
            case DeviceRole::Preview:
                state.preview_output_lost = true;
                break;
        }
    } else if (auto* missing = std::get_if<ev::MissingDevices>(&event)) {
        const bool preview_missing = holds(missing->roles, DeviceRole::Preview);
        // The mark follows only a change in whether the preview is missing. If the user dismissed
        // the warning and the same list arrives again, it stays dismissed. The comparison needs
        // the old roles, so it comes before they are replaced.
        if (preview_missing != holds(state.missing_device_roles, DeviceRole::Preview)) {
            state.preview_output_lost = preview_missing;
        }
        state.missing_device_roles = std::move(missing->roles);
    } else if (auto* choose = std::get_if<ev::ChooseDevice>(&event)) {
        choose_device(state, std::move(*choose), commands);
    } else if (const auto* input = std::get_if<ev::InputStreamChanged>(&event)) {
        state.input_active = input->running;
        if (!input->running) {
            reset_silence_watch(state);
        }
    } else if (const auto* main = std::get_if<ev::MainOutputChanged>(&event)) {
        // Only a running output clears the mark; a stopped one does not set it, which is left to
        // StreamLost.
        if (main->running) {
            state.main_output_lost = false;
        }
    } else if (std::holds_alternative<ev::DismissPreviewWarning>(event)) {
        state.preview_output_lost = false;
    }
}

void on_open_mic_privacy_settings(const CoreState& state, Commands& commands) {
    // The request counts only while the missing microphone signal is noted in the state.
    if (state.no_mic_signal) {
        commands.push_back(cmd::OpenUrl{.url = std::string(mic_privacy_settings_url)});
    }
}

void on_open_help_link(HelpLink link, Commands& commands) {
    if (const auto url = help_link_url(link)) {
        commands.push_back(cmd::OpenUrl{.url = std::string(*url)});
    }
}

}  // namespace qm::core
