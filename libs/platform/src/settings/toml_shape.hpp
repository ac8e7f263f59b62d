#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace qm::platform {

// A settings document is at most this large; a larger file is taken for a damaged one.
inline constexpr std::size_t settings_file_max_bytes = 1024 * 1024;
// Its tables, keys and values nest at most this deep.
inline constexpr std::size_t settings_max_nesting = 64;

// Looks over a TOML document before it is parsed, for what would make the parser itself fail
// hard: more than `max_bytes` bytes, or tables, dotted keys, arrays and inline tables that nest
// deeper than `max_nesting` levels (the parser builds and walks nested tables recursively, so
// "a.a.a.…" of a few ten thousand parts would overflow its stack), or, outside strings and
// comments, a character that the parser's white-space test cannot classify (toml++ 3.3 then
// runs into undefined behaviour; see escape_unclassifiable for those inside). The text of the first
// such finding, with its line and column, or nothing for a document of a sane shape. Counts from
// above: a document it passes nests at most that deep, whatever the parser then makes of it.
//
//     if (auto refused = check_toml_shape(text)) return TomlError{*refused};
std::optional<std::string> check_toml_shape(std::string_view text,
                                            std::size_t max_bytes = settings_file_max_bytes,
                                            std::size_t max_nesting = settings_max_nesting);

// The document with every character that the parser's white-space test cannot classify moved
// out of the parser's sight, each string reading as before: in a basic string or quoted key it
// becomes a \uXXXX escape, a literal string that holds one is written as the basic string of the
// same text, and in a comment it becomes "?". The parser's recovery from a broken document may
// test any character it meets, inside strings too; after this it meets none of those. Outside
// strings and comments nothing changes (check_toml_shape refuses such characters there), nor
// right after a backslash in a basic string, where it becomes "?" (still an invalid escape).
//
//     const std::string parsed_text = escape_unclassifiable(text);  // after check_toml_shape
std::string escape_unclassifiable(std::string_view text);

}  // namespace qm::platform
