// Amplitude modulation by a sine LFO mapped onto a gain of 0.5..1.0.
#include "tremolo.hpp"

#include "effect_setup.hpp"

namespace qm::effects {
namespace {

using Param = domain::TremoloParam;
constexpr float kDefaultRateHz = domain::kTremoloParams.default_value(Param::Rate);

}  // namespace

TremoloEffect::TremoloEffect(float rate_hz) noexcept
    : rate_(dsp::LinearRamp::at_rest(finite_clamped(rate_hz, kDefaultRateHz, kRateRange))) {}

TremoloEffect TremoloEffect::from_settings(const JsonValue& settings) {
    const auto params =
        read_typed_params<domain::TremoloParams>(domain::EffectId::Tremolo, settings);
    return TremoloEffect(params.tremolo);
}

// Cycles per sample: 5 Hz at 48000 Hz is about 0.000104.
double TremoloEffect::increment_for(float rate_hz) const noexcept {
    return sample_rate_ > 0.0 ? rate_hz / sample_rate_ : 0.0;
}

std::expected<void, audio::AudioCoreError> TremoloEffect::prepare(
    const audio::ProcessConfig& config) {
    if (auto ok = check_sample_rate(config.sample_rate); !ok) {
        return ok;
    }
    sample_rate_ = config.sample_rate;
    ramp_samples_ = param_ramp_samples(sample_rate_);
    // Has to follow the new sample rate, because reset derives the LFO increment from it.
    reset();
    return {};
}

void TremoloEffect::reset() noexcept {
    // Snapping comes first so that the increment is computed from the target rate and not from a
    // point within a glide. The phase returns to 0, so each restart gives the same sweep.
    rate_.snap();
    lfo_.phase = 0.0;
    lfo_.increment = increment_for(rate_.current);
}

void TremoloEffect::set_param(std::uint16_t index, float value) noexcept {
    if (!std::isfinite(value)) {
        return;
    }
    switch (static_cast<Param>(index)) {
        case Param::Rate:
            // Only the target moves here; process carries the change into the LFO.
            rate_.glide_to(clamp_to(kRateRange, value), ramp_samples_);
            break;
    }
}

void TremoloEffect::process(const audio::ProcessContext& context,
                            std::span<float> samples) noexcept {
    std::uint64_t position = context.position;
    for (float& x : samples) {
        // The ramp advances on every sample so that a glide keeps its length, though the increment
        // is refreshed only at control positions. Those depend on the stream position and not on
        // the start of the buffer, so cutting the same stream into other buffer sizes leaves the
        // refresh points where they were.
        const float rate_hz = rate_.step();
        if (is_control_position(position++)) {
            lfo_.increment = increment_for(rate_hz);
        }
        x = static_cast<float>(x * lfo_.scaled(lfo_.next_waveform()));
    }
}

}  // namespace qm::effects
