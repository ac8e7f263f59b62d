// The bands of a channel vocoder as lanes of plain arrays: every loop below runs over 60
// independent lanes, so the compiler vectorises it. The filters use the band-pass form of the
// section (b1 = 0, b2 = -b0), which saves a third of the arithmetic and matches the general
// form to rounding.
#include "robot/vocoder_band_lanes.hpp"

#include <cfloat>
#include <cmath>

// The two loops are also compiled for AVX2 where the build makes clones (see cpu_clones.hpp).
#include <quillmarsh/base/cpu_clones.hpp>

namespace qm::effects {

VocoderBandLanes::VocoderBandLanes(
    std::span<const dsp::VocoderBand, kVocoderBands> bands) noexcept {
    for (std::size_t band = 0; band < kVocoderBands; ++band) {
        for (std::size_t role = 0; role < 3; ++role) {
            const std::size_t j = lane(static_cast<BandRole>(role), band);
            const dsp::BiquadCoeffs& c = bands[band].filters[role].coeffs;
            b0_[j] = c.b0;  // a band-pass section's b1 is 0 and its b2 is -b0
            a1_[j] = c.a1;
            a2_[j] = c.a2;
            rise_[j] = bands[band].followers[role].rise;
            fall_[j] = bands[band].followers[role].fall;
        }
    }
}

QM_AVX2_CLONES void VocoderBandLanes::process(float voice, float carrier, float noise) noexcept {
    alignas(64) std::array<double, kLanes> signal;
    for (std::size_t band = 0; band < kVocoderBands; ++band) {
        signal[band] = voice;
        signal[kVocoderBands + band] = carrier;
        signal[2 * kVocoderBands + band] = noise;
    }
    // The slots one sample back (n-1) and two back (n-2); this sample's values overwrite the
    // latter, which then become the newer.
    const History& last = history_[newer_];
    History& older = history_[newer_ ^ 1];
    for (std::size_t j = 0; j < kLanes; ++j) {
        const double x = signal[j];
        const double middle =
            b0_[j] * (x - older.input[j]) - a1_[j] * last.middle[j] - a2_[j] * older.middle[j];
        const double y = b0_[j] * (middle - older.middle[j]) - a1_[j] * last.output[j] -
                         a2_[j] * older.output[j];
        older.input[j] = x;
        older.middle[j] = middle;
        older.output[j] = y;
        signal[j] = y;
    }
    newer_ ^= 1;
    for (std::size_t j = 0; j < kLanes; ++j) {
        output_[j] = static_cast<float>(signal[j]);
    }
    // Every value is loaded before it is chosen, so the choices compile to blends.
    for (std::size_t j = 0; j < kLanes; ++j) {
        const float square = output_[j] * output_[j];
        const float power = square <= FLT_MAX ? square : 0.0f;  // not finite counts as silence
        const float previous = envelope_[j];
        const float rise = rise_[j];
        const float fall = fall_[j];
        const float c = power > previous ? rise : fall;
        const float env = (1.0f - c) * power + c * previous;
        envelope_[j] = env < kEnvelopeFloor ? 0.0f : env;
    }
    for (std::size_t j = 0; j < kLanes; ++j) {
        level_[j] = std::sqrt(envelope_[j]);
    }
}

QM_AVX2_CLONES float VocoderBandLanes::mix(float sibilance) const noexcept {
    // Each band's term in lanes, then four running sums of every fourth band, so that the sum is
    // no chain of twenty additions.
    alignas(64) std::array<float, kVocoderBands> terms;
    const float tonal = 1.0f - sibilance;
    for (std::size_t k = 0; k < kVocoderBands; ++k) {
        const float voice = level_[k];
        const float carrier = level_[kVocoderBands + k];
        const float noise = level_[2 * kVocoderBands + k];
        // A level is 0 or at least sqrt(1e-15): the guards only change lanes that are dropped.
        float carrier_gain = voice / (carrier > 0.0f ? carrier : 1.0f);
        carrier_gain = carrier_gain < kMaxBandGain ? carrier_gain : kMaxBandGain;
        float noise_gain = voice / (noise > 0.0f ? noise : 1.0f);
        noise_gain = noise_gain < kMaxBandGain ? noise_gain : kMaxBandGain;
        const float carrier_term = carrier_gain * output_[kVocoderBands + k] * tonal;
        const float noise_term = noise_gain * output_[2 * kVocoderBands + k] * sibilance;
        // Non-short-circuit ands keep the loop free of branches.
        terms[k] = (((voice > 0.0f) & (carrier > 0.0f)) ? carrier_term : 0.0f) +
                   (((voice > 0.0f) & (noise > 0.0f)) ? noise_term : 0.0f);
    }
    std::array<float, 4> sums{};
    for (std::size_t k = 0; k < kVocoderBands; k += 4) {
        for (std::size_t i = 0; i < 4; ++i) {
            sums[i] += terms[k + i];
        }
    }
    return (sums[0] + sums[1]) + (sums[2] + sums[3]);
}

void VocoderBandLanes::reset() noexcept {
    history_ = {};
    newer_ = 0;
    envelope_ = {};
    output_ = {};
    level_ = {};
}

}  // namespace qm::effects
