#pragma once

#include <expected>
#include <string>
#include <string_view>

namespace qm::domain {

// Identifies one audio device across runs: the audio host's name (for instance "WASAPI"), the
// platform's endpoint identifier and the device's friendly name.
struct DeviceKey {
    std::string host;
    std::string id;
    std::string name;

    friend bool operator==(const DeviceKey&, const DeviceKey&) = default;
};

// The word a device choice holds for "the system's default device".
inline constexpr std::string_view default_device_word = "default";

// The stored form of a key: a compact JSON array of the three strings, ["host","id","name"],
// with only the escapes JSON requires. Device lists and the settings file compare these texts
// byte for byte.
//
//     device_key_to_setting({"ALSA", "hw:1", "USB Mic"});  // ["ALSA","hw:1","USB Mic"]
std::string device_key_to_setting(const DeviceKey& key);

// Reads any JSON array of exactly three strings (JSON white space and escapes allowed).
// The error's text is for diagnostics only.
std::expected<DeviceKey, std::string> device_key_from_setting(std::string_view text);

}  // namespace qm::domain
