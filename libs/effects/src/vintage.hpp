#pragma once

#include <cstdint>

#include <quillmarsh/audio-core/effect.hpp>
#include <quillmarsh/domain/param_tables.hpp>
#include <quillmarsh/dsp/biquad.hpp>
#include <quillmarsh/dsp/compressor.hpp>
#include <quillmarsh/json/json_value.hpp>

namespace qm::effects {

// "vintage": an old-radio voice. An eighth-order band-pass (four identical sections, Q 1)
// around the frequency (domain::VintageParam::Frequency, 20..20000 Hz, gliding over 20 ms), then a
// heavy compressor. Latency and tail are measured once, at preparation.
class VintageEffect final : public audio::Effect {
  public:
    static constexpr domain::RangeParam kFrequencyRange =
        domain::kVintageParams.range(domain::VintageParam::Frequency);
    static constexpr float kMinFrequencyHz = kFrequencyRange.value_min;
    static constexpr float kMaxFrequencyHz = kFrequencyRange.value_max;

    explicit VintageEffect(float frequency_hz);
    static VintageEffect from_settings(const JsonValue& settings);

    std::expected<void, audio::AudioCoreError> prepare(const audio::ProcessConfig& config) override;
    void reset() noexcept override;                                      // [audio thread]
    void set_param(std::uint16_t index, float value) noexcept override;  // [audio thread]
    void process(const audio::ProcessContext& context, std::span<float> samples) noexcept override;
    std::uint32_t latency() const noexcept override { return latency_; }
    // Until the band-pass has rung down below -90 dBFS at the compressor's largest gain.
    std::uint32_t tail() const noexcept override { return tail_; }

    float frequency_target_hz() const noexcept { return band_.freq_hz.target; }

  private:
    static dsp::RampedBiquadQuad band_pass(float rate, float frequency_hz) noexcept;

    dsp::Compressor compressor_;
    dsp::RampedBiquadQuad band_;
    std::uint32_t ramp_samples_ = 0;
    std::uint32_t latency_ = 0;
    std::uint32_t tail_ = 0;
};

}  // namespace qm::effects
