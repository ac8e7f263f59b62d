/*
 * Turns a settings object into a ready pitch effect. The settings are read into the typed
 * parameters of the chosen direction, clamped into one PitchSettings, and used to pick and
 * construct the effect, which is then prepared. Both directions share this path and differ in
 * their parameter type and pitch range.
 */
#include "pitch/pitch_effect.hpp"

#include <algorithm>
#include <cmath>

#include <quillmarsh/domain/param_tables.hpp>

#include "effect_setup.hpp"
#include "pitch/simple_pitch_effect.hpp"
#include "pitch/stretch_pitch_effect.hpp"

namespace qm::effects {
namespace {

using Param = domain::PitchShiftParam;
constexpr domain::RangeParam kUpRange = domain::kHighPitchParams.range(Param::Pitch);
constexpr domain::RangeParam kDownRange = domain::kLowPitchParams.range(Param::Pitch);
constexpr domain::RangeParam kFormantRange = domain::kHighPitchParams.range(Param::Formant);
// kFormantRange is read from the upward table alone but clamps both directions, so the build must
// stop if the two tables ever part.
static_assert(kFormantRange.value_min == domain::kLowPitchParams.range(Param::Formant).value_min &&
                  kFormantRange.value_max ==
                      domain::kLowPitchParams.range(Param::Formant).value_max,
              "both directions shift the formants over one range");

// A template because the two directions have separate parameter types with the same field names.
template <class P>
PitchSettings pitch_settings(PitchDirection direction, const P& params) {
    return {.algorithm = params.algorithm,
            .pitch_st = clamp_pitch(direction, params.pitch),
            .formant_st = clamp_formant(params.formant)};
}

}  // namespace

// The finite test comes first because NaN has no place in a range; 0 leaves the pitch unshifted.
float clamp_pitch(PitchDirection direction, float semitones) noexcept {
    if (!std::isfinite(semitones)) {
        return 0.0f;
    }
    return clamp_to(direction == PitchDirection::Up ? kUpRange : kDownRange, semitones);
}

float clamp_formant(float semitones) noexcept {
    return std::isfinite(semitones) ? clamp_to(kFormantRange, semitones) : 0.0f;
}

PitchSettings read_pitch_settings(PitchDirection direction, const JsonValue& settings) {
    if (direction == PitchDirection::Up) {
        return pitch_settings(direction, read_typed_params<domain::HighPitchParams>(
                                             domain::EffectId::HighPitch, settings));
    }
    return pitch_settings(
        direction, read_typed_params<domain::LowPitchParams>(domain::EffectId::LowPitch, settings));
}

// Signalsmith, and any value outside the enum, leaves the switch for the last return, where the
// formant setting is replaced by 0. ToneCompat takes no formant shift at all.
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
    // On failure the error is moved out and the half-built effect is destroyed with its pointer,
    // so a caller receives either a prepared effect or an error.
    if (auto prepared = effect->prepare(config); !prepared) {
        return std::unexpected(std::move(prepared.error()));
    }
    return effect;
}

}  // namespace qm::effects
