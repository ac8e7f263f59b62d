#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include <quillmarsh/domain/device_role.hpp>

namespace qm::domain {

struct RawSettings;
struct RawAudio;
struct RawStreaming;

// The window's colour theme. The words are the settings file's spelling (case-sensitive).
enum class Theme : std::uint8_t { System, Light, Dark };
std::string_view theme_word(Theme theme) noexcept;
std::optional<Theme> theme_from_word(std::string_view word) noexcept;

// State of the OBS set-up guide: unanswered, OBS set up, or the guide put off.
enum class StreamSetup : std::uint8_t { None, Done, Dismissed };
std::string_view stream_setup_word(StreamSetup setup) noexcept;
std::optional<StreamSetup> stream_setup_from_word(std::string_view word) noexcept;

// Which microphone channel feeds the engine: the mean of all channels (Mix) or one channel,
// counted from 0.
//
//     InputChannel c = InputChannel::channel(1);
//     c.index();  // 1; InputChannel::mix().index() is empty
class InputChannel {
  public:
    constexpr InputChannel() noexcept = default;
    static constexpr InputChannel mix() noexcept { return {}; }
    static constexpr InputChannel channel(std::uint16_t index) noexcept {
        InputChannel c;
        c.index_ = index;
        return c;
    }

    constexpr bool is_mix() const noexcept { return !index_.has_value(); }
    // The channel's index; empty for Mix.
    constexpr std::optional<std::uint16_t> index() const noexcept { return index_; }

    friend constexpr bool operator==(const InputChannel&, const InputChannel&) = default;

  private:
    std::optional<std::uint16_t> index_;
};

// The measured voice of one account.
struct VoiceProfile {
    static constexpr float min_median_hz = 50.0f;
    static constexpr float max_median_hz = 1000.0f;

    float median_f0_hz = 0.0f;

    // Finite and within min_median_hz … max_median_hz, both ends included.
    bool is_usable() const noexcept;

    friend bool operator==(const VoiceProfile&, const VoiceProfile&) = default;
};

// Device choices and levels. A device text is the word "default" (the system's default device)
// or a device key in its stored form (see device_key.hpp). A default-constructed value holds the
// defaults.
struct AudioSettings {
    static constexpr float default_activation_sound_volume = 0.75f;
    static constexpr float default_input_gain_db = 0.0f;
    static constexpr float min_input_gain_db = -12.0f;
    static constexpr float max_input_gain_db = 24.0f;

    std::string input_device = "default";
    std::string main_output_device = "default";
    std::string preview_output_device = "default";
    float activation_sound_volume = default_activation_sound_volume;  // linear, 0 … 1
    InputChannel input_channel = InputChannel::mix();
    float input_gain_db = default_input_gain_db;  // min_input_gain_db … max_input_gain_db

    // Each field the file supplied, the default for every other one.
    static AudioSettings from_raw(const RawAudio& raw);

    // The stored form of a volume or a gain: not finite gives the default, anything else is
    // raised to the lower bound, then lowered to the upper one.
    static float sanitized_volume(float volume) noexcept;
    static float sanitized_gain_db(float gain_db) noexcept;

    // The device choice of a role.
    std::string& device(DeviceRole role) noexcept;
    const std::string& device(DeviceRole role) const noexcept;

    friend bool operator==(const AudioSettings&, const AudioSettings&) = default;
};

// The OBS WebSocket address and the set-up guide's state. Defaults when default-constructed.
struct StreamingSettings {
    std::string obs_host = "localhost";
    std::uint16_t obs_port = 4455;  // 0 is not a valid port
    StreamSetup setup = StreamSetup::None;

    static StreamingSettings from_raw(const RawStreaming& raw);

    friend bool operator==(const StreamingSettings&, const StreamingSettings&) = default;
};

// Voice profiles keyed by the account's subject identifier, in byte order of the keys.
using VoiceProfiles = std::map<std::string, VoiceProfile, std::less<>>;

// The streamer's settings as the core holds them and the settings file keeps them. A
// default-constructed value holds the defaults.
//
//     Settings s = Settings::from_raw(raw);   // defaults filled in, then sanitized
//     Settings t = std::move(edited).sanitized();
struct Settings {
    static constexpr std::uint32_t current_schema_version = 1;

    std::uint32_t schema_version = current_schema_version;
    Theme theme = Theme::System;
    bool reduce_motion = false;
    AudioSettings audio;
    StreamingSettings streaming;
    VoiceProfiles voice_profiles;

    // Every field that the file form left absent or unusable takes its default; of the voice
    // profiles only those read as a number are taken. The result is sanitized. Never fails.
    static Settings from_raw(const RawSettings& raw);

    // The normalised copy: blank device texts become "default" (others stay untrimmed), the
    // volume and gain are made finite and clamped, the host is trimmed (blank: "localhost"), port
    // 0 becomes 4455, voice profiles outside 50 … 1000 Hz go, and the schema version becomes 1.
    Settings sanitized() const&;
    Settings sanitized() &&;

    friend bool operator==(const Settings&, const Settings&) = default;
};

}  // namespace qm::domain
