#pragma once

#include <array>
#include <cstdint>

#include <quillmarsh/audio-core/effect.hpp>
#include <quillmarsh/dsp/linear_ramp.hpp>
#include <quillmarsh/json/json_value.hpp>

namespace qm::effects {

// "censor": the voice never passes; while its 256-sample RMS is above the threshold a 1 kHz
// bleep sounds instead, faded in and out over 5 ms (raised cosine) and held 50 ms after the
// level drops. Parameters (domain::CensorParam): the threshold (0..1, at once) and the volume
// (0..1, 20 ms glide).
class CensorEffect final : public audio::Effect {
  public:
    static constexpr std::size_t kWindowSamples = 256;
    static constexpr double kToneHz = 1000.0;

    CensorEffect(float threshold, float volume) noexcept;
    static CensorEffect from_settings(const JsonValue& settings);

    std::expected<void, audio::AudioCoreError> prepare(const audio::ProcessConfig& config) override;
    void reset() noexcept override;                                      // [audio thread]
    void set_param(std::uint16_t index, float value) noexcept override;  // [audio thread]
    void process(const audio::ProcessContext& context, std::span<float> samples) noexcept override;
    // The bleep outlives the voice: the level window drains, the hold runs out, the fade ends.
    std::uint32_t tail() const noexcept override;

    float threshold() const noexcept { return threshold_; }
    float volume_target() const noexcept { return volume_.target; }

  private:
    // The RMS of the last 256 samples; exactly 0 when all of them are 0.
    double detect(float x) noexcept;
    // The bleep's envelope (0..1) after one step of the gate.
    double gate(double level) noexcept;

    std::array<double, kWindowSamples> window_{};
    std::size_t window_pos_ = 0;
    double window_sum_ = 0.0;
    std::uint64_t nonzero_ = 0;

    float threshold_;
    dsp::LinearRamp volume_;
    std::uint32_t ramp_samples_ = 0;

    bool above_ = false;
    std::uint32_t hold_count_ = 0;
    std::uint32_t hold_samples_ = 0;
    std::uint32_t fade_pos_ = 0;
    std::uint32_t fade_samples_ = 1;

    double phase_ = 0.0;
    double increment_ = 0.0;
};

}  // namespace qm::effects
