// K-weighting after ITU-R BS.1770-4, its two stages written as bilinear transforms of their
// analogue prototypes (the parametrisation of B. De Man, "Evaluation of implementations of the
// EBU R128 loudness measurement", AES 145, 2018):
//   shelf     H(s) = (Vh s² + Vb (w/Q) s + w²) / (s² + (w/Q) s + w²), Vb = sqrt(Vh)
//   high-pass H(s) = s² / (s² + (w/Q) s + w²), left unnormalised as the recommendation has it.
// The cookbook shelf differs from this one by up to 0.45 dB in the transition band.
#include <cmath>
#include <numbers>

#include <quillmarsh/dsp/k_weighting.hpp>

namespace qm::dsp {
namespace {

constexpr float kFallbackRate = 48000.0f;

double prewarped(double hz, float rate) noexcept {
    return std::tan(std::numbers::pi * hz / rate);
}

BiquadCoeffs k_shelf(float rate) noexcept {
    const double k = prewarped(KWeighting::kShelfHz, rate);
    const double vh = std::pow(10.0, KWeighting::kShelfGainDb / 20.0);
    const double vb = std::sqrt(vh);
    const double kq = k / KWeighting::kShelfQ;
    const double a0 = 1.0 + kq + k * k;
    return {(vh + vb * kq + k * k) / a0, 2.0 * (k * k - vh) / a0, (vh - vb * kq + k * k) / a0,
            2.0 * (k * k - 1.0) / a0, (1.0 - kq + k * k) / a0};
}

BiquadCoeffs k_high_pass(float rate) noexcept {
    const double k = prewarped(KWeighting::kHighPassHz, rate);
    const double q = std::pow(10.0, KWeighting::kHighPassResonanceDb / 20.0);
    const double kq = k / q;
    const double a0 = 1.0 + kq + k * k;
    return {1.0, -2.0, 1.0, 2.0 * (k * k - 1.0) / a0, (1.0 - kq + k * k) / a0};
}

float usable_rate(float rate) noexcept {
    // Above twice the shelf frequency the prewarp stays finite and the poles stable.
    return std::isfinite(rate) && rate > 4000.0f ? rate : kFallbackRate;
}

}  // namespace

KWeighting::KWeighting(float sample_rate) noexcept
    : shelf_(k_shelf(usable_rate(sample_rate))),
      high_pass_(k_high_pass(usable_rate(sample_rate))) {}

}  // namespace qm::dsp
