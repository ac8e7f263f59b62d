#pragma once

#include <cmath>
#include <cstdint>

#include <quillmarsh/dsp/pink_noise.hpp>

#include "radio/biquad_chain.hpp"

namespace qm::effects {

// The static of a two-way radio: pink noise band-limited to the voice channel (fourth-order
// high-pass at 300 Hz, eighth-order low-pass at 3100 Hz), softened by a one-pole low-pass at
// 400 Hz and scaled to an RMS of 1. Built by build_radio_chain.
//
//     RadioStatic noise = build_radio_chain(48000.0f);  // off the audio thread
//     const float u = noise.next_sample();
class RadioStatic {
  public:
    // [audio thread] One sample; never allocates.
    float next_sample() noexcept;
    // [audio thread] The same sequence again from its start; the measured gain stays.
    void restart() noexcept;

    float gain() const noexcept { return gain_; }
    const BiquadChain& chain() const noexcept { return chain_; }

  private:
    friend RadioStatic build_radio_chain(float sample_rate);
    RadioStatic(BiquadChain chain, float smooth_coef) noexcept;

    BiquadChain chain_;
    float smooth_coef_;
    float smooth_state_ = 0.0f;
    dsp::PinkNoise pink_;
    float gain_ = 1.0f;
};

// The noise source at `sample_rate` (not finite or not positive: 48000), its level measured over
// one second of its own output. Takes a few milliseconds: never call it on the audio thread.
RadioStatic build_radio_chain(float sample_rate);

// 1 / RMS of `n` samples drawn from `next` (summed in double precision); 0 when the RMS is at
// most 2^-150, so that a silent source stays silent instead of dividing by zero.
template <class Source>
float measure_normalising_gain(Source&& next, std::uint64_t n) {
    double sum = 0.0;
    for (std::uint64_t i = 0; i < n; ++i) {
        const double v = next();
        sum += v * v;
    }
    const double rms = n > 0 ? std::sqrt(sum / static_cast<double>(n)) : 0.0;
    return rms > 0x1p-150 ? static_cast<float>(1.0 / rms) : 0.0f;
}

}  // namespace qm::effects
