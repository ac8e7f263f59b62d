#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <variant>

#include <quillmarsh/domain/settings.hpp>

// What the settings page and the help page send, and the fixed links they open.
namespace qm::core {

namespace setting_change {

// A Theme outside the three is ignored where the message is handled.
struct Theme {
    domain::Theme theme = domain::Theme::System;
    friend bool operator==(const Theme&, const Theme&) = default;
};
struct ReduceMotion {
    bool enabled = false;
    friend bool operator==(const ReduceMotion&, const ReduceMotion&) = default;
};
struct InputChannel {
    domain::InputChannel channel;
    friend bool operator==(const InputChannel&, const InputChannel&) = default;
};
struct InputGainDb {
    float db = 0.0f;
    friend bool operator==(const InputGainDb&, const InputGainDb&) = default;
};
struct TestActivationSound {
    friend bool operator==(const TestActivationSound&, const TestActivationSound&) = default;
};
struct ActivationSoundVolume {
    float volume = 0.0f;
    friend bool operator==(const ActivationSoundVolume&, const ActivationSoundVolume&) = default;
};

}  // namespace setting_change

using SettingChange =
    std::variant<setting_change::Theme, setting_change::ReduceMotion, setting_change::InputChannel,
                 setting_change::InputGainDb, setting_change::TestActivationSound,
                 setting_change::ActivationSoundVolume>;

// The help page's links, by the byte of the message that opens one.
enum class HelpLink : std::uint8_t {
    Discord = 0,
    ObsAppAudioGuide = 1,
    BlackHole = 2,
    VbCable = 3,
    ObsMacosGuide = 4,
};

// The web address of a help link; none for a value outside the five.
std::optional<std::string_view> help_link_url(HelpLink link) noexcept;

// The system-settings link to the microphone page of the privacy settings (the scheme the link
// policy admits besides web links).
inline constexpr std::string_view mic_privacy_settings_url =
    "x-apple.systempreferences:com.apple.preference.security?Privacy_Microphone";

}  // namespace qm::core
