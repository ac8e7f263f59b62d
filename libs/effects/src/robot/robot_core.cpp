/*
 * Computes the robot sound one sample at a time: the summed carriers and the voice enter the
 * vocoder bank, whose output passes the loudness matcher and the soft clip before it meets the
 * delayed voice and the limiter. The signal state advances with every process() call, so each
 * input sample needs exactly one call. set_note() only retunes the carriers and can be called far
 * less often.
 */
#include "robot/robot_core.hpp"

#include <cmath>

#include <quillmarsh/dsp/numeric.hpp>

namespace qm::effects {

// The delay line and the bank are built from alignment_, so it must stay declared before them.
RobotCore::RobotCore(float sample_rate)
    : carriers_{dsp::SawCarrier(sample_rate), dsp::SawCarrier(sample_rate),
                dsp::SawCarrier(sample_rate), dsp::SawCarrier(sample_rate)},
      alignment_(vocoder_alignment_samples(sample_rate)),
      dry_line_(static_cast<float>(std::max<std::uint32_t>(alignment_, 1))),
      bank_(std::make_unique<VocoderBank>(sample_rate, alignment_)),
      matcher_(sample_rate),
      limiter_(sample_rate, SoftLimiter::Mode::Peak) {}

void RobotCore::set_note(float note_hz) noexcept {
    for (std::size_t i = 0; i < carriers_.size(); ++i) {
        carriers_[i].set_frequency(note_hz * kCarrierRatios[i]);
    }
}

float RobotCore::process(float x, const CarrierLevels& levels, float mix) noexcept {
    x = dsp::finite_or_zero(x);
    // All four carriers advance even at level 0, so a chord note that fades in joins a saw already
    // running.
    const float root = carriers_[0].next_sample();
    const float fifth = carriers_[1].next_sample();
    const float octave = carriers_[2].next_sample();
    const float third = carriers_[3].next_sample();
    const float carrier = dsp::finite_or_zero(levels.root * root + levels.fifth * fifth +
                                              levels.octave * octave + levels.third * third);

    float robot = matcher_.process(x, bank_->process(x, carrier));
    const float magnitude = std::fabs(robot);
    if (magnitude > kClipKnee) {
        // The curve leaves the knee with slope 1, so there is no kink: a magnitude of 0.68 becomes
        // 0.45 + 0.23 * tanh(1) = 0.625.
        robot = std::copysign(
            kClipKnee + kClipRange * std::tanh((magnitude - kClipKnee) / kClipRange), robot);
    }
    const float dry = dry_line_.process(x, static_cast<float>(alignment_));
    const float y = dsp::finite_or_zero((1.0f - mix) * dry + mix * robot);
    return limiter_.process(y);
}

void RobotCore::reset() noexcept {
    for (dsp::SawCarrier& carrier : carriers_) {
        carrier.reset();
    }
    dry_line_.reset();
    bank_->reset();
    matcher_.reset();
    limiter_.reset();
}

}  // namespace qm::effects
