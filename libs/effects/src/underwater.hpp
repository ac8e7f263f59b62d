#pragma once

#include <cstdint>

#include <quillmarsh/audio-core/effect.hpp>
#include <quillmarsh/domain/param_tables.hpp>
#include <quillmarsh/dsp/linear_ramp.hpp>
#include <quillmarsh/dsp/phrase_detector.hpp>
#include <quillmarsh/json/json_value.hpp>

#include "underwater_core.hpp"

namespace qm::effects {

// "underwater": the voice from the bottom of a pool. A steep resonant low-pass muffles it, a
// slowly swinging delay makes its pitch waver, a short echo follows it and synthesised bubbles
// rise on every word, while speaking and after every sentence. Parameters
// (domain::UnderwaterParam), each 0..1: the depth (gliding), the bubbles (at once) and the
// gurgle (gliding; wobble and cut-off swing).
class UnderwaterEffect final : public audio::Effect {
  public:
    static constexpr float kDefaultDepth =
        domain::kUnderwaterParams.default_value(domain::UnderwaterParam::Depth);
    static constexpr float kDefaultBubbles =
        domain::kUnderwaterParams.default_value(domain::UnderwaterParam::Bubbles);
    static constexpr float kDefaultGurgle =
        domain::kUnderwaterParams.default_value(domain::UnderwaterParam::Gurgle);

    // Values that are not finite take their defaults; all are clamped to 0..1.
    UnderwaterEffect(float depth, float bubbles, float gurgle);
    static UnderwaterEffect from_settings(const JsonValue& settings);

    std::expected<void, audio::AudioCoreError> prepare(const audio::ProcessConfig& config) override;
    void reset() noexcept override;                                      // [audio thread]
    void set_param(std::uint16_t index, float value) noexcept override;  // [audio thread]
    void process(const audio::ProcessContext& context, std::span<float> samples) noexcept override;
    std::uint32_t latency() const noexcept override { return latency_; }
    std::uint32_t tail() const noexcept override { return tail_; }

    // [audio thread] A bubble of `level` between the two frequencies, `delay_samples` from now.
    void spawn_bubble(std::uint32_t delay_samples, float level, float lowest_hz,
                      float highest_hz) noexcept;

    float depth_target() const noexcept { return depth_.target; }
    float bubbles() const noexcept { return bubbles_; }
    float gurgle_target() const noexcept { return gurgle_.target; }
    const UnderwaterCore& core() const noexcept { return core_; }

  private:
    void control_step(std::uint64_t position, float depth, float gurgle,
                      const dsp::PhraseEvents& events) noexcept;
    void schedule_bubbles(std::uint64_t position, const dsp::PhraseEvents& events) noexcept;
    float wander_at(std::uint64_t position) noexcept;

    dsp::LinearRamp depth_;
    dsp::LinearRamp gurgle_;
    float bubbles_;
    std::uint32_t ramp_samples_ = 0;
    std::uint32_t latency_ = 0;
    std::uint32_t tail_ = 0;
    UnderwaterCore core_;
};

}  // namespace qm::effects
