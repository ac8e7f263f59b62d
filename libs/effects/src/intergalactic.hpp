#pragma once

#include <array>
#include <cstdint>

#include <quillmarsh/audio-core/effect.hpp>
#include <quillmarsh/dsp/linear_ramp.hpp>
#include <quillmarsh/json/json_value.hpp>

namespace qm::effects {

// "intergalactic": a frequency shifter. Every frequency of the voice moves by the same number
// of hertz (domain::IntergalacticParam::Frequency, clamped to a quarter of the rate either way,
// gliding over 20 ms).
class IntergalacticEffect final : public audio::Effect {
  public:
    explicit IntergalacticEffect(float shift_hz) noexcept;
    static IntergalacticEffect from_settings(const JsonValue& settings);

    std::expected<void, audio::AudioCoreError> prepare(const audio::ProcessConfig& config) override;
    void reset() noexcept override;                                      // [audio thread]
    void set_param(std::uint16_t index, float value) noexcept override;  // [audio thread]
    void process(const audio::ProcessContext& context, std::span<float> samples) noexcept override;
    std::uint32_t latency() const noexcept override { return 2; }
    // The slowest all-pass pole rings on after the voice stops: the samples it takes to fall
    // by 120 dB, plus the latency.
    std::uint32_t tail() const noexcept override;

    float shift_target_hz() const noexcept { return shift_.target; }

  private:
    // One second-order all-pass in z²: y = c (x + y[n-2]) - x[n-2].
    struct AllpassSection {
        double c = 0.0;
        double x1 = 0.0;
        double x2 = 0.0;
        double y1 = 0.0;
        double y2 = 0.0;
        double run(double x) noexcept {
            const double y = c * (x + y2) - x2;
            x2 = x1;
            x1 = x;
            y2 = y1;
            y1 = y;
            return y;
        }
    };
    using Chain = std::array<AllpassSection, 4>;
    static double run_chain(Chain& chain, double x) noexcept;
    float max_shift_hz() const noexcept;

    double phase_ = 0.0;
    double increment_ = 0.0;
    double sample_rate_ = 0.0;
    Chain sine_path_;    // used one sample late
    Chain cosine_path_;  // the in-phase branch
    double sine_delayed_ = 0.0;
    dsp::LinearRamp shift_;
    std::uint32_t ramp_samples_ = 0;
};

}  // namespace qm::effects
