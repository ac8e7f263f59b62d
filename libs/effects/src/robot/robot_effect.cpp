/*
 * Drives the robot's signal core from gliding parameters. set_param() only sets ramp targets;
 * process() steps the ramps on every sample and hands their values to the core, retuning the
 * carriers at control positions alone. prepare() has to run before audio at a given rate, because
 * it rebuilds the core for that rate and sets the ramp length, the latency and the tail, which are
 * 0 until then.
 */
#include <algorithm>
#include <cmath>

#include <quillmarsh/base/numeric.hpp>
#include <quillmarsh/domain/effect_params.hpp>
#include <quillmarsh/domain/param_tables.hpp>
#include <quillmarsh/dsp/time_units.hpp>

#include "effect_setup.hpp"
#include "robot.hpp"

namespace qm::effects {
namespace {

// The rate of the core that the constructor builds; prepare() replaces that core with one at the
// real rate.
constexpr float kDesignRate = 48000.0f;
using Param = domain::RobotParam;
constexpr const auto& kParams = domain::kRobotParams;
constexpr float kDefaultNoteHz = kParams.default_value(Param::Note);
constexpr domain::RangeParam kNoteRange = kParams.range(Param::Note);
constexpr float kDefaultMix = kParams.default_value(Param::Mix);
constexpr domain::RangeParam kMixRange = kParams.range(Param::Mix);
// The carriers and the bands ring on after the voice stops; the band followers' envelopes have
// fallen to nothing well within this.
constexpr double kRingOutMs = 700.0;

}  // namespace

RobotChord robot_chord_from(float value) noexcept {
    // Halves round away from zero, so 2.5 gives 3 (minor), while 3.5 gives 4 and falls back to a
    // single note.
    const float rounded = std::round(value);
    // NaN fails both comparisons.
    return rounded >= 0.0f && rounded <= 3.0f ? static_cast<RobotChord>(static_cast<int>(rounded))
                                              : RobotChord::Single;
}

// Each result names only the levels that differ from the defaults of CarrierLevels, so the root
// stays at 1 and unnamed notes stay at 0.
CarrierLevels robot_chord_levels(RobotChord chord) noexcept {
    switch (chord) {
        case RobotChord::Fifth:
            return {.fifth = 0.7f};
        case RobotChord::Octave:
            return {.octave = 0.6f};
        case RobotChord::Minor:
            return {.fifth = 0.6f, .third = 0.7f};
        case RobotChord::Single:
            break;
    }
    return {};
}

RobotEffect::RobotEffect(float note_hz, RobotChord chord, float mix)
    : root_level_(dsp::LinearRamp::at_rest(1.0f)),
      fifth_level_(dsp::LinearRamp::at_rest(robot_chord_levels(chord).fifth)),
      octave_level_(dsp::LinearRamp::at_rest(robot_chord_levels(chord).octave)),
      third_level_(dsp::LinearRamp::at_rest(robot_chord_levels(chord).third)),
      core_(kDesignRate),
      note_(dsp::LinearRamp::at_rest(finite_clamped(note_hz, kDefaultNoteHz, kNoteRange))),
      mix_(dsp::LinearRamp::at_rest(finite_clamped(mix, kDefaultMix, kMixRange))),
      chord_(chord) {}

RobotEffect RobotEffect::from_settings(const JsonValue& settings) {
    const domain::EffectParams params =
        domain::EffectParams::from_json(domain::EffectId::Robot, settings);
    return RobotEffect(spec_value(params, kParams, Param::Note),
                       robot_chord_from(spec_value(params, kParams, Param::Chord)),
                       spec_value(params, kParams, Param::Mix));
}

std::expected<void, audio::AudioCoreError> RobotEffect::prepare(
    const audio::ProcessConfig& config) {
    // A rejected rate returns before any member changes, so the earlier setup stays intact.
    if (auto ok = check_sample_rate(config.sample_rate); !ok) {
        return ok;
    }
    const float rate = config.sample_rate;
    ramp_samples_ = param_ramp_samples(rate);
    // The new core has not been given the note yet; process() passes it on at the next control
    // position.
    core_ = RobotCore(rate);
    dry_delay_ = core_.alignment_samples();
    // At 48 kHz this is 68 + 33600 = 33668 samples. The sum saturates, so it cannot wrap round to
    // a short tail.
    tail_ = saturating_add(
        dry_delay_, dsp::ms_to_samples<std::uint32_t>(kRingOutMs, static_cast<double>(rate)));
    reset();
    return {};
}

void RobotEffect::reset() noexcept {
    // A glide under way ends here, so playback restarts with settled parameters and not in the
    // middle of a ramp.
    for (dsp::LinearRamp* ramp :
         {&root_level_, &fifth_level_, &octave_level_, &third_level_, &note_, &mix_}) {
        ramp->snap();
    }
    core_.reset();
}

void RobotEffect::set_param(std::uint16_t index, float value) noexcept {
    // A value that is not finite leaves the current target alone. For the chord this check comes
    // before robot_chord_from(), which would turn NaN into a single note.
    if (!std::isfinite(value)) {
        return;
    }
    // An index that matches no case changes nothing.
    switch (static_cast<Param>(index)) {
        case Param::Note:
            note_.glide_to(clamp_to(kNoteRange, value), ramp_samples_);
            break;
        case Param::Chord: {
            // chord() reports the new choice at once, while the carrier levels take the whole ramp
            // to reach it.
            chord_ = robot_chord_from(value);
            const CarrierLevels levels = robot_chord_levels(chord_);
            root_level_.glide_to(1.0f, ramp_samples_);
            fifth_level_.glide_to(levels.fifth, ramp_samples_);
            octave_level_.glide_to(levels.octave, ramp_samples_);
            third_level_.glide_to(levels.third, ramp_samples_);
            break;
        }
        case Param::Mix:
            mix_.glide_to(clamp_to(kMixRange, value), ramp_samples_);
            break;
    }
}

void RobotEffect::process(const audio::ProcessContext& context, std::span<float> samples) noexcept {
    std::uint64_t position = context.position;
    for (float& sample : samples) {
        // The note ramp steps on every sample although its value is used only at control
        // positions; stepping it only there would stretch the glide.
        const float note_hz = note_.step();
        const float mix = mix_.step();
        // The position comes from the context and not from the block's start, so the control grid
        // does not depend on how the audio is cut into blocks.
        if (is_control_position(position++)) {
            core_.set_note(note_hz);
        }
        const CarrierLevels levels{root_level_.step(), fifth_level_.step(), octave_level_.step(),
                                   third_level_.step()};
        sample = core_.process(sample, levels, mix);
    }
}

}  // namespace qm::effects
