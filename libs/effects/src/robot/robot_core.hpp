#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include <quillmarsh/dsp/fractional_delay.hpp>
#include <quillmarsh/dsp/saw_carrier.hpp>

#include "robot/loudness_matcher.hpp"
#include "robot/vocoder_bank.hpp"
#include "soft_limiter.hpp"

namespace qm::effects {

// The levels of the four carriers: the root, the fifth (× 1.5), the octave (× 2) and the
// minor third (× 1.2).
struct CarrierLevels {
    float root = 1.0f;
    float fifth = 0.0f;
    float octave = 0.0f;
    float third = 0.0f;
};

// The robot's signal path at one sample rate: four band-limited saw carriers at the note and
// its chord intervals feed the vocoder, whose output is matched to the voice's loudness,
// clipped softly at 0.68, mixed with the dry voice delayed by the vocoder's alignment, and
// limited.
//
//     RobotCore core(48000.0f);
//     core.set_note(110.0f);                          // at control positions
//     y = core.process(x, {.root = 1.0f, .fifth = 0.7f}, 1.0f);
class RobotCore {
  public:
    static constexpr std::array<float, 4> kCarrierRatios = {1.0f, 1.5f, 2.0f, 1.2f};
    // The soft clip: above 0.45 the output bends towards 0.68, which it never passes.
    static constexpr float kClipKnee = 0.45f;
    static constexpr float kClipRange = 0.23f;

    // Allocates the vocoder bank and the delay lines.
    explicit RobotCore(float sample_rate);

    // [audio thread] The carriers' frequencies for a note (each at most a quarter of the rate).
    void set_note(float note_hz) noexcept;
    // [audio thread] One output sample for voice sample `x` (not finite counts as silence).
    float process(float x, const CarrierLevels& levels, float mix) noexcept;
    // [audio thread] Clears every signal state; the carriers keep their frequencies.
    void reset() noexcept;

    // The delay of the dry path behind the input, which is the effect's latency.
    std::uint32_t alignment_samples() const noexcept { return alignment_; }
    const VocoderBank& bank() const noexcept { return *bank_; }
    const LoudnessMatcher& matcher() const noexcept { return matcher_; }

  private:
    std::array<dsp::SawCarrier, 4> carriers_;
    std::uint32_t alignment_;
    dsp::FractionalDelay dry_line_;
    std::unique_ptr<VocoderBank> bank_;
    LoudnessMatcher matcher_;
    SoftLimiter limiter_;
};

}  // namespace qm::effects
