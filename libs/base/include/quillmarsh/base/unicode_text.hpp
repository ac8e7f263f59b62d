#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace qm {

// Whether a code point has the Unicode White_Space property (tab to carriage return, space, next
// line, no-break space, ogham space mark, the spaces U+2000 to U+200A, line and paragraph
// separators, narrow no-break space, medium mathematical space, ideographic space).
bool is_white_space(char32_t c) noexcept;

// `text` (UTF-8) without the White_Space code points at both ends.
std::string_view trim_white_space(std::string_view text) noexcept;
// `text` (UTF-8) without the White_Space code points at its end.
std::string_view trim_trailing_white_space(std::string_view text) noexcept;

// The number of Unicode scalar values in UTF-8 text (the bytes that start a sequence).
std::size_t count_scalars(std::string_view text) noexcept;

// The first `count` scalar values of UTF-8 text, counted as count_scalars counts them (all of it
// when it has no more), cut where a sequence starts so that none is split.
//
//     first_scalars("h\u00E9llo", 2);  // "h\u00E9"
std::string_view first_scalars(std::string_view text, std::size_t count) noexcept;

// Whether `text` is well-formed UTF-8: no stray continuation bytes, no truncated or overlong
// sequences, no surrogates, nothing above U+10FFFF.
bool is_valid_utf8(std::string_view text) noexcept;

// `text` (UTF-8) lower-cased by the Unicode simple lowercase mappings, plus the one unconditional
// full mapping (U+0130 becomes "i" and U+0307). No language or context rules (a final capital
// sigma lowers to U+03C3). Malformed bytes are copied unchanged.
//
//     to_lower("Boss VOICE \u00C9") == "boss voice \u00E9"
std::string to_lower(std::string_view text);

}  // namespace qm
