/*
 * Produces bursts of band-limited noise. trigger restarts the envelope; next_sample then runs
 * white noise through the high-pass and the low-pass, scales it and fades it until burst_len_
 * samples are out. A new object is silent, because burst_pos_ starts at the end of the burst.
 */
#include <algorithm>
#include <cmath>

#include <quillmarsh/base/numeric.hpp>
#include <quillmarsh/dsp/band_noise.hpp>
#include <quillmarsh/dsp/numeric.hpp>
#include <quillmarsh/dsp/time_units.hpp>

namespace qm::dsp {

namespace {

constexpr double kExpMinus5 = 0.006737946999085467;  // e^-5, where the burst envelope ends

// Uniform noise in [-1, 1) has variance 1/3, so a share bw of its band keeps an RMS near sqrt(bw /
// 3). The gain brings that to 1/3, which puts the clamp in next_sample at three times the RMS.
float band_gain(float low_hz, float high_hz, float rate) noexcept {
    const float bw = std::fmax(std::fmin((high_hz - low_hz) / (rate / 2.0f), 1.0f), 0.001f);
    return 1.0f / (3.0f * std::sqrt(bw / 3.0f));
}

}  // namespace

BandNoise::BandNoise(float sample_rate, const BandNoiseSettings& settings)
    : noise_(settings.seed),
      hp_(rate_or_default(sample_rate), {.kind = BiquadKind::HighPass, .freq_hz = settings.low_hz}),
      lp_(rate_or_default(sample_rate), {.kind = BiquadKind::LowPass, .freq_hz = settings.high_hz}),
      gain_(band_gain(settings.low_hz, settings.high_hz, rate_or_default(sample_rate))),
      burst_len_(std::max<std::uint32_t>(
          1, ms_to_samples<std::uint32_t>(settings.burst_ms, rate_or_default(sample_rate)))),
      burst_pos_(burst_len_),
      decay_step_(std::exp(-5.0 / static_cast<double>(burst_len_))) {}

void BandNoise::trigger(float amplitude) noexcept {
    amplitude_ = std::isfinite(amplitude) ? std::max(0.0f, amplitude) : 0.0f;
    burst_pos_ = 0;
    decay_ = 1.0;
}

float BandNoise::next_sample() noexcept {
    if (burst_pos_ >= burst_len_) {
        return 0.0f;
    }
    const double falling = decay_;  // e^(-5 t) with t = burst_pos_ / burst_len_
    decay_ *= decay_step_;
    ++burst_pos_;
    const float y = lp_.process(0, hp_.process(0, noise_.next_sample()));
    // Subtracting e^-5 and rescaling makes the burst start at 1 and fade towards 0 instead of
    // breaking off at 0.0067.
    const double envelope = std::max(0.0, (falling - kExpMinus5) / (1.0 - kExpMinus5));
    return static_cast<float>(std::clamp(y * gain_, -1.0f, 1.0f) * envelope * amplitude_);
}

}  // namespace qm::dsp
