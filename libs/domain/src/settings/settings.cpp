/*
 * Turns raw settings, in which any member may be absent, into complete and valid ones. The
 * from_raw functions only fill gaps with defaults; Settings::from_raw then ends in sanitized(),
 * which repairs values that are present but unusable, such as blank names, numbers out of range
 * and a zero port. Settings changed later need sanitized() again, since the fields themselves
 * check nothing. The word functions translate the theme and setup enums to and from their text.
 */
#include <algorithm>
#include <array>
#include <cmath>

#include <quillmarsh/base/unicode_text.hpp>
#include <quillmarsh/domain/raw_settings.hpp>
#include <quillmarsh/domain/settings.hpp>

namespace qm::domain {
namespace {

// The position in each array is the enumerator's number, in both directions, so words and
// enumerators must keep the same order.
constexpr std::array<std::string_view, 3> theme_words = {"system", "light", "dark"};
constexpr std::array<std::string_view, 3> setup_words = {"none", "done", "dismissed"};

// Matches whole words exactly and gives nothing for any other, leaving the fallback to the caller.
template <class Enum, std::size_t N>
std::optional<Enum> enum_from_word(const std::array<std::string_view, N>& words,
                                   std::string_view word) noexcept {
    for (std::size_t i = 0; i < N; ++i) {
        if (words[i] == word) {
            return static_cast<Enum>(i);
        }
    }
    return std::nullopt;
}

// NaN and infinities take `fallback`; finite values are raised to `lo`, then lowered to `hi`.
float finite_clamped(float value, float fallback, float lo, float hi) noexcept {
    if (!std::isfinite(value)) {
        return fallback;
    }
    return std::min(std::max(value, lo), hi);
}

// Only a blank name is replaced. A name with other characters is kept as it stands, outer spaces
// included, unlike the host in sanitized().
void sanitize_device(std::string& device) {
    if (trim_white_space(device).empty()) {
        device = AudioSettings{}.input_device;
    }
}

}  // namespace

// The enum indexes the array without a check, so it must hold one of the three enumerators.
std::string_view theme_word(Theme theme) noexcept {
    return theme_words[static_cast<std::size_t>(theme)];
}

std::optional<Theme> theme_from_word(std::string_view word) noexcept {
    return enum_from_word<Theme>(theme_words, word);
}

std::string_view stream_setup_word(StreamSetup setup) noexcept {
    return setup_words[static_cast<std::size_t>(setup)];
}

std::optional<StreamSetup> stream_setup_from_word(std::string_view word) noexcept {
    return enum_from_word<StreamSetup>(setup_words, word);
}

bool VoiceProfile::is_usable() const noexcept {
    // NaN fails both comparisons; infinities fail one.
    return median_f0_hz >= min_median_hz && median_f0_hz <= max_median_hz;
}

// Fills absent members from a default object and checks nothing: a volume of 7 passes through here
// and is lowered to 1 later by Settings::sanitized.
AudioSettings AudioSettings::from_raw(const RawAudio& raw) {
    AudioSettings d;
    return {
        .input_device = raw.input_device.value_or(std::move(d.input_device)),
        .main_output_device = raw.main_output_device.value_or(std::move(d.main_output_device)),
        .preview_output_device =
            raw.preview_output_device.value_or(std::move(d.preview_output_device)),
        .activation_sound_volume = raw.activation_sound_volume.value_or(d.activation_sound_volume),
        .input_channel = raw.input_channel.value_or(d.input_channel),
        .input_gain_db = raw.input_gain_db.value_or(d.input_gain_db),
    };
}

// For example 1.7 becomes 1 and -0.2 becomes 0, while NaN takes the default.
float AudioSettings::sanitized_volume(float volume) noexcept {
    return finite_clamped(volume, default_activation_sound_volume, 0.0f, 1.0f);
}

// An infinite gain takes the default and not the nearest limit, because finite_clamped tests for
// it before clamping.
float AudioSettings::sanitized_gain_db(float gain_db) noexcept {
    return finite_clamped(gain_db, default_input_gain_db, min_input_gain_db, max_input_gain_db);
}

// Input leaves the switch and shares the final return, so a reference to a member comes back for
// any role. Text written through it is not checked until sanitized() runs.
std::string& AudioSettings::device(DeviceRole role) noexcept {
    switch (role) {
        case DeviceRole::Main:
            return main_output_device;
        case DeviceRole::Preview:
            return preview_output_device;
        case DeviceRole::Input:
            break;
    }
    return input_device;
}

const std::string& AudioSettings::device(DeviceRole role) const noexcept {
    // Casting const away is sound because the other overload only picks a member and writes
    // nothing, and the result becomes const again on return.
    return const_cast<AudioSettings&>(*this).device(role);
}

StreamingSettings StreamingSettings::from_raw(const RawStreaming& raw) {
    StreamingSettings d;
    return {
        .obs_host = raw.obs_host.value_or(std::move(d.obs_host)),
        .obs_port = raw.obs_port.value_or(d.obs_port),
        .setup = raw.setup.value_or(d.setup),
    };
}

// Starts from default settings and overwrites what the raw data holds. A section without a value
// keeps all its defaults.
Settings Settings::from_raw(const RawSettings& raw) {
    Settings s;
    s.schema_version = raw.schema_version.value_or(s.schema_version);
    s.theme = raw.theme.value_or(s.theme);
    s.reduce_motion = raw.reduce_motion.value_or(s.reduce_motion);
    if (const RawAudio* audio = raw.audio.value()) {
        s.audio = AudioSettings::from_raw(*audio);
    }
    if (const RawStreaming* streaming = raw.streaming.value()) {
        s.streaming = StreamingSettings::from_raw(*streaming);
    }
    if (const auto* profiles = raw.voice_profiles.value()) {
        for (const auto& [key, entry] : *profiles) {
            // An entry without a value is skipped, so one unreadable profile does not cost the
            // others.
            if (const VoiceProfile* profile = entry.value()) {
                s.voice_profiles.emplace(key, *profile);
            }
        }
    }
    // The move selects the overload that repairs in place and avoids copying the settings.
    return std::move(s).sanitized();
}

Settings Settings::sanitized() const& {
    // The copy is a temporary, so this calls the overload below and leaves the original unchanged.
    return Settings(*this).sanitized();
}

Settings Settings::sanitized() && {
    const StreamingSettings streaming_defaults;

    sanitize_device(audio.input_device);
    sanitize_device(audio.main_output_device);
    sanitize_device(audio.preview_output_device);
    audio.activation_sound_volume = AudioSettings::sanitized_volume(audio.activation_sound_volume);
    audio.input_gain_db = AudioSettings::sanitized_gain_db(audio.input_gain_db);

    // The trimmed host is a view into the string being replaced, so a new string is made from it
    // before the assignment. A host of " localhost " is stored as "localhost".
    const std::string_view host = trim_white_space(streaming.obs_host);
    streaming.obs_host = host.empty() ? streaming_defaults.obs_host : std::string(host);
    if (streaming.obs_port == 0) {
        streaming.obs_port = streaming_defaults.obs_port;
    }

    // Drops profiles whose median lies outside the allowed limits or is NaN; they have no default
    // to fall back on.
    std::erase_if(voice_profiles, [](const auto& entry) { return !entry.second.is_usable(); });
    // Set whatever version was read, so the result is marked as the current schema.
    schema_version = current_schema_version;
    return std::move(*this);
}

}  // namespace qm::domain
