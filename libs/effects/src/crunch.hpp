#pragma once

#include <cstdint>
#include <optional>

#include <quillmarsh/audio-core/effect.hpp>
#include <quillmarsh/domain/effect_params.hpp>
#include <quillmarsh/dsp/oversampler.hpp>
#include <quillmarsh/dsp/waveshaper.hpp>
#include <quillmarsh/json/json_value.hpp>

namespace qm::effects {

// The hard-knee saturation curve of "crunch" at distortion `distortion` (0..100): 0 inside the
// dead zone |x| < 0.001, x / 3 at distortion 0.
double crunch_curve(double x, double distortion) noexcept;

// "crunch": the voice through a 1,024-point table waveshaper, at 1x, 2x or 4x the rate.
// Parameters (domain::CrunchParam): the distortion (0..100, a table rebuilt in slices and
// crossfaded over 20 ms) and the oversampling (structural).
class CrunchEffect final : public audio::Effect {
  public:
    static constexpr std::uint64_t kTablePoints = 1024;

    CrunchEffect(float distortion, domain::OversampleMode oversample) noexcept;
    static CrunchEffect from_settings(const JsonValue& settings);

    std::expected<void, audio::AudioCoreError> prepare(const audio::ProcessConfig& config) override;
    void reset() noexcept override;                                      // [audio thread]
    void set_param(std::uint16_t index, float value) noexcept override;  // [audio thread]
    void process(const audio::ProcessContext& context, std::span<float> samples) noexcept override;
    std::uint32_t latency() const noexcept override;
    // The half-band filters are symmetric around their delay: they ring for twice as long.
    std::uint32_t tail() const noexcept override { return 2 * latency(); }

    float distortion() const noexcept { return distortion_; }

  private:
    struct Engine {
        dsp::Oversampler oversampler;
        dsp::Waveshaper shaper;
    };

    std::optional<Engine> engine_;
    float distortion_;
    domain::OversampleMode oversample_;
};

}  // namespace qm::effects
