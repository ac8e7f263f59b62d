#pragma once

#include <quillmarsh/dsp/envelope_follower.hpp>

namespace qm::effects {

// Keeps a processed signal as loud as the voice it came from: a gain that follows the ratio of
// the voice's RMS level to the output's (within ±12 dB, then 0.75 dB under), rising over
// 100 ms and falling over 10 ms, never letting the output's peak envelope pass -6 dB. While
// the voice is at or below -50 dB or the output is inaudible the gain holds.
//
//     LoudnessMatcher matcher(48000.0f);
//     out = matcher.process(voice, out);
class LoudnessMatcher {
  public:
    static constexpr float kMinRatio = 0.25118864f;     // -12 dB
    static constexpr float kMaxRatio = 3.9810719f;      // +12 dB
    static constexpr float kScale = 0.9172759f;         // -0.75 dB
    static constexpr float kPeakCeiling = 0.5011872f;   // -6 dB
    static constexpr float kVoiceGate = 0.0031622776f;  // -50 dB
    static constexpr float kEnvelopeFloor = 1e-12f;     // envelopes below are stored as 0

    explicit LoudnessMatcher(float sample_rate) noexcept;

    // [audio thread] `out` times the matching gain, after following both levels.
    float process(float voice, float out) noexcept;
    // [audio thread] Levels to 0, the gain back to its start.
    void reset() noexcept;

    float gain() const noexcept { return gain_; }

  private:
    dsp::EnvelopeFollower voice_rms_;
    dsp::EnvelopeFollower out_rms_;
    dsp::EnvelopeFollower out_peak_;
    float rise_;
    float fall_;
    float gain_ = kScale;
};

}  // namespace qm::effects
