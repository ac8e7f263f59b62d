#pragma once

#include <span>
#include <string>
#include <string_view>
#include <utility>

namespace qm::domain {

using PlaceholderValue = std::pair<std::string_view, std::string_view>;  // (name, value)

// Replaces every {{name}} (blanks allowed inside the braces; names of ASCII letters, digits and
// "_") by the value of the last pair with that name. A placeholder without a pair, or whose
// value is empty, stays as written; values are inserted as they are, never expanded again.
std::string expand_placeholders(std::string_view text, std::span<const PlaceholderValue> values);

}  // namespace qm::domain
