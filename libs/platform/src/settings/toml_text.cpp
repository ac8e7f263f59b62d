/*
 * Appends strings, keys and floats to a caller's string in TOML syntax. Strings take the plainest
 * quoting that needs no escapes, and keys fall back on the string form when they can't stand bare.
 */
#include "toml_text.hpp"

#include <cmath>

#include <quillmarsh/base/float_text.hpp>
#include <quillmarsh/base/quoted_text.hpp>

namespace qm::platform::toml_text {
namespace {

// Characters TOML allows in no single-line string without an escape (tab excepted).
bool is_control(char c) noexcept {
    // Without the cast, a UTF-8 byte such as 0xC3 would be negative where char is signed, and pass
    // for a control character.
    const auto byte = static_cast<unsigned char>(c);
    return (byte < 0x20 && c != '\t') || byte == 0x7F;
}

bool is_bare_key_char(char c) noexcept {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '_';
}

}  // namespace

void append_string(std::string& out, std::string_view text) {
    bool control = false;
    bool quote_or_backslash = false;
    bool apostrophe = false;
    for (const char c : text) {
        control = control || is_control(c);
        quote_or_backslash = quote_or_backslash || c == '"' || c == '\\';
        apostrophe = apostrophe || c == '\'';
    }
    // An apostrophe is harmless between double quotes. C:\mic goes between single quotes, where a
    // backslash is plain text; a line break, or both kinds of quote, needs escapes.
    if (!control && !quote_or_backslash) {
        out += '"';
        out += text;
        out += '"';
    } else if (!control && !apostrophe) {
        out += '\'';
        out += text;
        out += '\'';
    } else {
        append_quoted(out, text, QuoteStyle::TomlBasic);
    }
}

void append_key(std::string& out, std::string_view key) {
    // An empty key can't be bare, so it is written as "".
    bool bare = !key.empty();
    for (const char c : key) {
        bare = bare && is_bare_key_char(c);
    }
    if (bare) {
        out += key;
    } else {
        append_string(out, key);
    }
}

void append_float(std::string& out, float value) {
    if (std::isnan(value)) {
        out += "nan";
        return;
    }
    if (std::isinf(value)) {
        out += value < 0 ? "-inf" : "inf";
        return;
    }
    const std::string digits = shortest_text(value);
    out += digits;
    // TOML reads digits alone as an integer, so 80 is written as 80.0 to stay a float.
    if (digits.find('.') == std::string::npos) {
        out += ".0";
    }
}

}  // namespace qm::platform::toml_text
