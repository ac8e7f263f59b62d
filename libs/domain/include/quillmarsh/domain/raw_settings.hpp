#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <variant>

#include <quillmarsh/domain/settings.hpp>

namespace qm::domain {

// One field of the settings file as read: absent (the key is missing), unusable (present but of
// the wrong kind or outside its domain) or a value. Absent and unusable both mean "take the
// default"; they are told apart for the reader's own tests and diagnostics.
//
//     RawField<bool> f = true;
//     f.value_or(false);  // true; RawField<bool>{} and RawField<bool>::unusable() give false
template <class T>
class RawField {
  public:
    RawField() = default;
    RawField(T value) : state_(std::move(value)) {}
    static RawField unusable() {
        RawField f;
        f.state_ = Unusable{};
        return f;
    }

    bool is_absent() const noexcept { return std::holds_alternative<Absent>(state_); }
    bool is_unusable() const noexcept { return std::holds_alternative<Unusable>(state_); }
    const T* value() const noexcept { return std::get_if<T>(&state_); }
    T value_or(T fallback) const {
        const T* v = value();
        return v != nullptr ? *v : std::move(fallback);
    }

    friend bool operator==(const RawField&, const RawField&) = default;

  private:
    struct Absent {
        friend bool operator==(Absent, Absent) = default;
    };
    struct Unusable {
        friend bool operator==(Unusable, Unusable) = default;
    };
    std::variant<Absent, Unusable, T> state_;
};

// The [audio] table as read.
struct RawAudio {
    RawField<std::string> input_device;
    RawField<std::string> main_output_device;
    RawField<std::string> preview_output_device;
    RawField<float> activation_sound_volume;
    RawField<InputChannel> input_channel;
    RawField<float> input_gain_db;
};

// The [streaming] table as read.
struct RawStreaming {
    RawField<StreamSetup> setup;
    RawField<std::string> obs_host;
    RawField<std::uint16_t> obs_port;
};

// The settings file as read, before defaults and limits. Each voice-profile entry is either a
// profile (its median read as a number) or unusable.
struct RawSettings {
    RawField<std::uint32_t> schema_version;
    RawField<Theme> theme;
    RawField<bool> reduce_motion;
    RawField<RawAudio> audio;
    RawField<RawStreaming> streaming;
    RawField<std::map<std::string, RawField<VoiceProfile>, std::less<>>> voice_profiles;
};

}  // namespace qm::domain
