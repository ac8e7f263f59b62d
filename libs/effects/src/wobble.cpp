// Vibrato: a delay line read with cubic interpolation at an LFO-swept delay.
#include "wobble.hpp"

#include <cmath>

#include "effect_setup.hpp"

namespace qm::effects {
namespace {

using Param = domain::WobbleParam;
constexpr const auto& kParams = domain::kWobbleParams;
constexpr domain::RangeParam kDepthRange = kParams.range(Param::Depth);

// A standing LFO would hold the delay wherever its phase stopped (at the top of the sweep for a
// new effect, twice the latency): at 0 Hz the sweep closes to its middle instead.
float swing_for(float frequency_hz) noexcept {
    return frequency_hz > 0.0f ? 1.0f : 0.0f;
}

}  // namespace

// swing_ reads the clamped target of frequency_, so frequency_ must stay declared before it.
WobbleEffect::WobbleEffect(float frequency_hz, float depth)
    : frequency_(dsp::LinearRamp::at_rest(
          finite_clamped(frequency_hz, kParams.default_value(Param::Frequency), kFrequencyRange))),
      depth_(dsp::LinearRamp::at_rest(
          finite_clamped(depth, kParams.default_value(Param::Depth), kDepthRange))),
      swing_(dsp::LinearRamp::at_rest(swing_for(frequency_.target))) {}

WobbleEffect WobbleEffect::from_settings(const JsonValue& settings) {
    const auto params = read_typed_params<domain::WobbleParams>(domain::EffectId::Wobble, settings);
    return WobbleEffect(params.frequency, params.depth);
}

double WobbleEffect::increment_for(float frequency_hz) const noexcept {
    // The increment is in cycles per sample: 6 Hz at 48000 Hz gives 0.000125.
    return sample_rate_ > 0.0 ? frequency_hz / sample_rate_ : 0.0;
}

std::expected<void, audio::AudioCoreError> WobbleEffect::prepare(
    const audio::ProcessConfig& config) {
    if (auto ok = check_sample_rate(config.sample_rate); !ok) {
        return ok;
    }
    sample_rate_ = config.sample_rate;
    ramp_samples_ = param_ramp_samples(sample_rate_);
    // At 48000 Hz the sweep spans 240 samples.
    sweep_samples_ = static_cast<float>(0.005 * sample_rate_);
    lfo_.min = 0.0f;
    lfo_.max = sweep_samples_;
    // The line is asked for 6 ms, 288 samples at 48000 Hz, which leaves room above the 5 ms sweep
    // for the neighbours the interpolation reads.
    delay_ = dsp::FractionalDelay(static_cast<float>(0.006 * sample_rate_));
    // This comes last because it derives the LFO increment from the new sample rate.
    reset();
    return {};
}

void WobbleEffect::reset() noexcept {
    frequency_.snap();
    depth_.snap();
    swing_.snap();
    lfo_.phase = 0.0;
    // process refreshes the increment only at control positions, so it must be right already if
    // the first block starts between two of them.
    lfo_.increment = increment_for(frequency_.current);
    delay_.reset();
}

void WobbleEffect::set_param(std::uint16_t index, float value) noexcept {
    if (!std::isfinite(value)) {
        return;
    }
    switch (static_cast<Param>(index)) {
        case Param::Frequency:
            frequency_.glide_to(clamp_to(kFrequencyRange, value), ramp_samples_);
            // The swing follows the clamped target, not the gliding frequency, so it opens or
            // closes over the same ramp as the frequency change.
            swing_.glide_to(swing_for(frequency_.target), ramp_samples_);
            break;
        case Param::Depth:
            depth_.glide_to(clamp_to(kDepthRange, value), ramp_samples_);
            break;
    }
}

void WobbleEffect::process(const audio::ProcessContext& context,
                           std::span<float> samples) noexcept {
    std::uint64_t position = context.position;
    for (float& x : samples) {
        const float frequency_hz = frequency_.step();
        // The test uses this sample's position and then advances it. The frequency ramp still
        // steps on every sample, outside the test, to keep its glide time.
        if (is_control_position(position++)) {
            lfo_.increment = increment_for(frequency_hz);
        }
        // The product moves smoothly even when depth and frequency change together. At 0 the delay
        // rests mid-sweep, 120 samples at 48000 Hz.
        const float depth = depth_.step() * swing_.step();
        const double delay = lfo_.scaled(lfo_.next_waveform(), depth);
        x = delay_.process(x, static_cast<float>(delay));
    }
}

std::uint32_t WobbleEffect::latency() const noexcept {
    // The result is 0 until prepare has set the sweep.
    return static_cast<std::uint32_t>(std::lround(0.5 * sweep_samples_));
}

std::uint32_t WobbleEffect::tail() const noexcept {
    // The last input can come out a full sweep later, plus two samples for the interpolation's
    // reach: 242 at 48000 Hz.
    return static_cast<std::uint32_t>(std::ceil(sweep_samples_)) + 2;
}

}  // namespace qm::effects
