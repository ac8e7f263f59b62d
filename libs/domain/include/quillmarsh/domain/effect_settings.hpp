#pragma once

#include <span>

#include <quillmarsh/domain/effect_id.hpp>
#include <quillmarsh/domain/param_spec.hpp>
#include <quillmarsh/json/json_value.hpp>

namespace qm::domain {

// A settings object with one member per (spec, value) position, up to the shorter list: a
// choice as its key, a number as an integer when it is whole and as a float otherwise (through
// its shortest text, so 1.6f is written 1.6), null when not finite.
JsonValue values_to_json(std::span<const ParamSpec> specs, std::span<const float> values);

// The settings object of a newly created effect of the kind; empty for a custom id.
JsonValue default_settings_json(const EffectId& effect);

}  // namespace qm::domain
