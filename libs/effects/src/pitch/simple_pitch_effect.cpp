// Delay-line pitch shifting: two read heads swept by a sawtooth and crossfaded (see
// DelayPitchShifter). The sweep slope is the exact one, |1 - 2^(semitones / 12)| samples per
// sample, so the voice lands on the requested pitch in both directions.
#include "pitch/simple_pitch_effect.hpp"

#include <cmath>

#include <quillmarsh/base/numeric.hpp>
#include <quillmarsh/domain/param_tables.hpp>
#include <quillmarsh/dsp/numeric.hpp>

#include "effect_setup.hpp"

namespace qm::effects {

SimplePitchEffect::SimplePitchEffect(PitchDirection direction, float pitch_st)
    : pitch_(dsp::LinearRamp::at_rest(clamp_pitch(direction, pitch_st))), direction_(direction) {}

std::expected<void, audio::AudioCoreError> SimplePitchEffect::prepare(
    const audio::ProcessConfig& config) {
    if (auto ok = check_sample_rate(config.sample_rate); !ok) {
        return ok;
    }
    const float rate = config.sample_rate;
    ramp_samples_ = param_ramp_samples(rate);
    shifter_.emplace(rate, dsp::PitchShiftMode::Exact, kWindowS);
    latency_ = round_to<std::uint32_t>(0.5 * static_cast<double>(kWindowS) * rate);
    tail_ = saturating_cast<std::uint32_t>(std::ceil(static_cast<double>(kWindowS) * rate) + 2.0);
    reset();
    return {};
}

void SimplePitchEffect::reset() noexcept {
    pitch_.snap();
    handed_pitch_ = pitch_.current;
    if (shifter_) {
        shifter_->set_pitch(handed_pitch_);
        shifter_->reset();
    }
}

void SimplePitchEffect::set_param(std::uint16_t index, float value) noexcept {
    if (!std::isfinite(value)) {
        return;
    }
    switch (static_cast<domain::PitchShiftParam>(index)) {
        case domain::PitchShiftParam::Pitch:
            pitch_.glide_to(clamp_pitch(direction_, value), ramp_samples_);
            break;
        case domain::PitchShiftParam::Algorithm:  // structural
        case domain::PitchShiftParam::Formant:    // the delay-line shifter keeps the formants
            break;
    }
}

void SimplePitchEffect::process(const audio::ProcessContext& context,
                                std::span<float> samples) noexcept {
    if (!shifter_) {
        return;
    }
    std::uint64_t position = context.position;
    for (float& x : samples) {
        pitch_.step();
        if (is_control_position(position) && pitch_.current != handed_pitch_) {
            handed_pitch_ = pitch_.current;
            shifter_->set_pitch(handed_pitch_);
        }
        x = shifter_->process(position++, dsp::finite_or_zero(x));
    }
}

}  // namespace qm::effects
