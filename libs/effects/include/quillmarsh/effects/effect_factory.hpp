#pragma once

#include <expected>
#include <memory>
#include <string_view>

#include <quillmarsh/audio-core/audio_core_error.hpp>
#include <quillmarsh/audio-core/effect.hpp>
#include <quillmarsh/audio-core/process.hpp>
#include <quillmarsh/effects/param_values.hpp>
#include <quillmarsh/json/json_value.hpp>

namespace qm::effects {

// Builds the effects of one kind from their settings objects. One factory per kind lives in the
// registry, which is shared read-only between threads, so every operation must be safe to call
// concurrently.
class EffectFactory {
  public:
    virtual ~EffectFactory() = default;

    // The fixed effect id, compared byte for byte.
    virtual std::string_view id() const = 0;

    // Reads the parameters (missing or mistyped keys take their defaults), builds the effect and
    // prepares it for `config`. The only failure is the preparation's; the half-built effect is
    // destroyed then.
    virtual std::expected<std::unique_ptr<audio::Effect>, audio::AudioCoreError> create(
        const JsonValue& settings, const audio::ProcessConfig& config) const = 0;

    // The live parameters of `settings` in parameter-list order; parameters that only a rebuild
    // can change are left out.
    virtual ParamValues param_values(const JsonValue& settings) const = 0;

    // True when a parameter that cannot change live (every choice parameter) differs.
    virtual bool needs_rebuild(const JsonValue& old_settings,
                               const JsonValue& new_settings) const = 0;

    // True when the factory's effects run an asynchronous host with a worker thread.
    virtual bool is_async() const { return false; }
};

}  // namespace qm::effects
