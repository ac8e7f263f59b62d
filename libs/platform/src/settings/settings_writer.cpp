/*
 * Turns a settings value into the TOML text that the store's save writes to disk. Every text that
 * could hold bad bytes is checked first, so a refusal comes before any output is built. After that
 * one string grows line by line: root keys, the audio and streaming tables, then one table per
 * voice profile. Call order is the file's layout, since a TOML key belongs to the last header
 * above it.
 */
#include <cstdint>
#include <string>

#include <quillmarsh/base/unicode_text.hpp>
#include <quillmarsh/platform/settings_file.hpp>

#include "toml_text.hpp"

namespace qm::platform {
namespace {

using domain::Settings;

// One "key = value" line at a time, in the order the calls come.
class Lines {
  public:
    void header(std::string_view table) {
        out_ += "\n[";
        out_ += table;
        out_ += "]\n";
    }
    void integer(std::string_view key, std::uint64_t value) {
        start(key);
        out_ += std::to_string(value);
        out_ += '\n';
    }
    void boolean(std::string_view key, bool value) {
        start(key);
        out_ += value ? "true" : "false";
        out_ += '\n';
    }
    void string(std::string_view key, std::string_view value) {
        start(key);
        toml_text::append_string(out_, value);
        out_ += '\n';
    }
    void number(std::string_view key, float value) {
        start(key);
        toml_text::append_float(out_, value);
        out_ += '\n';
    }
    // The key goes through append_key because a dot in it would otherwise split the header: "a.b"
    // gives [voice_profiles."a.b"], one table and not two nested ones.
    void profile_header(std::string_view key) {
        out_ += "\n[voice_profiles.";
        toml_text::append_key(out_, key);
        out_ += "]\n";
    }

    // Moves the text out, so the object must be given up with std::move and not written to
    // afterwards.
    std::string take() && { return std::move(out_); }

  private:
    void start(std::string_view key) {
        out_ += key;
        out_ += " = ";
    }
    std::string out_;
};

// TOML holds UTF-8 only; a text that is not would make a file the reader rejects.
bool texts_are_utf8(const Settings& s) {
    for (const std::string* text : {&s.audio.input_device, &s.audio.main_output_device,
                                    &s.audio.preview_output_device, &s.streaming.obs_host}) {
        if (!is_valid_utf8(*text)) {
            return false;
        }
    }
    // Profile keys end up in table headers, so they need the same check as the values.
    for (const auto& entry : s.voice_profiles) {
        if (!is_valid_utf8(entry.first)) {
            return false;
        }
    }
    return true;
}

}  // namespace

std::expected<std::string, std::string> serialize_settings(const Settings& s) {
    // On this error save returns before it touches the file, so the settings already on disk stay
    // as they were.
    if (!texts_are_utf8(s)) {
        return std::unexpected("an error occurred when writing a value");
    }
    Lines lines;
    // These keys must come before the first header, or they would be read as part of that table.
    lines.integer("schema_version", s.schema_version);
    lines.string("theme", domain::theme_word(s.theme));
    lines.boolean("reduce_motion", s.reduce_motion);

    lines.header("audio");
    lines.string("input_device", s.audio.input_device);
    lines.string("main_output_device", s.audio.main_output_device);
    lines.string("preview_output_device", s.audio.preview_output_device);
    lines.number("activation_sound_volume", s.audio.activation_sound_volume);
    // Tests whether there is an index, not its value: channel 0 is written as 0, and only a
    // missing index becomes "mix".
    if (const auto channel = s.audio.input_channel.index()) {
        lines.integer("input_channel", *channel);
    } else {
        lines.string("input_channel", "mix");
    }
    lines.number("input_gain_db", s.audio.input_gain_db);

    lines.header("streaming");
    lines.string("setup", domain::stream_setup_word(s.streaming.setup));
    lines.string("obs_host", s.streaming.obs_host);
    lines.integer("obs_port", s.streaming.obs_port);

    // The map keeps its keys in byte order.
    for (const auto& [key, profile] : s.voice_profiles) {
        lines.profile_header(key);
        lines.number("median_f0_hz", profile.median_f0_hz);
    }
    return std::move(lines).take();
}

}  // namespace qm::platform
