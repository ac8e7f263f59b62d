#pragma once

#include <quillmarsh/effects/effect_factory.hpp>

namespace qm::effects {

// The factory of "radio". Like every built-in factory, but a mode stored as a number counts
// as the choice it rounds to, both for the live parameters it enables and for the rebuild a
// change of mode needs.
class RadioFactory final : public EffectFactory {
  public:
    std::string_view id() const override;
    std::expected<std::unique_ptr<audio::Effect>, audio::AudioCoreError> create(
        const JsonValue& settings, const audio::ProcessConfig& config) const override;
    ParamValues param_values(const JsonValue& settings) const override;
    bool needs_rebuild(const JsonValue& old_settings, const JsonValue& new_settings) const override;
};

}  // namespace qm::effects
