#pragma once

#include <expected>
#include <string>
#include <string_view>

#include <quillmarsh/domain/raw_settings.hpp>
#include <quillmarsh/domain/settings.hpp>

namespace qm::platform {

// Why a settings document could not be read: the TOML reader's text with the line and column.
struct TomlError {
    std::string text;
    const std::string& message() const noexcept { return text; }
};

// The settings as settings.toml: fixed lines in a fixed order (top-level keys, [audio],
// [streaming], then one [voice_profiles.<key>] table per profile in byte order of the keys), no
// comments, a line feed after every line. Floats always show a fraction ("0.0"), non-finite
// ones are TOML's nan and inf; texts are basic strings, or literal strings when they hold a
// quotation mark or backslash. Writes exactly what it is given. Fails only for a text that is
// not UTF-8, which no TOML document can hold.
//
//     std::string text = serialize_settings(settings).value();
std::expected<std::string, std::string> serialize_settings(const domain::Settings& settings);

// Reads a settings document leniently: only a text that is not valid TOML fails, or one larger
// than 1 MiB or nesting deeper than 64 levels (no settings file of ours comes near either; such a
// file is damaged). Each known key that is missing, of the wrong kind or out of its domain is
// absent or unusable in the result; unknown keys are ignored. A section given as an array is read
// positionally.
std::expected<domain::RawSettings, TomlError> read_raw_settings(std::string_view text);

// read_raw_settings, then Settings::from_raw (defaults filled in, normalised).
std::expected<domain::Settings, TomlError> deserialize_settings(std::string_view text);

}  // namespace qm::platform
