#pragma once

#include <cstdint>

#include <quillmarsh/audio-core/effect.hpp>
#include <quillmarsh/domain/param_tables.hpp>
#include <quillmarsh/dsp/fractional_delay.hpp>
#include <quillmarsh/dsp/linear_ramp.hpp>
#include <quillmarsh/json/json_value.hpp>

#include "lfo.hpp"

namespace qm::effects {

// "wobble": a vibrato. The voice runs through a fractional delay swept between 0 and 5 ms by a
// sine LFO. Parameters (domain::WobbleParam): the frequency (0..30 Hz) and the depth (0..1),
// both gliding over 20 ms. At 0 Hz the LFO stands still and the delay rests at the middle of
// the sweep, the reported latency, wherever the LFO stopped.
class WobbleEffect final : public audio::Effect {
  public:
    static constexpr domain::RangeParam kFrequencyRange =
        domain::kWobbleParams.range(domain::WobbleParam::Frequency);
    static constexpr float kMaxFrequencyHz = kFrequencyRange.value_max;

    WobbleEffect(float frequency_hz, float depth);
    static WobbleEffect from_settings(const JsonValue& settings);

    std::expected<void, audio::AudioCoreError> prepare(const audio::ProcessConfig& config) override;
    void reset() noexcept override;                                      // [audio thread]
    void set_param(std::uint16_t index, float value) noexcept override;  // [audio thread]
    void process(const audio::ProcessContext& context, std::span<float> samples) noexcept override;
    std::uint32_t latency() const noexcept override;  // the centre of the sweep
    std::uint32_t tail() const noexcept override;

    std::size_t ring_size() const noexcept { return delay_.ring_size(); }

  private:
    double increment_for(float frequency_hz) const noexcept;

    Lfo lfo_{.phase_offset = -0.25};  // the sine starts at its maximum
    dsp::FractionalDelay delay_{1.0f};
    dsp::LinearRamp frequency_;
    dsp::LinearRamp depth_;
    dsp::LinearRamp swing_;  // 1 while the LFO runs, 0 at 0 Hz; scales the depth
    double sample_rate_ = 1.0;
    float sweep_samples_ = 0.0f;  // the 5 ms span of the delay
    std::uint32_t ramp_samples_ = 0;
};

}  // namespace qm::effects
