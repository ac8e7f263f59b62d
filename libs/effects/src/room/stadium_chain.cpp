// A PA-system colour: fourth-order Butterworth high-pass, presence peak, an RMS compressor with
// +38 dB of drive into a 20:1 peak limiter, tanh saturation and a muffled top end.
#include <cmath>

#include <quillmarsh/dsp/envelope_follower.hpp>
#include <quillmarsh/dsp/numeric.hpp>

#include "room_reverb.hpp"

namespace qm::effects {
namespace {

constexpr float kDrive = 79.432816f;                  // +38 dB
constexpr float kCompressorThreshold = 0.007943284f;  // -42 dB
// Slopes are 1 - 1/ratio, the share of the excess in decibels that is taken away: 1 - 1/12 here
// and 1 - 1/20 for the limiter.
constexpr float kCompressorSlope = 0.9166667f;        // 12:1
constexpr float kLimiterThreshold = 0.70794576f;      // -3 dB
constexpr float kLimiterSlope = 0.95f;                // 20:1
constexpr float kOutputGain = 0.6606935f;             // -3.6 dB

dsp::RampedBiquad high_pass_380(float rate, float resonance_db) noexcept {
    return dsp::RampedBiquad(
        rate, {.kind = dsp::BiquadKind::HighPass, .freq_hz = 380.0f, .resonance_db = resonance_db});
}
dsp::RampedBiquad peaking(float rate, float freq_hz, float q, float gain_db) noexcept {
    return dsp::RampedBiquad(
        rate, {.kind = dsp::BiquadKind::Peaking, .freq_hz = freq_hz, .q = q, .gain_db = gain_db});
}

// One step of a one-pole low-pass toward `x`.
float one_pole(float& state, float coef, float x) noexcept {
    // `coef` is the share of the old distance to `x` that remains: 0 follows the input at once,
    // values near 1 move slowly.
    state = dsp::flush_tiny(x + (state - x) * coef);
    return state;
}

}  // namespace

// The first two high-passes share 380 Hz but differ in resonance; -5.33 dB and 2.32 dB are the Q
// values 0.541 and 1.307 that make two second-order sections one fourth-order Butterworth. The
// low-pass time constants are 1 / (2 pi f), about 19.9 µs for 8000 Hz and 39.8 µs for 4000 Hz.
StadiumChain::StadiumChain(float rate) noexcept
    : hp380_a_(high_pass_380(rate, -5.3329f)),
      hp380_b_(high_pass_380(rate, 2.3224f)),
      peak1900_(peaking(rate, 1900.0f, 1.2f, 6.0f)),
      peak9000_(peaking(rate, 9000.0f, 0.7f, -10.0f)),
      hp380_c_(high_pass_380(rate, dsp::kButterworthResonanceDb)),
      lp8k_coef_(dsp::one_pole_coefficient(1.9894367e-05, rate)),
      lp4k_coef_(dsp::one_pole_coefficient(3.9788734e-05, rate)),
      compressor_env_{.rise = dsp::one_pole_coefficient(0.005, rate),
                      .fall = dsp::one_pole_coefficient(0.15, rate),
                      .rms_mode = true},
      limiter_env_{.rise = 0.0f, .fall = dsp::one_pole_coefficient(0.08, rate)} {}

float StadiumChain::process(float x) noexcept {
    float u = hp380_b_.process(0, hp380_a_.process(0, x));
    u = one_pole(lp8k_state_, lp8k_coef_, u);
    float b = peak1900_.process(0, u);

    // The level is taken before the drive, so the threshold refers to the undriven signal. An RMS
    // of -30 dB is 12 dB over it and loses 11 dB; with the 38 dB of drive it arrives at -3 dB.
    const float rms = compressor_env_.process(b);
    b *= kDrive;
    if (rms > kCompressorThreshold) {
        b *= std::pow(rms / kCompressorThreshold, -kCompressorSlope);
    }
    // Follows the driven and compressed signal, so it must come after both. A peak 20 dB over the
    // threshold loses 19 dB.
    const float peak = limiter_env_.process(b);
    if (peak > kLimiterThreshold) {
        b *= std::pow(peak / kLimiterThreshold, -kLimiterSlope);
    }

    // tanh bounds what the limiter lets through to ±1, and the low-pass after it softens the
    // harmonics this adds.
    float o = one_pole(lp4k_state_, lp4k_coef_, std::tanh(b));
    return hp380_c_.process(0, peak9000_.process(0, o)) * kOutputGain;
}

void StadiumChain::reset() noexcept {
    for (dsp::RampedBiquad* section : {&hp380_a_, &hp380_b_, &peak1900_, &peak9000_, &hp380_c_}) {
        section->reset();
    }
    lp8k_state_ = 0.0f;
    lp4k_state_ = 0.0f;
    // Only the followers' levels are cleared; their rise and fall coefficients stay valid for the
    // rate.
    compressor_env_.env = 0.0f;
    limiter_env_.env = 0.0f;
}

}  // namespace qm::effects
