#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include <quillmarsh/domain/device_key.hpp>

namespace qm::audio {

// The device configuration the audio host is asked to open. A missing key means the system
// default for that role; a missing input channel means the mean of all microphone channels.
struct HostRequest {
    std::optional<std::uint16_t> input_channel = std::nullopt;
    std::optional<domain::DeviceKey> input = std::nullopt;
    std::optional<domain::DeviceKey> main_output = std::nullopt;
    std::optional<domain::DeviceKey> preview_output = std::nullopt;

    bool operator==(const HostRequest&) const = default;
};

// The request for three stored device choices, each the word "default" or a key in its stored
// form (domain::device_key_to_setting). A text that is neither the exact word nor a valid key
// means the system default as well.
//
//     device_choices_from_settings(std::nullopt, "default", R"(["ALSA","hw:1,0","USB"])", "x");
//     // {.main_output = DeviceKey{"ALSA", "hw:1,0", "USB"}}
HostRequest device_choices_from_settings(std::optional<std::uint16_t> input_channel,
                                         std::string_view input, std::string_view main_output,
                                         std::string_view preview_output);

}  // namespace qm::audio
