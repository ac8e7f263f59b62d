#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <quillmarsh/desktop-core/core_state.hpp>

#include "main_window/view_parts.hpp"

// The settings page: account, Twitch extension, updates, the four audio sections, the chat
// notification and the appearance, one card under the other. Pure views of the core's state and
// the shell's view data; every control only publishes a message.
//
//     El page = settings_page(core, data);   // the page content of Page::Settings
namespace qm::screens::detail {

El settings_page(const core::CoreState& core, const ViewData& data);

// The audio sections, in the page's order.
El microphone_section(const core::CoreState& core, const LatencyInfo& latency);
El main_output_section(const core::CoreState& core, const LatencyInfo& latency);
El preview_output_section(const core::CoreState& core);
El activation_sound_section(const core::CoreState& core);

// "23 ms": the streams' latency plus the lane latency of the effect that plays now; "Not
// running" while no stream is open.
std::string output_latency_text(const core::CoreState& core, const LatencyInfo& latency);

// The page's pick list, 240 px wide: option i shows labels[i] and publishes messages[i];
// `selected` is highlighted and shown on the face.
El settings_pick_list(std::vector<std::string> labels, std::optional<std::size_t> selected,
                      std::vector<Msg> messages, std::string a11y_label);

// One choice of a device picker: the settings key it stands for and the text shown.
struct DeviceOption {
    std::string key;
    std::string label;
    friend bool operator==(const DeviceOption&, const DeviceOption&) = default;
};

// "System default", then the listed devices as they come (duplicates kept), then the stored
// key as "Unavailable device" when no option so far has it. Keys compare byte for byte.
std::vector<DeviceOption> device_options(const std::vector<domain::AudioDeviceEntry>* devices,
                                         std::string_view current);
// The first option whose key is `current`.
std::optional<std::size_t> selected_device_option(const std::vector<DeviceOption>& options,
                                                  std::string_view current);

// The pick list of one device role; every option publishes the choice of its key for `role`.
El device_picker(const std::vector<domain::AudioDeviceEntry>* devices, std::string_view current,
                 domain::DeviceRole role, std::string label);

// "Mix (all channels)", then the device's channels and a stored one it no longer has.
El input_channel_picker(const core::CoreState& core, const LatencyInfo& latency);

// "Mix (all channels)", "Channel 1", …
std::string input_channel_label(domain::InputChannel channel);

// "Twitch Partner", "Twitch Affiliate", else "Non Affiliate / Partner".
std::string_view broadcaster_type_text(std::string_view broadcaster_type);

// The account card's first line: the display name, "Loading profile…" or "Profile not loaded".
std::string profile_line(const core::CoreState& core);

// "n/140 character(s)", n counted in Unicode scalar values.
std::string chat_counter_text(std::string_view editor_text);

// The core's chat message with its placeholders filled with the sample values.
std::string chat_preview_text(const core::CoreState& core);

}  // namespace qm::screens::detail
