#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <string_view>

#include <quillmarsh/audio-core/audio_core_error.hpp>
#include <quillmarsh/audio-core/effect.hpp>
#include <quillmarsh/audio-core/process.hpp>
#include <quillmarsh/domain/effect_id.hpp>
#include <quillmarsh/domain/effect_params.hpp>
#include <quillmarsh/effects/effect_factory.hpp>
#include <quillmarsh/effects/param_collection.hpp>
#include <quillmarsh/json/json_value.hpp>

namespace qm::effects {

// "high-pitch" moves the voice up by 0..24 semitones, "low-pitch" down by 0..24. Both take
// their parameters by domain::PitchShiftParam.
enum class PitchDirection : std::uint8_t { Up = 0, Down = 1 };

// A transposition inside the direction's range; a value that is not finite gives 0.
float clamp_pitch(PitchDirection direction, float semitones) noexcept;
// A formant shift inside its range (-12..12 semitones); a value that is not finite gives 0.
float clamp_formant(float semitones) noexcept;

// What a "high-pitch" or "low-pitch" settings object asks for: the algorithm ("tone-compat",
// "signalsmith" or "natural"), the transposition clamped to the direction, and the formant shift
// in semitones (-12..12; used by "natural" only).
struct PitchSettings {
    domain::PitchAlgorithm algorithm = domain::PitchAlgorithm::Signalsmith;
    float pitch_st = 0.0f;
    float formant_st = 0.0f;
};

// Missing keys take the catalogue's fallbacks (formant +2 up, -2 down).
PitchSettings read_pitch_settings(PitchDirection direction, const JsonValue& settings);

// The effect for `settings`, not yet prepared: the delay-line shifter for "tone-compat", the
// spectral shifter for "signalsmith" and "natural".
std::unique_ptr<audio::Effect> build_pitch_effect(PitchDirection direction,
                                                  const PitchSettings& settings);

// build_pitch_effect, then its preparation for `config`.
//
//     auto effect = create_pitch_effect(PitchDirection::Up, settings, config);
std::expected<std::unique_ptr<audio::Effect>, audio::AudioCoreError> create_pitch_effect(
    PitchDirection direction, const JsonValue& settings, const audio::ProcessConfig& config);

// The factory of "high-pitch" (K = HighPitch, D = Up) or "low-pitch" (LowPitch, Down): the
// algorithm is structural, pitch and (with "natural") formant are live.
template <domain::EffectId::Kind K, PitchDirection D>
class PitchFactory final : public EffectFactory {
  public:
    std::string_view id() const override { return domain::EffectId(K).as_str(); }
    std::expected<std::unique_ptr<audio::Effect>, audio::AudioCoreError> create(
        const JsonValue& settings, const audio::ProcessConfig& config) const override {
        return create_pitch_effect(D, settings, config);
    }
    ParamValues param_values(const JsonValue& settings) const override {
        return collect_param_values(domain::EffectId(K), settings);
    }
    bool needs_rebuild(const JsonValue& old_settings,
                       const JsonValue& new_settings) const override {
        return structural_params_differ(domain::EffectId(K), old_settings, new_settings);
    }
};

using HighPitchFactory = PitchFactory<domain::EffectId::HighPitch, PitchDirection::Up>;
using LowPitchFactory = PitchFactory<domain::EffectId::LowPitch, PitchDirection::Down>;

}  // namespace qm::effects
