#pragma once

#include <cstdint>

#include <quillmarsh/audio-core/effect.hpp>
#include <quillmarsh/domain/param_tables.hpp>
#include <quillmarsh/dsp/linear_ramp.hpp>
#include <quillmarsh/json/json_value.hpp>

#include "lfo.hpp"

namespace qm::effects {

// "tremolo": the voice's gain swings on a sine between 0.5 and 1.0 at the rate (0.1..30 Hz).
// Parameters (domain::TremoloParam): the rate, gliding over 20 ms.
class TremoloEffect final : public audio::Effect {
  public:
    static constexpr domain::RangeParam kRateRange =
        domain::kTremoloParams.range(domain::TremoloParam::Rate);
    static constexpr float kMinRateHz = kRateRange.value_min;
    static constexpr float kMaxRateHz = kRateRange.value_max;

    explicit TremoloEffect(float rate_hz) noexcept;
    static TremoloEffect from_settings(const JsonValue& settings);

    std::expected<void, audio::AudioCoreError> prepare(const audio::ProcessConfig& config) override;
    void reset() noexcept override;                                      // [audio thread]
    void set_param(std::uint16_t index, float value) noexcept override;  // [audio thread]
    void process(const audio::ProcessContext& context, std::span<float> samples) noexcept override;

    float rate_target_hz() const noexcept { return rate_.target; }

  private:
    double increment_for(float rate_hz) const noexcept;

    Lfo lfo_{.min = 0.5f, .max = 1.0f};
    dsp::LinearRamp rate_;
    double sample_rate_ = 1.0;
    std::uint32_t ramp_samples_ = 0;
};

}  // namespace qm::effects
