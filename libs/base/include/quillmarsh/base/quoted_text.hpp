#pragma once

#include <string>
#include <string_view>

namespace qm {

// How a text is written between double quotes.
enum class QuoteStyle {
    // The debug form of logs and error records: \" \\ \n \r \t \0, other control characters
    // (and DEL) as \u{hex} in lower case.
    Debug,
    // A TOML basic string: \" \\ \b \t \n \f \r, other control characters (and DEL) as \u00XX in
    // upper case.
    TomlBasic,
};

// Appends `text` in double quotes with the escapes of `style`; every other byte, UTF-8 sequences
// included, passes unchanged.
//
//     std::string out;
//     append_quoted(out, "a\"b\n", QuoteStyle::Debug);  // out == R"("a\"b\n")"
void append_quoted(std::string& out, std::string_view text, QuoteStyle style);

// The debug form of a text: debug_text("a\tb") == R"("a\tb")".
std::string debug_text(std::string_view text);

}  // namespace qm
