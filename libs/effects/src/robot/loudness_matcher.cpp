// Automatic gain control towards the input's RMS level, with a peak ceiling.
#include "robot/loudness_matcher.hpp"

#include <algorithm>

#include "robot/follow_with_floor.hpp"

namespace qm::effects {
namespace {

constexpr double kLevelTime_s = 0.3;

}  // namespace

LoudnessMatcher::LoudnessMatcher(float sample_rate) noexcept
    : voice_rms_{dsp::one_pole_coefficient(kLevelTime_s, sample_rate),
                 dsp::one_pole_coefficient(kLevelTime_s, sample_rate), 0.0f, true},
      out_rms_(voice_rms_),
      out_peak_{dsp::one_pole_coefficient(0.001, sample_rate),
                dsp::one_pole_coefficient(kLevelTime_s, sample_rate), 0.0f, false},
      rise_(dsp::one_pole_coefficient(0.1, sample_rate)),
      fall_(dsp::one_pole_coefficient(0.01, sample_rate)) {}

// Both signals are measured before the gain is applied, so the gain never feeds back into its own
// control. The followers run even while the gate below holds the gain, which keeps their levels
// current for when it moves again.
float LoudnessMatcher::process(float voice, float out) noexcept {
    const float voice_level = follow_with_floor(voice_rms_, voice, kEnvelopeFloor);
    const float out_level = follow_with_floor(out_rms_, out, kEnvelopeFloor);
    const float out_peak = follow_with_floor(out_peak_, out, kEnvelopeFloor);
    if (out_level > 1e-9f && voice_level > kVoiceGate) {
        // With a voice level of 0.2, an output level of 0.1 and an output peak of 0.4, the ratio 2
        // gives 1.83, which the ceiling then lowers to 0.501 / 0.4 = 1.25.
        float target = std::clamp(voice_level / out_level, kMinRatio, kMaxRatio) * kScale;
        target = std::min(target, kPeakCeiling / std::max(out_peak, 1e-9f));
        // The remaining distance to the target shrinks by one factor per sample.
        gain_ = target + (gain_ - target) * (target < gain_ ? fall_ : rise_);
    }
    return out * gain_;
}

void LoudnessMatcher::reset() noexcept {
    voice_rms_.env = 0.0f;
    out_rms_.env = 0.0f;
    out_peak_.env = 0.0f;
    gain_ = kScale;
}

}  // namespace qm::effects
