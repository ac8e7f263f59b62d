#include <algorithm>
#include <cmath>

#include <quillmarsh/effects/effect_setup.hpp>
#include <quillmarsh/effects/pitch/pitch_effect.hpp>
#include <quillmarsh/effects/pitch/simple_pitch_effect.hpp>
#include <quillmarsh/effects/pitch/stretch_pitch_effect.hpp>

namespace qm::effects {

namespace {
constexpr float kMaxShiftSt = 24.0f;
}  // namespace

float clamp_pitch(PitchDirection direction, float semitones) noexcept {
    if (!std::isfinite(semitones)) {
        return 0.0f;
    }
    return direction == PitchDirection::Up ? std::clamp(semitones, 0.0f, kMaxShiftSt)
                                           : std::clamp(semitones, -kMaxShiftSt, 0.0f);
}

PitchSettings read_pitch_settings(PitchDirection direction, const JsonValue& settings) {
    const domain::EffectParams params = domain::EffectParams::from_json(
        direction == PitchDirection::Up ? domain::EffectId::HighPitch : domain::EffectId::LowPitch,
        settings);
    PitchSettings read;
    if (const auto algorithm = params.get("algorithm")) {
        read.algorithm = static_cast<domain::PitchAlgorithm>(static_cast<int>(*algorithm));
    }
    read.pitch_st = clamp_pitch(direction, params.get("pitch").value_or(0.0f));
    const float formant = params.get("formant").value_or(0.0f);
    read.formant_st = std::isfinite(formant) ? std::clamp(formant, -12.0f, 12.0f) : 0.0f;
    return read;
}

std::unique_ptr<audio::Effect> build_pitch_effect(PitchDirection direction,
                                                  const PitchSettings& settings) {
    switch (settings.algorithm) {
        case domain::PitchAlgorithm::ToneCompat:
            return std::make_unique<SimplePitchEffect>(direction, settings.pitch_st);
        case domain::PitchAlgorithm::Natural:
            return std::make_unique<StretchPitchEffect>(direction, true, settings.pitch_st,
                                                        settings.formant_st);
        case domain::PitchAlgorithm::Signalsmith:
            break;
    }
    return std::make_unique<StretchPitchEffect>(direction, false, settings.pitch_st, 0.0f);
}

std::expected<std::unique_ptr<audio::Effect>, audio::AudioCoreError> create_pitch_effect(
    PitchDirection direction, const JsonValue& settings, const audio::ProcessConfig& config) {
    std::unique_ptr<audio::Effect> effect =
        build_pitch_effect(direction, read_pitch_settings(direction, settings));
    if (auto prepared = effect->prepare(config); !prepared) {
        return std::unexpected(std::move(prepared.error()));
    }
    return effect;
}

}  // namespace qm::effects
