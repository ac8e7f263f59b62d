#pragma once

#include <algorithm>
#include <string_view>

// ASCII-only letter case, for the words that compare without regard to case (host names, log
// level names); Unicode text is never folded with these.
//
//     equals_ignoring_ascii_case("LocalHost", "localhost");  // true
namespace qm {

constexpr char ascii_lower(char c) noexcept {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c + ('a' - 'A')) : c;
}

// Equal when ASCII letters are compared without regard to case; other bytes must match.
constexpr bool equals_ignoring_ascii_case(std::string_view a, std::string_view b) noexcept {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return ascii_lower(x) == ascii_lower(y);
           });
}

}  // namespace qm
