#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>

#include <quillmarsh/audio-core/effect.hpp>
#include <quillmarsh/dsp/biquad.hpp>
#include <quillmarsh/dsp/k_weighting.hpp>
#include <quillmarsh/dsp/linear_ramp.hpp>
#include <quillmarsh/dsp/stretch/stretch_pitch_shifter.hpp>

#include "pitch/boundary_declick.hpp"
#include "pitch/pitch_effect.hpp"
#include "shifter_blocks.hpp"
#include "soft_limiter.hpp"

namespace qm::effects {

// "signalsmith" ("Helium") and "natural": the spectral shifter run on blocks of 16 samples.
// Helium only transposes (the formants move with the pitch). Natural also shifts the formants
// on their own (the formant parameter), keeps the loudness the shift would change with the fitted
// law of loudness_compensation_db, and ends in the SoftLimiter. Upward, Natural further tames the
// low end with a tone equaliser whose loudness loss is matched back through K-weighted
// detectors, and removes the step the shifter can leave at a re-synthesis boundary after a
// parameter change.
class StretchPitchEffect final : public audio::Effect {
  public:
    // `with_formants`: the Natural algorithm.
    StretchPitchEffect(PitchDirection direction, bool with_formants, float pitch_st,
                       float formant_st);
    ~StretchPitchEffect() override;

    std::expected<void, audio::AudioCoreError> prepare(const audio::ProcessConfig& config) override;
    void reset() noexcept override;                                      // [audio thread]
    void set_param(std::uint16_t index, float value) noexcept override;  // [audio thread]
    void process(const audio::ProcessContext& context, std::span<float> samples) noexcept override;
    // The shifter's delay plus one block of 16.
    std::uint32_t latency() const noexcept override { return latency_; }
    // The last analysis block that holds a sample is re-synthesised over a whole block after
    // the latency has passed.
    std::uint32_t tail() const noexcept override { return tail_; }

    float pitch_target() const noexcept { return pitch_.target; }
    float formant_target() const noexcept { return formant_.target; }
    // 0 before preparation.
    std::uint32_t block_samples() const noexcept;
    std::uint32_t interval_samples() const noexcept;

    static constexpr std::size_t kBlock = ShifterBlocks::kBlock;

  private:
    struct ToneStage;

    void control_tick() noexcept;
    void run_block() noexcept;
    float finish_natural(std::uint64_t position, float y) noexcept;
    ShiftPair handed() const noexcept { return {handed_pitch_, handed_formant_}; }

    std::unique_ptr<dsp::StretchPitchShifter> shifter_;
    std::unique_ptr<ToneStage> tone_;  // upward Natural only
    std::optional<SoftLimiter> limiter_;
    dsp::LinearRamp pitch_;
    dsp::LinearRamp formant_;
    dsp::LinearRamp loudness_gain_ = dsp::LinearRamp::at_rest(1.0f);
    float handed_pitch_ = 0.0f;
    float handed_formant_ = 0.0f;
    // The settings behind the interval now playing and behind the one being gathered.
    ShiftPair playing_pair_;
    ShiftPair gathering_pair_;
    std::array<float, kBlock> input_block_{};
    std::array<float, kBlock> output_block_{};
    ShifterBlocks blocks_;
    std::uint32_t ramp_samples_ = 0;
    std::uint32_t latency_ = 0;
    std::uint32_t tail_ = 0;
    PitchDirection direction_;
    bool with_formants_;
};

}  // namespace qm::effects
