/*
 * Produces short bursts of band-shaped noise with a fixed envelope. The constructor settles the
 * filters, measures the noise's usual level and stores a snapshot of the generator; render then
 * fills the buffer with fresh noise and sets the gain, and next_sample plays it out. Until render
 * is called, and again after the last sample, the output is silent. All noise passes through
 * noise_step, so calibration and bursts share one running filter and generator state.
 */
#include <algorithm>
#include <cmath>
#include <numbers>

#include <quillmarsh/base/numeric.hpp>
#include <quillmarsh/dsp/equal_power.hpp>
#include <quillmarsh/dsp/numeric.hpp>
#include <quillmarsh/dsp/squelch_burst.hpp>

namespace qm::dsp {

namespace {

constexpr float kSmoothingRadPerS = 7539.8228f;  // 2 pi x 1200 Hz
constexpr float kMinus45Db = 0.005623413f;
constexpr double kTiniestRms = 0x1p-150;  // a calibration this quiet is unusable

// At 48 kHz the buffer is 1536 samples, the fade-in 48, and the hold and the two decays end at
// 144, 384 and 1440.
std::uint32_t count_for(double seconds, float rate) noexcept {
    return round_to<std::uint32_t>(seconds * static_cast<double>(rate));
}

}  // namespace

SquelchBurst::SquelchBurst(float sample_rate, std::uint32_t seed)
    : filters_{RampedBiquad(
                   rate_or_default(sample_rate),
                   {.kind = BiquadKind::HighPass, .freq_hz = 300.0f, .resonance_db = -5.3329f}),
               RampedBiquad(
                   rate_or_default(sample_rate),
                   {.kind = BiquadKind::HighPass, .freq_hz = 300.0f, .resonance_db = 2.3229f}),
               RampedBiquad(
                   rate_or_default(sample_rate),
                   {.kind = BiquadKind::LowPass, .freq_hz = 3000.0f, .resonance_db = -5.3329f}),
               RampedBiquad(
                   rate_or_default(sample_rate),
                   {.kind = BiquadKind::LowPass, .freq_hz = 3000.0f, .resonance_db = 2.3229f}),
               RampedBiquad(
                   rate_or_default(sample_rate),
                   {.kind = BiquadKind::LowPass, .freq_hz = 450.0f, .resonance_db = -3.0103f})},
      buffer_(std::max<std::uint32_t>(1, count_for(0.032, rate_or_default(sample_rate))), 0.0f),
      noise_(seed),
      smooth_coef_(std::exp(-kSmoothingRadPerS / rate_or_default(sample_rate))),
      hold_end_(count_for(0.003, rate_or_default(sample_rate))),
      decay1_end_(count_for(0.008, rate_or_default(sample_rate))),
      decay2_end_(count_for(0.030, rate_or_default(sample_rate))),
      fade_in_(std::max<std::uint32_t>(1, count_for(0.001, rate_or_default(sample_rate)))),
      total_(static_cast<std::uint32_t>(buffer_.size())),
      pos_(total_) {
    const float rate = rate_or_default(sample_rate);
    // The first 0.1 s is discarded so that the filters' start-up does not enter the calibration.
    for (std::uint32_t i = 0, n = count_for(0.1, rate); i < n; ++i) {
        noise_step();
    }
    const auto calibration = saturating_cast<std::uint32_t>(rate);
    double sum = 0.0;
    for (std::uint32_t i = 0; i < calibration; ++i) {
        const double v = noise_step();
        sum += v * v;
    }
    const double rms = calibration > 0 ? std::sqrt(sum / calibration) : 0.0;
    // Zero marks an unusable calibration; render then arrives at a gain close to zero.
    inv_rms_cal_ = rms > kTiniestRms ? static_cast<float>(1.0 / rms) : 0.0f;
    snapshot_ = std::make_unique<Snapshot>(Snapshot{filters_, noise_, smooth_coef_, smooth_state_});
}

float SquelchBurst::noise_step() noexcept {
    float y = noise_.next_sample();
    for (RampedBiquad& filter : filters_) {
        y = filter.process(0, y);
    }
    // A one-pole low-pass: the state moves towards y and keeps the share smooth_coef_ of the old
    // difference. Only the stored state is flushed, not the returned value.
    const float s = (smooth_state_ - y) * smooth_coef_ + y;
    smooth_state_ = flush_tiny(s);
    return s;
}

// A level that is not finite or not positive gives a silent burst, yet the noise generator still
// advances by a whole buffer.
void SquelchBurst::render(float level) noexcept {
    level_ = (std::isfinite(level) && level > 0.0f) ? level : 0.0f;
    for (float& sample : buffer_) {
        sample = noise_step();
    }
    // Measure over the hold segment. At very low rates the window may reach past the buffer;
    // those samples count as silence.
    const std::uint32_t end = std::max(fade_in_ + 1, std::min(hold_end_, total_));
    float sum = 0.0f;
    for (std::uint32_t i = fade_in_; i < std::min(end, total_); ++i) {
        sum += buffer_[i] * buffer_[i];
    }
    const float rms = std::sqrt(sum / static_cast<float>(end - fade_in_));
    // Noise that came out quieter than a quarter of the calibration level is not boosted further.
    const float floor = 0.25f / std::max(inv_rms_cal_, 1e-12f);
    gain_ = level_ / std::max(rms, floor);
    pos_ = 0;
}

// The pieces meet without a jump: a fade up to 1, a hold, 0 to -15 dB, -15 to -45 dB, then a
// straight line from the -45 dB gain towards zero. At 48 kHz, p = 264 is halfway through the first
// decay, at -7.5 dB or about 0.42, and p = 912 is halfway through the second, at -30 dB or about
// 0.032.
float SquelchBurst::envelope(std::uint32_t p) const noexcept {
    if (p < fade_in_) {
        const float s = equal_power_gain(static_cast<float>(p + 1) / static_cast<float>(fade_in_));
        return s * s;
    }
    if (p < hold_end_) {
        return 1.0f;
    }
    if (p < decay1_end_) {
        const float db = -15.0f * static_cast<float>(p - hold_end_) /
                         static_cast<float>(std::max<std::uint32_t>(1, decay1_end_ - hold_end_));
        return std::pow(10.0f, db / 20.0f);
    }
    if (p < decay2_end_) {
        const float db =
            -15.0f - 30.0f * static_cast<float>(p - decay1_end_) /
                         static_cast<float>(std::max<std::uint32_t>(1, decay2_end_ - decay1_end_));
        return std::pow(10.0f, db / 20.0f);
    }
    // Guards the unsigned subtraction when p is at or past the end.
    const std::uint32_t left = total_ > p ? total_ - p : 0;
    return kMinus45Db * static_cast<float>(left) /
           static_cast<float>(
               std::max<std::uint32_t>(1, total_ > decay2_end_ ? total_ - decay2_end_ : 0));
}

float SquelchBurst::next_sample() noexcept {
    if (pos_ >= total_) {
        return 0.0f;
    }
    const std::uint32_t p = pos_++;
    return buffer_[p] * gain_ * envelope(p);
}

// Returns to the state just after calibration without repeating it, so the next burst uses the
// same noise as the first one did. The buffer keeps its old samples, but with pos_ at total_ they
// are not played.
void SquelchBurst::reset() noexcept {
    filters_ = snapshot_->filters;
    noise_ = snapshot_->noise;
    smooth_coef_ = snapshot_->smooth_coef;
    smooth_state_ = snapshot_->smooth_state;
    pos_ = total_;
    level_ = 0.0f;
    gain_ = 0.0f;
}

}  // namespace qm::dsp
