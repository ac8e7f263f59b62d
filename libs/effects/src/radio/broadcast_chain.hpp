#pragma once

#include <cstdint>

#include <quillmarsh/dsp/band_noise.hpp>
#include <quillmarsh/dsp/biquad.hpp>
#include <quillmarsh/dsp/compressor.hpp>
#include <quillmarsh/dsp/linear_ramp.hpp>
#include <quillmarsh/dsp/pink_noise.hpp>
#include <quillmarsh/dsp/xorshift.hpp>

#include "radio/biquad_chain.hpp"
#include "radio/leveller.hpp"

namespace qm::effects {

// Pink hiss between 300 and 6000 Hz at an RMS of 1 (measured once, when built).
class Hiss {
  public:
    explicit Hiss(float sample_rate);

    float next_sample() noexcept {
        return lp_.process(0, hp_.process(0, pink_.next_sample())) * gain_;
    }
    void restart() noexcept;
    float gain() const noexcept { return gain_; }

  private:
    dsp::PinkNoise pink_;
    dsp::RampedBiquad hp_;
    dsp::RampedBiquad lp_;
    float gain_ = 1.0f;
};

// An old broadcast radio: a narrow, lightly saturated and compressed voice whose loudness
// (±4 dB) and brightness (a low-pass between 2500 and 6000 Hz) fade with two slow sines of the
// stream position, a faint whistle wandering around 3100 Hz, random 2 ms crackles (three a
// second on average) and pink hiss. Whistle, crackles and hiss scale with the static level.
class BroadcastChain {
  public:
    // Measures the hiss over one second of noise: never on the audio thread.
    explicit BroadcastChain(float sample_rate);

    // [audio thread] One sample at the owner's running position `position`.
    float process(std::uint64_t position, float x, float static_level) noexcept;
    // [audio thread]
    void reset() noexcept;

    // The voice filters' impulse peak plus the compressor's look-ahead.
    std::uint32_t latency() const noexcept { return latency_; }

    // The fading control of the stream time `seconds`, in -1..1.
    static float fade_control(double seconds) noexcept;
    float fade_gain() const noexcept { return fade_gain_.current; }
    float fade_cutoff_hz() const noexcept { return fade_.freq_hz.current; }
    const dsp::BandNoise& crackles() const noexcept { return crackles_; }

  private:
    void rest_fading() noexcept;

    double rate_;
    BiquadChain pre_;
    dsp::Compressor compressor_;
    BiquadChain post_;
    Leveller leveller_;
    dsp::XorShift32 events_;
    double whistle_phase_ = 0.0;
    double whistle_step_;
    dsp::BandNoise crackles_;
    dsp::RampedBiquad fade_;
    dsp::LinearRamp fade_gain_;
    float crackle_chance_;
    float tanh_bias_;  // the saturation's offset, taken off again so that silence stays 0
    Hiss hiss_;
    std::uint32_t latency_ = 0;
};

}  // namespace qm::effects
