/*
 * Builds the JSON of a new effect: empty title, null sku, fixed times and the kind's default
 * settings.
 */
#include <quillmarsh/domain/effect_settings.hpp>
#include <quillmarsh/domain/new_effect.hpp>

namespace qm::domain {

JsonValue new_effect_json(const EffectId& effect) {
    return JsonObject{
        {"type", effect.as_str()}, {"title", ""},    {"duration", 10000},
        {"cooldown", 30000},       {"sku", nullptr}, {"settings", default_settings_json(effect)},
    };
}

}  // namespace qm::domain
