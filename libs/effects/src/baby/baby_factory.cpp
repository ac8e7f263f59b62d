/*
 * Builds the baby effect from JSON settings as a processor inside an asynchronous host, and also
 * reports parameter values and decides when a settings change needs a new effect.
 */
#include <quillmarsh/audio-core/async_processor.hpp>
#include <quillmarsh/domain/effect_id.hpp>
#include <quillmarsh/effects/baby_factory.hpp>
#include <quillmarsh/effects/param_collection.hpp>

#include "baby/baby_processor.hpp"

namespace qm::effects {

std::string_view BabyFactory::id() const {
    return domain::EffectId(domain::EffectId::Baby).as_str();
}

std::expected<std::unique_ptr<audio::Effect>, audio::AudioCoreError> BabyFactory::create(
    const JsonValue& settings, const audio::ProcessConfig& config) const {
    auto host = std::make_unique<audio::AsyncProcessor>(
        baby::BabyProcessor::from_settings(settings), host_settings_);
    // On failure the host is destroyed here and the caller gets only the error.
    if (auto prepared = host->prepare(config); !prepared) {
        return std::unexpected(std::move(prepared.error()));
    }
    return host;
}

ParamValues BabyFactory::param_values(const JsonValue& settings) const {
    return collect_param_values(domain::EffectId::Baby, settings);
}

bool BabyFactory::needs_rebuild(const JsonValue& old_settings,
                                const JsonValue& new_settings) const {
    // The style kind fixes in BabyChain's constructor whether the levers exist, so it can't be
    // switched on a running chain.
    return baby::BabyStyle::from_settings(old_settings).kind !=
           baby::BabyStyle::from_settings(new_settings).kind;
}

}  // namespace qm::effects
