/*
 * Wraps the generic built-in factory and rewrites a numeric mode to its choice key before the
 * catalogue compares settings or lists live parameters.
 */
#include "radio/radio_factory.hpp"

#include <optional>

#include <quillmarsh/domain/effect_id.hpp>
#include <quillmarsh/effects/builtin_factory.hpp>
#include <quillmarsh/effects/param_collection.hpp>

#include "radio/radio_effect.hpp"

namespace qm::effects {
namespace {

using Builtin = BuiltinFactory<domain::EffectId::Radio, RadioEffect>;

// Calls `read` with the settings as the catalogue should read them.
template <class Read>
auto with_mode_key(const JsonValue& settings, Read&& read) {
    // The rewritten copy lives only for this call, so `read` must not keep a reference to its
    // argument.
    if (const std::optional<JsonValue> keyed = radio_settings_with_mode_key(settings)) {
        return read(*keyed);
    }
    return read(settings);
}

}  // namespace

std::string_view RadioFactory::id() const {
    return Builtin().id();
}

std::expected<std::unique_ptr<audio::Effect>, audio::AudioCoreError> RadioFactory::create(
    const JsonValue& settings, const audio::ProcessConfig& config) const {
    // Passed on unchanged, since RadioEffect::from_settings rounds a numeric mode itself.
    return Builtin().create(settings, config);
}

ParamValues RadioFactory::param_values(const JsonValue& settings) const {
    return with_mode_key(settings, [](const JsonValue& s) { return Builtin().param_values(s); });
}

bool RadioFactory::needs_rebuild(const JsonValue& old_settings,
                                 const JsonValue& new_settings) const {
    // Both sides are rewritten before the comparison, so going from 2 to "megaphone", or from 1 to
    // 1.2, does not count as a change of mode.
    return with_mode_key(old_settings, [&](const JsonValue& before) {
        return with_mode_key(new_settings, [&](const JsonValue& after) {
            return Builtin().needs_rebuild(before, after);
        });
    });
}

}  // namespace qm::effects
