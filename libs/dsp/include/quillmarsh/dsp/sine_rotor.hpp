#pragma once

#include <cmath>
#include <numbers>

namespace qm::dsp {

// sin(2π phase) of a phase that advances by a fixed step each sample, without a sine a sample:
// the pair (sin, cos) is rotated by the step's angle, and taken afresh with std::sin and
// std::cos whenever the phase wraps, so the rotations' rounding builds up over one period at
// most (far below a float's resolution for the slow modulators this serves).
//
//     SineRotor lfo(0.5 / 48000.0);  // 0.5 Hz at 48 kHz
//     const double m = lfo.next();   // sin(0), then sin(2π · step), …
class SineRotor {
  public:
    // Standing still at phase 0 until set_step.
    SineRotor() noexcept = default;
    // `step_cycles`: phase advance per sample in cycles, within [0, 1).
    explicit SineRotor(double step_cycles) noexcept { set_step(step_cycles); }

    void set_step(double step_cycles) noexcept {
        step_ = step_cycles;
        step_sin_ = std::sin(2.0 * std::numbers::pi * step_);
        step_cos_ = std::cos(2.0 * std::numbers::pi * step_);
    }

    // Back to phase 0.
    void reset() noexcept {
        phase_ = 0.0;
        sin_ = 0.0;
        cos_ = 1.0;
    }

    // [audio thread] sin(2π phase); the phase then advances by one step.
    double next() noexcept {
        const double value = sin_;
        phase_ += step_;
        if (phase_ >= 1.0) {
            phase_ -= 1.0;
            sin_ = std::sin(2.0 * std::numbers::pi * phase_);
            cos_ = std::cos(2.0 * std::numbers::pi * phase_);
        } else {
            const double s = sin_;
            sin_ = s * step_cos_ + cos_ * step_sin_;
            cos_ = cos_ * step_cos_ - s * step_sin_;
        }
        return value;
    }

  private:
    double phase_ = 0.0;
    double step_ = 0.0;
    double sin_ = 0.0;  // of 2π phase_
    double cos_ = 1.0;
    double step_sin_ = 0.0;  // of 2π step_
    double step_cos_ = 1.0;
};

}  // namespace qm::dsp
