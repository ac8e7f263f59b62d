#pragma once

#include <quillmarsh/domain/effect_id.hpp>
#include <quillmarsh/effects/param_values.hpp>
#include <quillmarsh/json/json_value.hpp>

namespace qm::effects {

// The live parameters of `settings` for an effect of kind `effect`, as (index in the kind's
// parameter list, value) pairs in list order. Structural parameters and those switched off by
// another parameter's choice are left out; a custom kind has none.
ParamValues collect_param_values(const domain::EffectId& effect, const JsonValue& settings);

// True when a structural parameter of kind `effect` reads differently from the two settings
// objects (a NaN on either side counts as different). Always false for a custom kind.
bool structural_params_differ(const domain::EffectId& effect, const JsonValue& old_settings,
                              const JsonValue& new_settings);

}  // namespace qm::effects
