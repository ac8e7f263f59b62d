#pragma once

#include <cmath>
#include <cstdint>
#include <numbers>

namespace qm::effects {

// A low-frequency oscillator whose output is mapped onto a range: at depth 1 the waveform's -1
// lands on `min` and its +1 on `max`. The phase runs in cycles and stays in [0, 1).
//
//     Lfo gain{.min = 0.5f, .max = 1.0f};
//     gain.increment = 5.0 / 48000.0;                   // 5 Hz
//     const float g = gain.scaled(gain.next_waveform());
struct Lfo {
    enum class Shape : std::uint8_t { Sine = 0, Triangle = 1, Saw = 2, Square = 3 };

    double phase = 0.0;
    double increment = 0.0;     // cycles per sample
    double phase_offset = 0.0;  // subtracted from the phase before the waveform is read
    float min = 0.0f;
    float max = 0.0f;
    float depth = 1.0f;
    Shape shape = Shape::Sine;

    // The waveform (-1..1) at the current phase.
    double waveform() const noexcept {
        double g = phase - phase_offset;
        g -= std::floor(g);
        if (g >= 1.0) {
            g = 0.0;
        }
        switch (shape) {
            case Shape::Triangle:
                return g < 0.25 ? 4.0 * g : (g < 0.75 ? 2.0 - 4.0 * g : 4.0 * g - 4.0);
            case Shape::Saw:
                return g < 0.5 ? 2.0 * g : 2.0 * g - 2.0;
            case Shape::Square:
                return g < 0.5 ? 1.0 : -1.0;
            case Shape::Sine:
                break;
        }
        return std::sin(2.0 * std::numbers::pi * g);
    }

    // Moves the phase on by one sample; a phase that is no longer finite restarts at 0.
    void advance() noexcept {
        const double next = phase + increment;
        phase = std::isfinite(next) ? next - std::floor(next) : 0.0;
        if (phase >= 1.0) {
            phase = 0.0;
        }
    }

    // The waveform at the current phase, then one step on.
    double next_waveform() noexcept {
        const double w = waveform();
        advance();
        return w;
    }

    // `w` mapped onto min..max, scaled about the middle by `depth` (which may be ramped).
    double scaled(double w, double depth_now) const noexcept {
        return (w * depth_now + 1.0) * (static_cast<double>(max) - min) * 0.5 + min;
    }
    double scaled(double w) const noexcept { return scaled(w, depth); }
};

}  // namespace qm::effects
