// Walkie-talkie model: speech-gated keying with a squelch burst, tanh drive, zero-order
// sample-and-hold at 11,025 Hz, compressor and leveller, with band-limited pink static.
#include "radio/walkie_chain.hpp"

#include <algorithm>
#include <cmath>

#include <quillmarsh/base/numeric.hpp>
#include <quillmarsh/dsp/numeric.hpp>

namespace qm::effects {
namespace {

using dsp::BiquadKind;

constexpr float kDrive = 3.9810717f;         // +12 dB
constexpr float kTrim = 1.2882495f;          // +2.2 dB
constexpr float kNoiseLevel = 0.028183829f;  // -31 dB
constexpr double kHoldRateHz = 11025.0;
constexpr std::uint32_t kBurstSeed = 0x05E10004;

constexpr dsp::CompressorSettings kSquash = {.threshold_db = -30.0f,
                                             .knee_db = 3.0f,
                                             .ratio = 12.0f,
                                             .attack_s = 0.002f,
                                             .release_s = 0.12f};

// How far the hold index moves per sample. At 48000 Hz it is about 0.2297, so a value lasts 4 or 5
// samples; at 11,025 Hz or below it is 1 and every sample is fresh. An unusable rate also gives 1.
double hold_step_for(float rate) noexcept {
    const double step = kHoldRateHz / rate;
    return std::isfinite(step) && step > 0.0 ? std::min(1.0, step) : 1.0;
}

}  // namespace

WalkieChain::WalkieChain(float sample_rate, float opening_level_db)
    : band_(make_chain(sample_rate, {butterworth(BiquadKind::HighPass, 700.0f, 4),
                                     butterworth(BiquadKind::LowPass, 2800.0f, 4)})),
      voice_(make_chain(sample_rate, {butterworth(BiquadKind::LowPass, 3400.0f, 4),
                                      peaking(2000.0f, 1.0f, 5.0f)})),
      compressor_(sample_rate, kSquash),
      leveller_(sample_rate, LevellerSettings{}),
      gate_(sample_rate),
      burst_(sample_rate, kBurstSeed),
      noise_(build_radio_chain(sample_rate)),
      gate_gain_(dsp::LinearRamp::at_rest(0.0f)),
      gate_ramp_samples_(std::max<std::uint32_t>(1, round_to<std::uint32_t>(sample_rate / 1000.0))),
      hold_step_(hold_step_for(sample_rate)) {
    gate_.set_opening_level_db(opening_level_db);

    // The two filters are joined so that the peak is that of the whole path, not a sum of two
    // separate peaks.
    const BiquadChain whole = band_.followed_by(voice_.sections(), sample_rate);
    const auto window = saturating_cast<std::uint64_t>(static_cast<double>(sample_rate) * 0.05);
    // At 48000 Hz a value lasts 4.354 samples on average, so this is 1.677 rounded to 2.
    const double half_hold = std::round((1.0 / hold_step_ - 1.0) * 0.5);
    latency_ =
        saturating_cast<std::uint32_t>(static_cast<double>(whole.impulse_peak(window)) +
                                       static_cast<double>(compressor_.lookahead()) + half_hold);
}

float WalkieChain::process(std::uint64_t position, float x, float static_level,
                           float squelch) noexcept {
    // The gate listens to the raw input, before the band filter. If both events came on one
    // sample, the close would win.
    const dsp::GateEvents events = gate_.process(position, x);
    if (events.opened) {
        gate_gain_.glide_to(1.0f, gate_ramp_samples_);
    }
    if (events.closed) {
        gate_gain_.glide_to(0.0f, gate_ramp_samples_);
        // The squelch level is read at the moment of closing.
        burst_.render(squelch * 0.1f);
    }
    const float keyed = gate_gain_.step();
    const float burst = burst_.next_sample();

    float v = dsp::tanh_fast(kDrive * band_.process(position, x));
    // Sample and hold at 11,025 Hz: a cheap transmitter's coarse converter.
    const auto index = saturating_cast<std::uint64_t>(std::floor(position * hold_step_));
    // The index comes from the running position, so holds do not depend on block boundaries: at
    // 48000 Hz new values are taken at 0, 5 and 9. Without holding_, the first index of 0 would
    // match the initial held_index_ and the initial silence would be held.
    if (!holding_ || held_index_ != index) {
        holding_ = true;
        held_index_ = index;
        // Clips once the tanh output passes about 0.833.
        held_value_ = dsp::finite_or_zero(std::clamp(1.2f * v, -1.0f, 1.0f));
    }
    v = voice_.process(position, held_value_);
    v = compressor_.process(position, v);
    v = leveller_.process(v);

    // Drawn even while the gate is shut, so the noise sequence depends only on the number of
    // samples processed.
    const float u = noise_.next_sample();
    // The burst stays outside the keyed gain, which is fading to 0 just as the burst starts.
    return burst + keyed * (static_level * u * kNoiseLevel + v * kTrim);
}

void WalkieChain::reset() noexcept {
    // Makes the next sample load a new held value whatever its index.
    holding_ = false;
    held_index_ = 0;
    held_value_ = 0.0f;
    leveller_.reset();
    band_.reset();
    voice_.reset();
    compressor_.reset();
    gate_.reset();
    // Set at rest, not glided, so no fade from before the reset carries on.
    gate_gain_ = dsp::LinearRamp::at_rest(0.0f);
    burst_.reset();
    noise_.restart();
}

}  // namespace qm::effects
