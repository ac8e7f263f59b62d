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
// "a.a.a.…" of a few ten thousand parts would overflow its stack), or a character that the
// parser's white-space test cannot classify where white space may stand (toml++ 3.3 then runs
// into undefined behaviour; see unclassifiable_space). The text of the first such
// finding, with its line and column, or nothing for a document of a sane shape. Counts from
// above: a document it passes nests at most that deep, whatever the parser then makes of it.
//
//     if (auto refused = check_toml_shape(text)) return TomlError{*refused};
std::optional<std::string> check_toml_shape(std::string_view text,
                                            std::size_t max_bytes = settings_file_max_bytes,
                                            std::size_t max_nesting = settings_max_nesting);

}  // namespace qm::platform
