#pragma once

#include <string>
#include <string_view>

namespace qm::platform::toml_text {

// TOML value and key forms for the settings writer. Text must be valid UTF-8.

// A basic string when the text has no quotation mark, backslash or control character (a tab is
// fine); else a literal string when it has no apostrophe or control character; else a basic
// string with escapes.
void append_string(std::string& out, std::string_view text);

// A bare key when the key is non-empty ASCII letters, digits, "-" and "_"; else quoted as a string.
void append_key(std::string& out, std::string_view key);

// The shortest decimal form that reads back to the same 32-bit value, never with an exponent,
// with ".0" appended to whole numbers; nan, inf and -inf for the others.
void append_float(std::string& out, float value);

}  // namespace qm::platform::toml_text
