#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include <quillmarsh/base/variant_index.hpp>
#include <quillmarsh/domain/device_role.hpp>
#include <quillmarsh/domain/settings.hpp>
#include <quillmarsh/json/json_value.hpp>

// The application's audio commands: what the application core asks of the audio side, applied
// at once by the engine port. An entry id is the id of an effect of the streamer's library (the
// key of the core's lane map), not the effect's type. The kind numbers (the variant's index) are
// fixed.
//
//     AudioCommand c = audio_cmd::Activate{.token = 7, .effect = "fx-1", .duration_ms = 12'000};
namespace qm::domain {

namespace audio_cmd {

struct SetMuted {
    bool muted = false;
    friend bool operator==(const SetMuted&, const SetMuted&) = default;
};

struct SetInputGainDb {
    float db = 0.0f;
    friend bool operator==(const SetInputGainDb&, const SetInputGainDb&) = default;
};

struct SetInputChannel {
    InputChannel channel;
    friend bool operator==(const SetInputChannel&, const SetInputChannel&) = default;
};

// One role's device choice in its settings form: the word "default" or a device key's text.
struct SelectDevice {
    DeviceRole role = DeviceRole::Input;
    std::string choice;
    friend bool operator==(const SelectDevice&, const SelectDevice&) = default;
};

// The whole device configuration, sent once at start-up; from then on the two commands above
// reopen the streams.
struct ConfigureDevices {
    InputChannel input_channel;
    std::string input;
    std::string main_output;
    std::string preview_output;
    friend bool operator==(const ConfigureDevices&, const ConfigureDevices&) = default;
};

// Builds (or rebuilds) the lane of an entry from its effect type id and parameter object.
struct SetLane {
    std::string effect;
    std::string kind;
    JsonValue params;
    friend bool operator==(const SetLane&, const SetLane&) = default;
};

struct RemoveLane {
    std::string effect;
    friend bool operator==(const RemoveLane&, const RemoveLane&) = default;
};

// One parameter of an entry's lane, by its index in the effect type's parameter list.
struct SetParam {
    std::string effect;
    std::uint16_t index = 0;
    float value = 0.0f;
    friend bool operator==(const SetParam&, const SetParam&) = default;
};

// Makes the entry's lane (none: the dry voice) the active lane under `token`; with a duration
// the engine clears it again that far ahead if it still carries the token.
struct Activate {
    std::uint64_t token = 0;
    std::optional<std::string> effect;
    std::optional<std::uint64_t> duration_ms;
    friend bool operator==(const Activate&, const Activate&) = default;
};

// Clears the active lane at once if it carries `token`.
struct Stop {
    std::uint64_t token = 0;
    friend bool operator==(const Stop&, const Stop&) = default;
};

// The same, `delay_ms` ahead on the engine's clock.
struct StopAfter {
    std::uint64_t token = 0;
    std::uint64_t delay_ms = 0;
    friend bool operator==(const StopAfter&, const StopAfter&) = default;
};

// The lane heard on the preview output; none for no lane.
struct SetPreview {
    std::optional<std::string> effect;
    friend bool operator==(const SetPreview&, const SetPreview&) = default;
};

// One of the two activation sounds (0 or 1) on the preview output.
struct PlaySound {
    std::uint8_t sound = 0;
    float volume = 0.0f;
    friend bool operator==(const PlaySound&, const PlaySound&) = default;
};

// The activation-sound test: sound 0 at once, sound 1 1,800 ms later.
struct PlayActivationSound {
    float volume = 0.0f;
    friend bool operator==(const PlayActivationSound&, const PlayActivationSound&) = default;
};

}  // namespace audio_cmd

using AudioCommand =
    std::variant<audio_cmd::SetMuted, audio_cmd::SetInputGainDb, audio_cmd::SetInputChannel,
                 audio_cmd::SelectDevice, audio_cmd::ConfigureDevices, audio_cmd::SetLane,
                 audio_cmd::RemoveLane, audio_cmd::SetParam, audio_cmd::Activate, audio_cmd::Stop,
                 audio_cmd::StopAfter, audio_cmd::SetPreview, audio_cmd::PlaySound,
                 audio_cmd::PlayActivationSound>;

static_assert(std::variant_size_v<AudioCommand> == 14);
static_assert(variant_index_v<audio_cmd::ConfigureDevices, AudioCommand> == 4);
static_assert(variant_index_v<audio_cmd::Activate, AudioCommand> == 8);
static_assert(variant_index_v<audio_cmd::PlayActivationSound, AudioCommand> == 13);

}  // namespace qm::domain
