#pragma once

#include <array>
#include <cstdint>

#include <quillmarsh/dsp/compressor.hpp>
#include <quillmarsh/dsp/delay_ring.hpp>

#include "radio/biquad_chain.hpp"
#include "radio/feedback_howl.hpp"
#include "radio/leveller.hpp"

namespace qm::effects {

// The horn: a 400..3500 Hz band, a downward expander below -38 dB (3 dB per dB, at most 80 dB),
// a compressor, a hard offset saturation with the howl mixed in before it (so the horn distorts
// both together), formant peaks at 1500 and 2400 Hz, an asymmetric clipper, a fast leveller
// and a tanh ceiling at -12 dB that an early howl opens toward -3 dB.
class MegaphoneVoice {
  public:
    explicit MegaphoneVoice(float sample_rate);

    // [audio thread] `howl` is this sample of feedback howl; with `override` the leveller is
    // pulled toward 20 log10(feedback) - 5 dB instead of levelling.
    float process(std::uint64_t position, float x, float howl, bool override,
                  float feedback) noexcept;
    void reset() noexcept;

    // The voice's delay at speaking levels: where the impulse response of its filters peaks
    // within the first `window` samples, plus the compressor's look-ahead.
    std::uint64_t delay_samples(std::uint64_t window) const noexcept;

    const Leveller& leveller() const noexcept { return leveller_; }

  private:
    BiquadChain band_;
    BiquadChain formants_;
    BiquadChain horn_;
    dsp::Compressor compressor_;
    Leveller leveller_;
    float expander_envelope_ = 0.0f;
    float expander_attack_;
    float expander_release_;
    float makeup_;       // the compressor's, taken off again before the horn's own drive
    float tanh_offset_;  // the saturation's offset, taken off again so that silence stays 0
};

// Short street reflections: four taps at 23, 41, 67 and 97 ms (-16, -13, -20 and -26 dB), not
// fed back, band-limited to 500..3000 Hz.
class StreetEcho {
  public:
    explicit StreetEcho(float sample_rate);

    // [audio thread] The echoes of everything written so far, `dry` included.
    float process(std::uint64_t position, float dry) noexcept;
    void reset() noexcept;

    const std::array<std::uint32_t, 4>& taps() const noexcept { return taps_; }

  private:
    static std::array<std::uint32_t, 4> taps_at(float sample_rate) noexcept;

    std::array<std::uint32_t, 4> taps_;
    dsp::DelayRing ring_;
    BiquadChain band_;
};

// A megaphone: the horn voice, its street echoes and now and then a feedback howl.
class MegaphoneChain {
  public:
    // Allocates the echo ring, the compressor's look-ahead and the phrase detector: never on the
    // audio thread.
    explicit MegaphoneChain(float sample_rate);

    // [audio thread] `feedback` is the feedback level (0..1) and `dry_gain` the dry voice's
    // gain that goes with it.
    float process(std::uint64_t position, float x, float feedback, float dry_gain) noexcept;
    void reset() noexcept;

    // The voice's delay (its filters' impulse peak over their first 50 ms and the look-ahead).
    std::uint32_t latency() const noexcept { return latency_; }

    const FeedbackHowl& howl() const noexcept { return howl_; }
    const StreetEcho& echo() const noexcept { return echo_; }

  private:
    MegaphoneVoice voice_;
    StreetEcho echo_;
    FeedbackHowl howl_;
    std::uint32_t latency_ = 0;
};

}  // namespace qm::effects
