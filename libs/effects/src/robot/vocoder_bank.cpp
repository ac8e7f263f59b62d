// Channel vocoder after H. Dudley, "Remaking speech" (1939), with the usual sibilance switch:
// in hissing sounds the bands are excited by white noise instead of the carrier.
#include "robot/vocoder_bank.hpp"

#include <algorithm>
#include <cmath>

#include <quillmarsh/base/numeric.hpp>

#include "robot/follow_with_floor.hpp"

namespace qm::effects {
namespace {

// A fixed seed makes the noise, and so the output, repeatable from one bank to the next.
constexpr std::uint32_t kNoiseSeed = 0x0B070001u;
constexpr float kDirectGain = 0.5011872f;  // -6 dB
constexpr float kSibilanceFloor = 1e-9f;
constexpr double kSibilanceTime_s = 0.008;
// The highs at 18 dB below the lows give no sibilance, at 6 dB above full sibilance.
constexpr float kSibilanceOffset_db = 18.0f;
constexpr float kSibilanceSpan_db = 12.0f;

dsp::RampedBiquad section(float rate, dsp::BiquadKind kind, float hz, float resonance_db) {
    return dsp::RampedBiquad(rate, {.kind = kind, .freq_hz = hz, .resonance_db = resonance_db});
}

dsp::EnvelopeFollower power_follower(double rise_s, double fall_s, float rate) {
    return {dsp::one_pole_coefficient(rise_s, rate), dsp::one_pole_coefficient(fall_s, rate), 0.0f,
            true};
}

// The lanes copy the coefficients out of this array, so it only has to live until their
// constructor returns.
std::array<dsp::VocoderBand, kVocoderBands> make_bands(float rate) {
    std::array<dsp::VocoderBand, kVocoderBands> bands;
    for (std::size_t k = 0; k < kVocoderBands; ++k) {
        bands[k] = make_vocoder_band(rate, kVocoderCentresHz[k]);
    }
    return bands;
}

}  // namespace

// One filter design is copied for all three signals, so voice, carrier and noise are measured over
// the same band with the same delay.
dsp::VocoderBand make_vocoder_band(float sample_rate, float centre_hz) noexcept {
    const dsp::RampedBiquadCascade filter(
        sample_rate, {.kind = dsp::BiquadKind::BandPass, .freq_hz = centre_hz, .q = kVocoderBandQ});
    const dsp::EnvelopeFollower carrier = power_follower(0.02, 0.02, sample_rate);
    return {{filter, filter, filter}, {power_follower(0.003, 0.02, sample_rate), carrier, carrier}};
}

// One delay has to serve all twenty bands. With equal Q the lower bands peak later and the higher
// ones sooner, so a band from the middle of the series is the compromise.
std::uint32_t vocoder_alignment_samples(float sample_rate) noexcept {
    const dsp::RampedBiquadCascade middle(
        sample_rate,
        {.kind = dsp::BiquadKind::BandPass, .freq_hz = kVocoderCentresHz[10], .q = kVocoderBandQ});
    return dsp::impulse_response_peak(
        middle, saturating_cast<std::uint64_t>(std::trunc(0.1 * static_cast<double>(sample_rate))));
}

// The two direct high-pass resonances, -5.3328 and 2.3222 dB, are Qs of about 0.541 and 1.307, the
// pole pairs of a fourth-order Butterworth. lo_env_ copies hi_env_, so hi_env_ must stay declared
// first.
VocoderBank::VocoderBank(float sample_rate, std::uint32_t alignment_samples)
    : lanes_(make_bands(sample_rate)),
      noise_(kNoiseSeed),
      hi_detect_(
          section(sample_rate, dsp::BiquadKind::HighPass, 4000.0f, dsp::kButterworthResonanceDb)),
      lo_detect_(
          section(sample_rate, dsp::BiquadKind::LowPass, 1000.0f, dsp::kButterworthResonanceDb)),
      hi_env_(power_follower(kSibilanceTime_s, kSibilanceTime_s, sample_rate)),
      lo_env_(hi_env_),
      sibilance_coef_(dsp::one_pole_coefficient(kSibilanceTime_s, sample_rate)),
      // A fourth-order Butterworth high-pass as two sections.
      direct_highpass_{section(sample_rate, dsp::BiquadKind::HighPass, 6000.0f, -5.3328f),
                       section(sample_rate, dsp::BiquadKind::HighPass, 6000.0f, 2.3222f)},
      direct_ring_(alignment_samples),
      direct_delay_(alignment_samples) {}

float VocoderBank::next_sibilance(float voice) noexcept {
    const float hi =
        follow_with_floor(hi_env_, hi_detect_.process(0, voice), VocoderBandLanes::kEnvelopeFloor);
    const float lo =
        follow_with_floor(lo_env_, lo_detect_.process(0, voice), VocoderBandLanes::kEnvelopeFloor);
    // The floor keeps the division defined. With both levels at 0 the ratio is 1, so silence
    // drives the sibilance towards 1; bands whose voice level is 0 add nothing either way.
    const float ratio = (hi + kSibilanceFloor) / (lo + kSibilanceFloor);
    // The logarithm only matters between -18 and -6 dB (ratios 0.126 to 0.501); well outside,
    // the target is plainly 0 or 1 (most of the time, in voiced speech and in hiss alike).
    float target = 0.0f;
    // This limit and the lower one lie just outside the sloped range, at about -5.98 and -18.03
    // dB, where the clamped formula already gives 1 and 0, so the target does not jump between
    // branches.
    if (ratio > 0.5025f) {
        target = 1.0f;
    } else if (ratio >= 0.1255f) {
        // A ratio of 0.25 is -12.04 dB, which gives (-12.04 + 18) / 12 = 0.497, about half noise.
        target = std::clamp((20.0f * std::log10(ratio) + kSibilanceOffset_db) / kSibilanceSpan_db,
                            0.0f, 1.0f);
    }
    const float s = target + (sibilance_ - target) * sibilance_coef_;
    // Decay towards 0 would otherwise go on through ever smaller values; this ends it at exactly
    // 0.
    sibilance_ = s < kSibilanceFloor ? 0.0f : s;
    return sibilance_;
}

float VocoderBank::direct_path(float voice) noexcept {
    const float high = direct_highpass_[1].process(0, direct_highpass_[0].process(0, voice));
    // Reading before the push adds one sample to the delay: an alignment of 68 delays the highs by
    // 69. Swapping the two lines would shift them against the bands.
    const float oldest = direct_ring_.at(direct_delay_);
    direct_ring_.push(high);
    return oldest;
}

float VocoderBank::process(float voice, float carrier) noexcept {
    // Noise is drawn and filtered even when the sibilance is 0, so the noise bands already have
    // settled levels when a hiss begins.
    const float noise = noise_.next_sample();
    const float sibilance = next_sibilance(voice);
    // This must come before mix(), which reads the outputs and levels stored here.
    lanes_.process(voice, carrier, noise);
    float out = lanes_.mix(sibilance);
    // The direct highs are not weighted by the sibilance, so they are added in voiced sounds too.
    out += direct_path(voice) * kDirectGain;
    // Values this small would have subnormal squares in single precision, so they become exactly 0
    // before a later stage follows their level.
    return std::fabs(out) < 1e-20f ? 0.0f : out;
}

void VocoderBank::reset() noexcept {
    lanes_.reset();
    noise_.reset();
    hi_detect_.reset();
    lo_detect_.reset();
    hi_env_.env = 0.0f;
    lo_env_.env = 0.0f;
    sibilance_ = 0.0f;
    for (dsp::RampedBiquad& stage : direct_highpass_) {
        stage.reset();
    }
    // Without this, highs from before the reset would still come out for the length of the delay.
    direct_ring_.clear();
}

}  // namespace qm::effects
