// Level-gated 1 kHz bleep: a running 256-sample RMS (re-summed exactly once per window so
// rounding cannot drift), a hold timer and a raised-cosine fade.
#include "censor.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <numeric>

#include <quillmarsh/domain/param_tables.hpp>

#include "effect_setup.hpp"

namespace qm::effects {
namespace {

using Param = domain::CensorParam;
constexpr const auto& kParams = domain::kCensorParams;
constexpr domain::RangeParam kThresholdRange = kParams.range(Param::Threshold);
constexpr domain::RangeParam kVolumeRange = kParams.range(Param::Volume);

}  // namespace

// A value that is not finite becomes the parameter's default, and a finite one is clamped to its
// range. The volume starts at rest on its value, so the first bleep does not glide up from another
// level.
CensorEffect::CensorEffect(float threshold, float volume) noexcept
    : threshold_(
          finite_clamped(threshold, kParams.default_value(Param::Threshold), kThresholdRange)),
      volume_(dsp::LinearRamp::at_rest(
          finite_clamped(volume, kParams.default_value(Param::Volume), kVolumeRange))) {}

CensorEffect CensorEffect::from_settings(const JsonValue& settings) {
    const auto params = read_typed_params<domain::CensorParams>(domain::EffectId::Censor, settings);
    return CensorEffect(params.threshold, params.volume);
}

// The rate is checked before anything is written, so a refused rate leaves the earlier lengths in
// place. At 48000 the glide is 960 samples, the fade 240, the hold 2400 and the phase step 1/48.
// The fade is at least 1 sample because gate() divides by it.
std::expected<void, audio::AudioCoreError> CensorEffect::prepare(
    const audio::ProcessConfig& config) {
    if (auto ok = check_sample_rate(config.sample_rate); !ok) {
        return ok;
    }
    const double rate = config.sample_rate;
    ramp_samples_ = param_ramp_samples(rate);
    fade_samples_ = std::max<std::uint32_t>(1, dsp::ms_to_samples<std::uint32_t>(5.0, rate));
    hold_samples_ = dsp::ms_to_samples<std::uint32_t>(50.0, rate);
    increment_ = kToneHz / rate;
    reset();
    return {};
}

// The window, its sum, its position and the nonzero count are cleared together because detect()
// updates them incrementally and relies on their agreement. The threshold is a setting, not
// running state, and is kept.
void CensorEffect::reset() noexcept {
    volume_.snap();
    window_.fill(0.0);
    window_pos_ = 0;
    window_sum_ = 0.0;
    nonzero_ = 0;
    above_ = false;
    hold_count_ = 0;
    fade_pos_ = 0;
    phase_ = 0.0;
}

// A value that is not finite leaves the parameter as it was, and an index that matches neither
// case does nothing.
void CensorEffect::set_param(std::uint16_t index, float value) noexcept {
    if (!std::isfinite(value)) {
        return;
    }
    switch (static_cast<Param>(index)) {
        case Param::Threshold:
            threshold_ = clamp_to(kThresholdRange, value);
            break;
        case Param::Volume:
            volume_.glide_to(clamp_to(kVolumeRange, value), ramp_samples_);
            break;
    }
}

// At 48000 this is 256 + 2400 + 240 = 2896 samples.
std::uint32_t CensorEffect::tail() const noexcept {
    return static_cast<std::uint32_t>(kWindowSamples) + hold_samples_ + fade_samples_;
}

// Swaps the oldest square for the newest, so the cost per sample stays constant apart from the
// re-sum at each wrap. The divisor is 256 even while the window still fills: a constant 0.5 after
// a reset reads 0.25 after 64 samples and 0.5 after 256.
double CensorEffect::detect(float x) noexcept {
    const double old = window_[window_pos_];
    if (old != 0.0) {
        --nonzero_;
    }
    const double d = static_cast<double>(x) * x;
    if (d != 0.0) {
        ++nonzero_;
    }
    window_[window_pos_] = d;
    window_sum_ = window_sum_ + d - old;
    if (++window_pos_ == kWindowSamples) {
        window_pos_ = 0;
        window_sum_ = std::accumulate(window_.begin(), window_.end(), 0.0);
    }
    // The running sum can keep a rounding residue after the last nonzero square has left. The
    // count gives an exact 0, so silence cannot open the gate even at threshold 0.
    if (nonzero_ == 0) {
        return 0.0;
    }
    // Rounding can also push the sum slightly below 0, which would turn the square root into NaN.
    return std::sqrt(std::max(window_sum_, 0.0) / kWindowSamples);
}

// The fade position moves by one step per sample in either direction, so a voice that returns
// during the fade-out continues from the current gain without a jump. A level equal to the
// threshold counts as below it.
double CensorEffect::gate(double level) noexcept {
    const auto rise = [this] { fade_pos_ = std::min(fade_pos_ + 1, fade_samples_); };
    const auto fall = [this] { fade_pos_ = fade_pos_ > 0 ? fade_pos_ - 1 : 0; };
    if (level > threshold_) {
        above_ = true;
        hold_count_ = 0;
        rise();
    } else if (above_) {
        // With a hold of 2400, the first 2399 samples below the threshold keep the bleep up and
        // the 2400th closes the gate and starts the fall. A level above the threshold in between
        // restarts the count.
        ++hold_count_;
        if (hold_count_ < hold_samples_) {
            rise();
        } else {
            above_ = false;
            fall();
        }
    } else {
        fall();
    }
    if (fade_pos_ == 0) {
        return 0.0;
    }
    if (fade_pos_ >= fade_samples_) {
        return 1.0;
    }
    // With a fade of 240, position 60 gives about 0.146 and position 120 gives 0.5. Both ends were
    // returned above as exact values.
    return 0.5 - 0.5 * std::cos(std::numbers::pi * fade_pos_ / fade_samples_);
}

// Each input sample is measured before it is overwritten. The volume glide and the tone's phase
// move on during silence too, so both depend on elapsed samples and not on when the gate opens.
void CensorEffect::process(const audio::ProcessContext&, std::span<float> samples) noexcept {
    for (float& x : samples) {
        const double envelope = gate(detect(x));
        const float volume = volume_.step();
        x = envelope != 0.0
                ? static_cast<float>(envelope * volume * std::sin(2.0 * std::numbers::pi * phase_))
                : 0.0f;
        // Keeps the phase in [0, 1), so the sine's argument does not grow and lose precision over
        // a long run.
        const double next = phase_ + increment_;
        phase_ = std::isfinite(next) ? next - std::floor(next) : 0.0;
        if (phase_ >= 1.0 || phase_ < 0.0) {
            phase_ = 0.0;
        }
    }
}

}  // namespace qm::effects
