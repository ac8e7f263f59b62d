#pragma once

#include <cstdint>

#include <quillmarsh/audio-core/effect.hpp>
#include <quillmarsh/dsp/linear_ramp.hpp>
#include <quillmarsh/json/json_value.hpp>

#include "robot/robot_core.hpp"

namespace qm::effects {

// The chords the robot sings, by their choice values.
enum class RobotChord : std::uint8_t { Single = 0, Fifth = 1, Octave = 2, Minor = 3 };

// A chord value rounded to the nearest choice; NaN and anything outside 0..3 is a single note.
RobotChord robot_chord_from(float value) noexcept;

// The carrier levels of a chord (the root's always 1).
CarrierLevels robot_chord_levels(RobotChord chord) noexcept;

// "robot": the voice's spectral envelope on a synth chord at a fixed note. Parameters
// (domain::RobotParam): the note (55..440 Hz), the chord (single, fifth, octave, minor;
// structural) and the mix (0..1, the robot's share); all glide over 20 ms.
class RobotEffect final : public audio::Effect {
  public:
    RobotEffect(float note_hz, RobotChord chord, float mix);
    static RobotEffect from_settings(const JsonValue& settings);

    std::expected<void, audio::AudioCoreError> prepare(const audio::ProcessConfig& config) override;
    void reset() noexcept override;                                      // [audio thread]
    void set_param(std::uint16_t index, float value) noexcept override;  // [audio thread]
    void process(const audio::ProcessContext& context, std::span<float> samples) noexcept override;
    std::uint32_t latency() const noexcept override { return dry_delay_; }
    std::uint32_t tail() const noexcept override { return tail_; }

    float note_target_hz() const noexcept { return note_.target; }
    float mix_target() const noexcept { return mix_.target; }
    RobotChord chord() const noexcept { return chord_; }
    CarrierLevels level_targets() const noexcept {
        return {root_level_.target, fifth_level_.target, octave_level_.target, third_level_.target};
    }
    const RobotCore& core() const noexcept { return core_; }

  private:
    dsp::LinearRamp root_level_;
    dsp::LinearRamp fifth_level_;
    dsp::LinearRamp octave_level_;
    dsp::LinearRamp third_level_;
    RobotCore core_;
    dsp::LinearRamp note_;
    dsp::LinearRamp mix_;
    std::uint32_t ramp_samples_ = 0;
    std::uint32_t dry_delay_ = 0;
    std::uint32_t tail_ = 0;
    RobotChord chord_;
};

}  // namespace qm::effects
