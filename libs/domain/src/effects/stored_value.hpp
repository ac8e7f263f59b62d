#pragma once

#include <optional>

#include <quillmarsh/domain/param_spec.hpp>
#include <quillmarsh/json/json_value.hpp>

namespace qm::domain {

// A settings member read as a stored number: clamped to the stored range in 64 bits, then
// narrowed. Nothing for a member that is not a number, or is NaN (which no range can hold; the
// caller's fallback or default is the safe answer).
std::optional<float> stored_number(const RangeParam& range, const JsonValue* member);

}  // namespace qm::domain
