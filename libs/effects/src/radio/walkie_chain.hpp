#pragma once

#include <cstdint>

#include <quillmarsh/dsp/compressor.hpp>
#include <quillmarsh/dsp/linear_ramp.hpp>
#include <quillmarsh/dsp/speech_gate.hpp>
#include <quillmarsh/dsp/squelch_burst.hpp>

#include "radio/biquad_chain.hpp"
#include "radio/leveller.hpp"
#include "radio/radio_static.hpp"

namespace qm::effects {

// A walkie-talkie: the transmitter keys up when the speaker talks (a speech gate opens a 1 ms
// fade) and drops with a squelch burst when they stop. While keyed the voice is band-limited to
// 700..2800 Hz, driven into tanh, sample-and-held at 11,025 Hz, filtered again, compressed and
// levelled, and mixed with band-limited static.
class WalkieChain {
  public:
    // Builds the filters and measures the noise sources (about two seconds of noise at the
    // rate): never on the audio thread. `opening_level_db` is where the gate may first open.
    WalkieChain(float sample_rate, float opening_level_db);

    // [audio thread] One sample at the owner's running position `position`; `static_level`
    // scales the static, `squelch` is the level of the next burst (0..1).
    float process(std::uint64_t position, float x, float static_level, float squelch) noexcept;
    // [audio thread] As built: gate closed, silent burst, noise from its start.
    void reset() noexcept;
    // [audio thread]
    void set_opening_level_db(float db) noexcept { gate_.set_opening_level_db(db); }

    // The delay of the voice path: its filters' impulse peak, the compressor's look-ahead and
    // half a held sample.
    std::uint32_t latency() const noexcept { return latency_; }

    double hold_step() const noexcept { return hold_step_; }
    const dsp::SpeechGate& gate() const noexcept { return gate_; }
    const dsp::SquelchBurst& burst() const noexcept { return burst_; }
    float gate_gain() const noexcept { return gate_gain_.current; }
    const RadioStatic& noise() const noexcept { return noise_; }

  private:
    BiquadChain band_;   // before the drive
    BiquadChain voice_;  // after the sample and hold
    dsp::Compressor compressor_;
    Leveller leveller_;
    dsp::SpeechGate gate_;
    dsp::SquelchBurst burst_;
    RadioStatic noise_;
    dsp::LinearRamp gate_gain_;
    std::uint32_t gate_ramp_samples_;
    double hold_step_;
    std::uint64_t held_index_ = 0;
    float held_value_ = 0.0f;
    bool holding_ = false;
    std::uint32_t latency_ = 0;
};

}  // namespace qm::effects
