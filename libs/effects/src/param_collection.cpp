/*
 * Sorts an effect's settings by its parameter specs into values that can change live and
 * structural ones that call for a rebuild. Both functions parse the settings the same way and walk
 * the same specs, one skipping the structural entries and the other looking at nothing else.
 * Custom effects yield no values and no difference.
 */
#include <cstdint>
#include <optional>

#include <quillmarsh/domain/effect_params.hpp>
#include <quillmarsh/domain/param_spec.hpp>
#include <quillmarsh/effects/param_collection.hpp>

namespace qm::effects {

ParamValues collect_param_values(const domain::EffectId& effect, const JsonValue& settings) {
    ParamValues values;
    if (effect.is_custom()) {
        return values;
    }
    const domain::EffectParams params = domain::EffectParams::from_json(effect, settings);
    std::size_t index = 0;
    for (const domain::ParamSpec& spec : effect.param_specs()) {
        // Counted before the skip, so an index stays the spec's place in the full list: if the
        // first of three is structural, the others still carry 1 and 2.
        const std::size_t i = index++;
        if (spec.structural || !spec.is_enabled(effect, params) || i > UINT16_MAX) {
            continue;
        }
        if (const std::optional<float> value = params.get(spec.key)) {
            values.push_back({.index = static_cast<std::uint16_t>(i), .value = *value});
        }
    }
    return values;
}

bool structural_params_differ(const domain::EffectId& effect, const JsonValue& old_settings,
                              const JsonValue& new_settings) {
    if (effect.is_custom()) {
        return false;
    }
    const domain::EffectParams before = domain::EffectParams::from_json(effect, old_settings);
    const domain::EffectParams after = domain::EffectParams::from_json(effect, new_settings);
    for (const domain::ParamSpec& spec : effect.param_specs()) {
        if (!spec.structural) {
            continue;
        }
        const std::optional<float> a = before.get(spec.key);
        const std::optional<float> b = after.get(spec.key);
        // NaN compares unequal to everything, itself included.
        if (a.has_value() != b.has_value() || (a && !(*a == *b))) {
            // A value present on one side only counts as a change, and so does NaN on both sides.
            return true;
        }
    }
    return false;
}

}  // namespace qm::effects
