#pragma once

#include <cstdint>
#include <optional>

#include <quillmarsh/audio-core/effect.hpp>
#include <quillmarsh/dsp/delay_pitch_shifter.hpp>
#include <quillmarsh/dsp/linear_ramp.hpp>

#include "pitch/pitch_effect.hpp"

namespace qm::effects {

// "tone-compat" ("Classic"): the delay-line shifter with a 0.1 s window. Cheap and immediate in
// character, with the window's half as latency (2,400 samples at 48 kHz). The pitch parameter is
// the transposition, gliding over 20 ms and handed to the shifter every 16 samples.
class SimplePitchEffect final : public audio::Effect {
  public:
    static constexpr float kWindowS = 0.1f;

    SimplePitchEffect(PitchDirection direction, float pitch_st);

    std::expected<void, audio::AudioCoreError> prepare(const audio::ProcessConfig& config) override;
    void reset() noexcept override;                                      // [audio thread]
    void set_param(std::uint16_t index, float value) noexcept override;  // [audio thread]
    void process(const audio::ProcessContext& context, std::span<float> samples) noexcept override;
    std::uint32_t latency() const noexcept override { return latency_; }
    // The read heads reach back a whole window (and two samples of interpolation).
    std::uint32_t tail() const noexcept override { return tail_; }

    float pitch_target() const noexcept { return pitch_.target; }

  private:
    std::optional<dsp::DelayPitchShifter> shifter_;
    dsp::LinearRamp pitch_;
    float handed_pitch_ = 0.0f;
    std::uint32_t ramp_samples_ = 0;
    std::uint32_t latency_ = 0;
    std::uint32_t tail_ = 0;
    PitchDirection direction_;
};

}  // namespace qm::effects
