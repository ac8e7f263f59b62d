#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include <quillmarsh/audio-io/device_key.hpp>

namespace qm::audio {

// The device configuration the audio host is asked to open. A missing key means the system
// default for that role; a missing input channel means the mean of all microphone channels.
struct HostRequest {
    std::optional<std::uint16_t> input_channel = std::nullopt;
    std::optional<DeviceKey> input = std::nullopt;
    std::optional<DeviceKey> main_output = std::nullopt;
    std::optional<DeviceKey> preview_output = std::nullopt;

    bool operator==(const HostRequest&) const = default;
};

// The stored text of a device choice is either the word "default" or a key written as a JSON
// array of its three texts: ["host","id","name"].
//
//     device_key_to_setting({"ALSA", "hw:1,0", "USB Mic"});  // ["ALSA","hw:1,0","USB Mic"]
//     device_key_from_setting(" [ \"a\", \"b\", \"c\" ] ");  // DeviceKey{"a", "b", "c"}
inline constexpr std::string_view kDefaultDeviceSetting = "default";

std::string device_key_to_setting(const DeviceKey& key);

// Any JSON text holding an array of exactly three strings; the error text is informative only.
std::expected<DeviceKey, std::string> device_key_from_setting(std::string_view text);

// The request for three stored choices. A text that is neither the exact word "default" nor a
// valid key means the system default as well.
HostRequest device_choices_from_settings(std::optional<std::uint16_t> input_channel,
                                         std::string_view input, std::string_view main_output,
                                         std::string_view preview_output);

}  // namespace qm::audio
