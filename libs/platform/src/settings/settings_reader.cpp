// The settings file's lenient reader: toml++ parses the document (TOML 1.1 with its newer string
// escapes, multi-line inline tables and trailing commas), then each known key is mapped on its
// own so that one bad value never spoils its neighbours. This is the only file that includes
// toml++.
#include <array>
#include <cassert>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>

#include <quillmarsh/platform/settings_file.hpp>

#include "settings/toml_shape.hpp"

// clang-format off
#define TOML_EXCEPTIONS 0
#define TOML_ENABLE_FORMATTERS 0
#define TOML_ENABLE_UNRELEASED_FEATURES 1
// toml++ 3.3 asserts on some damaged documents ("[[[" where a key belongs) that it otherwise
// reports as parse errors, and its optimised builds turn that assertion into a compiler
// assumption (undefined behaviour when it fails) on clang and MSVC. A damaged settings file must
// only ever be a parse error, so its assertions are no-ops here in every build.
#pragma push_macro("NDEBUG")
#undef NDEBUG
#define TOML_ASSERT(expr) static_cast<void>(0)
#include <toml++/toml.h>
#pragma pop_macro("NDEBUG")
// clang-format on

namespace qm::platform {
namespace {

using namespace domain;

template <class T>
RawField<T> unusable() {
    return RawField<T>::unusable();
}

RawField<std::string> read_string(const toml::node* node) {
    if (node == nullptr) {
        return {};
    }
    const auto* text = node->as_string();
    return text != nullptr ? RawField<std::string>(text->get()) : unusable<std::string>();
}

// Any integer or float, to the nearest 32-bit float.
RawField<float> read_number(const toml::node* node) {
    if (node == nullptr) {
        return {};
    }
    if (const auto* integer = node->as_integer()) {
        return static_cast<float>(integer->get());
    }
    if (const auto* floating = node->as_floating_point()) {
        return static_cast<float>(floating->get());
    }
    return unusable<float>();
}

template <class Unsigned>
RawField<Unsigned> read_unsigned(const toml::node* node) {
    if (node == nullptr) {
        return {};
    }
    const auto* integer = node->as_integer();
    if (integer == nullptr || integer->get() < 0 ||
        static_cast<std::uint64_t>(integer->get()) > std::numeric_limits<Unsigned>::max()) {
        return unusable<Unsigned>();
    }
    return static_cast<Unsigned>(integer->get());
}

RawField<bool> read_bool(const toml::node* node) {
    if (node == nullptr) {
        return {};
    }
    const auto* flag = node->as_boolean();
    return flag != nullptr ? RawField<bool>(flag->get()) : unusable<bool>();
}

// A word of a fixed set, compared exactly.
template <class Enum, class FromWord>
RawField<Enum> read_word(const toml::node* node, FromWord from_word) {
    if (node == nullptr) {
        return {};
    }
    const auto* text = node->as_string();
    if (text == nullptr) {
        return unusable<Enum>();
    }
    const std::optional<Enum> value = from_word(text->get());
    return value ? RawField<Enum>(*value) : unusable<Enum>();
}

// "mix", or a channel number 0 … 65535.
RawField<InputChannel> read_input_channel(const toml::node* node) {
    if (node == nullptr) {
        return {};
    }
    if (const auto* text = node->as_string(); text != nullptr && text->get() == "mix") {
        return InputChannel::mix();
    }
    if (node->is_integer()) {
        const RawField<std::uint16_t> index = read_unsigned<std::uint16_t>(node);
        if (const std::uint16_t* i = index.value()) {
            return InputChannel::channel(*i);
        }
    }
    return unusable<InputChannel>();
}

// The values of a present section's keys: a table is read by key, an array by position (the
// keys' order), a missing element being absent. Empty when the section is unusable: another
// kind, or an array longer than the section has keys.
template <std::size_t N>
std::optional<std::array<const toml::node*, N>> section_values(
    const toml::node& node, const std::array<const char*, N>& keys) {
    std::array<const toml::node*, N> values{};
    if (const auto* table = node.as_table()) {
        for (std::size_t i = 0; i < N; ++i) {
            values[i] = table->get(keys[i]);
        }
        return values;
    }
    const auto* array = node.as_array();
    if (array == nullptr || array->size() > N) {
        return std::nullopt;
    }
    for (std::size_t i = 0; i < array->size(); ++i) {
        values[i] = array->get(i);
    }
    return values;
}

template <class Section, std::size_t N, class Fill>
RawField<Section> read_section(const toml::node* node, const std::array<const char*, N>& keys,
                               Fill fill) {
    if (node == nullptr) {
        return {};
    }
    const auto values = section_values(*node, keys);
    if (!values) {
        return unusable<Section>();
    }
    Section section;
    fill(section, *values);
    return section;
}

constexpr std::array<const char*, 6> audio_keys = {
    "input_device",  "main_output_device", "preview_output_device", "activation_sound_volume",
    "input_channel", "input_gain_db",
};
constexpr std::array<const char*, 3> streaming_keys = {"setup", "obs_host", "obs_port"};
constexpr std::array<const char*, 1> profile_keys = {"median_f0_hz"};

RawField<RawAudio> read_audio(const toml::node* node) {
    return read_section<RawAudio>(node, audio_keys, [](RawAudio& a, const auto& v) {
        a.input_device = read_string(v[0]);
        a.main_output_device = read_string(v[1]);
        a.preview_output_device = read_string(v[2]);
        a.activation_sound_volume = read_number(v[3]);
        a.input_channel = read_input_channel(v[4]);
        a.input_gain_db = read_number(v[5]);
    });
}

RawField<RawStreaming> read_streaming(const toml::node* node) {
    return read_section<RawStreaming>(node, streaming_keys, [](RawStreaming& s, const auto& v) {
        s.setup = read_word<StreamSetup>(v[0], stream_setup_from_word);
        s.obs_host = read_string(v[1]);
        s.obs_port = read_unsigned<std::uint16_t>(v[2]);
    });
}

// A profile is usable only with its median read as a number.
RawField<VoiceProfile> read_profile(const toml::node& node) {
    const auto values = section_values(node, profile_keys);
    const RawField<float> median = values ? read_number((*values)[0]) : RawField<float>{};
    if (const float* hz = median.value()) {
        return VoiceProfile{.median_f0_hz = *hz};
    }
    return unusable<VoiceProfile>();
}

using RawProfiles = std::map<std::string, RawField<VoiceProfile>, std::less<>>;

RawField<RawProfiles> read_profiles(const toml::node* node) {
    if (node == nullptr) {
        return {};
    }
    const auto* table = node->as_table();
    if (table == nullptr) {
        return unusable<RawProfiles>();
    }
    RawProfiles profiles;
    for (const auto& [key, value] : *table) {
        profiles.emplace(std::string(key.str()), read_profile(value));
    }
    return profiles;
}

}  // namespace

std::expected<RawSettings, TomlError> read_raw_settings(std::string_view text) {
    if (auto refused = check_toml_shape(text)) {
        return std::unexpected(TomlError{std::move(*refused)});
    }
    const std::string parser_text = escape_unclassifiable(text);
    const toml::parse_result parsed = toml::parse(parser_text);
    if (!parsed) {
        const toml::parse_error& error = parsed.error();
        return std::unexpected(TomlError{std::string(error.description()) + " at line " +
                                         std::to_string(error.source().begin.line) + ", column " +
                                         std::to_string(error.source().begin.column)});
    }
    const toml::table& root = parsed.table();
    return RawSettings{
        .schema_version = read_unsigned<std::uint32_t>(root.get("schema_version")),
        .theme = read_word<Theme>(root.get("theme"), theme_from_word),
        .reduce_motion = read_bool(root.get("reduce_motion")),
        .audio = read_audio(root.get("audio")),
        .streaming = read_streaming(root.get("streaming")),
        .voice_profiles = read_profiles(root.get("voice_profiles")),
    };
}

std::expected<Settings, TomlError> deserialize_settings(std::string_view text) {
    auto raw = read_raw_settings(text);
    if (!raw) {
        return std::unexpected(std::move(raw.error()));
    }
    return Settings::from_raw(*raw);
}

}  // namespace qm::platform
