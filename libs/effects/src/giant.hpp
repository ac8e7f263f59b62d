#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include <quillmarsh/audio-core/effect.hpp>
#include <quillmarsh/domain/param_tables.hpp>
#include <quillmarsh/dsp/linear_ramp.hpp>
#include <quillmarsh/dsp/sine_rotor.hpp>
#include <quillmarsh/json/json_value.hpp>

#include "shifter_blocks.hpp"

namespace qm::effects {

enum class GiantCharacter : std::uint8_t { Giant = 0, Monster = 1, Demon = 2 };

// "giant": the voice lowered by `size` semitones (-12..-3) with its formants lowered 1.3 times
// as far, plus a sub voice one octave further down, both kept as loud as the input; the sum is
// saturated ("grit"), low-passed, placed in a reverb and limited. The character sets the sub
// voice's level and the reverb's share; "demon" also ring-modulates the sub voice at 35 Hz.
// Parameters (domain::GiantParam): the character (rebuilds), the size and the grit (0..1), both
// gliding over 20 ms.
//
//     GiantEffect giant = GiantEffect::from_settings(settings);
//     giant.prepare(config);
class GiantEffect final : public audio::Effect {
  public:
    static constexpr domain::RangeParam kSizeRange =
        domain::kGiantParams.range(domain::GiantParam::Size);
    static constexpr float kMinSizeSt = kSizeRange.value_min;
    static constexpr float kMaxSizeSt = kSizeRange.value_max;

    // Values that are not finite take the defaults (size -6, grit 0.1); others are clamped.
    GiantEffect(GiantCharacter character, float size_st, float grit);
    ~GiantEffect() override;
    GiantEffect(GiantEffect&&) noexcept;
    static GiantEffect from_settings(const JsonValue& settings);

    std::expected<void, audio::AudioCoreError> prepare(const audio::ProcessConfig& config) override;
    void reset() noexcept override;                                      // [audio thread]
    void set_param(std::uint16_t index, float value) noexcept override;  // [audio thread]
    void process(const audio::ProcessContext& context, std::span<float> samples) noexcept override;
    std::uint32_t latency() const noexcept override { return latency_; }
    // The latency and then the reverb's decay, 1.2 s.
    std::uint32_t tail() const noexcept override { return tail_; }

    GiantCharacter character() const noexcept { return character_; }
    float size_target() const noexcept { return size_.target; }
    float grit() const noexcept { return grit_; }
    float sub_voice_level() const noexcept { return sub_voice_level_; }
    float dry_level() const noexcept { return dry_level_; }
    float reverb_level() const noexcept { return reverb_level_; }
    float main_compensation() const noexcept { return main_comp_.target; }
    float sub_voice_compensation() const noexcept { return sub_voice_comp_.target; }
    // The grit gain ahead of the low-pass: 10^(9.5 grit² / 20).
    float grit_gain_target() const noexcept { return drive_.target; }
    // 0 before preparation.
    std::uint32_t block_samples() const noexcept;
    std::uint32_t interval_samples() const noexcept;

    // (transposition, formant) of each voice for a size: s and 1.3 s for the main voice,
    // s - 12 and 1.3 s - 4 for the sub voice.
    struct VoiceTuning {
        float transpose_st = 0.0f;
        float formant_st = 0.0f;
    };
    static VoiceTuning main_voice(float size_st) noexcept;
    static VoiceTuning sub_voice(float size_st) noexcept;

    static constexpr std::size_t kBlock = ShifterBlocks::kBlock;

  private:
    struct Engine;

    void retune() noexcept;
    void run_block() noexcept;

    std::unique_ptr<Engine> engine_;
    dsp::LinearRamp main_comp_;
    dsp::LinearRamp sub_voice_comp_;
    dsp::LinearRamp size_;
    dsp::LinearRamp drive_;  // the grit gain
    std::array<float, kBlock> input_block_{};
    std::array<float, kBlock> main_block_{};
    std::array<float, kBlock> sub_block_{};
    dsp::SineRotor ring_;  // the demon's ring modulator
    float main_level_ = 1.0f;
    float sub_voice_level_;
    float dry_level_;
    float reverb_level_;
    float applied_size_;
    float grit_;
    ShifterBlocks blocks_;
    std::uint32_t ramp_samples_ = 0;
    std::uint32_t latency_ = 0;
    std::uint32_t tail_ = 0;
    GiantCharacter character_;
};

}  // namespace qm::effects
