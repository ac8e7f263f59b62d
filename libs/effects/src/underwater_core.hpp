#pragma once

#include <cstdint>
#include <optional>

#include <quillmarsh/dsp/biquad.hpp>
#include <quillmarsh/dsp/compressor.hpp>
#include <quillmarsh/dsp/fractional_delay.hpp>
#include <quillmarsh/dsp/phrase_detector.hpp>
#include <quillmarsh/dsp/xorshift.hpp>

#include "bubble_bank.hpp"
#include "soft_limiter.hpp"
#include "underwater_echo.hpp"

namespace qm::effects {

// The muffling low-pass cut-off at `depth` (0..1): 1500 Hz at 0, 350 Hz at 1.
float underwater_cutoff_hz(float depth) noexcept;
// The output gain that keeps the muffled voice at a steady loudness, interpolated from a table
// in dB at depths 0, 0.25, 0.5, 0.75 and 1; the depth is clamped to 0..1.
float underwater_makeup_gain(float depth) noexcept;
// The swing of the wavering delay in samples: a delay moving by this much at 1.5 Hz bends the
// pitch by up to 30 cents.
float underwater_wobble_depth_samples(float sample_rate) noexcept;

// Everything of the underwater effect that depends on the sample rate: its filters, delays,
// detectors, generators and the durations and chances derived from the rate. Built whole and
// replaced whole when the rate changes; allocates its delay lines and the detector's history.
struct UnderwaterCore {
    static constexpr std::uint32_t kWanderSeed = 0x0B0B0001u;
    static constexpr std::uint32_t kDecisionSeed = 0x0B0B0003u;

    // `depth` is already clamped to 0..1; `sample_rate` is positive and finite.
    UnderwaterCore(float depth, float sample_rate);

    double sample_rate;
    dsp::RampedBiquad highpass;       // 100 Hz Butterworth, first in the voice path
    dsp::RampedBiquadCascade muffle;  // fourth-order resonant low-pass, cut-off by depth
    dsp::FractionalDelay wobble_delay;
    dsp::PhraseDetector phrase;  // triggers bubbles at onsets and phrase ends
    dsp::Compressor compressor;
    UnderwaterEcho echo;
    BubbleBank bubbles;
    SoftLimiter limiter;
    dsp::XorShift32 rng_wander{kWanderSeed};
    dsp::XorShift32 rng_decisions{kDecisionSeed};

    // The slow random wander: a smooth curve through a fresh value seven times a second.
    float wander_from = 0.0f;
    float wander_to = 0.0f;
    std::optional<std::uint64_t> wander_segment;
    std::optional<std::uint64_t> last_phrase_end;  // stream position

    std::uint64_t trail_gap_samples;  // one second of silence before trailing bubbles
    float burst_min_samples;          // 300 ms
    float burst_max_samples;          // 700 ms
    float onset_spread_samples;       // 30 ms
    float chatter_chance;             // per control point while speaking, times "bubbles"
    float trail_chance;               // per control point after a sentence
    float wobble_centre_samples;
    float wobble_depth_samples;
    float makeup;
};

}  // namespace qm::effects
