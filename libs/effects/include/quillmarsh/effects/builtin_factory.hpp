#pragma once

#include <expected>
#include <memory>
#include <string_view>

#include <quillmarsh/domain/effect_id.hpp>
#include <quillmarsh/effects/effect_factory.hpp>
#include <quillmarsh/effects/param_collection.hpp>

namespace qm::effects {

// The factory of a built-in effect kind whose state type `E` is an audio::Effect with
// `static E from_settings(const JsonValue&)`: create reads the settings, then prepares the
// effect for the real format; the parameter list of the kind decides what is live and what
// needs a rebuild.
template <domain::EffectId::Kind K, class E>
class BuiltinFactory final : public EffectFactory {
  public:
    std::string_view id() const override { return domain::EffectId(K).as_str(); }

    std::expected<std::unique_ptr<audio::Effect>, audio::AudioCoreError> create(
        const JsonValue& settings, const audio::ProcessConfig& config) const override {
        auto effect = std::make_unique<E>(E::from_settings(settings));
        if (auto prepared = effect->prepare(config); !prepared) {
            return std::unexpected(std::move(prepared.error()));
        }
        return effect;
    }

    ParamValues param_values(const JsonValue& settings) const override {
        return collect_param_values(domain::EffectId(K), settings);
    }

    bool needs_rebuild(const JsonValue& old_settings,
                       const JsonValue& new_settings) const override {
        return structural_params_differ(domain::EffectId(K), old_settings, new_settings);
    }
};

}  // namespace qm::effects
