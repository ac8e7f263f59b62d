#pragma once

#include <cstdint>

#include <quillmarsh/dsp/fractional_delay.hpp>
#include <quillmarsh/dsp/saw_wavetables.hpp>

namespace qm::dsp {

enum class PitchShiftMode : std::uint8_t {
    Compat = 0,  // sawtooth read from the wavetables, compatibility slope
    Exact = 1,   // plain arithmetic sawtooth, exact slope
};

// Shifts a mono signal by up to four octaves either way with two read heads whose delays are
// swept by a sawtooth half a period apart, crossfaded with equal power so that each head is
// silent when its sweep jumps back. A new shift is latched at the next control point.
class DelayPitchShifter {
  public:
    // A window that is not finite and positive is taken as 0.1 s. Builds the wavetables.
    DelayPitchShifter(float sample_rate, PitchShiftMode mode, float window_s);

    // Clamps to [-48, 48] semitones (not finite: 0) and prepares the sweep for the next control
    // point; returns the wavetable level chosen for the sweep rate.
    std::uint64_t set_pitch(float semitones) noexcept;
    // One sample; `position` is the owner's running sample counter.
    float process(std::uint64_t position, float x) noexcept;
    // Clears the heads and the sweep phase and latches the current shift at once.
    void reset() noexcept;

    float semitones() const noexcept { return semitones_; }
    float window_s() const noexcept { return window_s_; }
    double pending_rate() const noexcept { return pending_.rate; }
    double active_rate() const noexcept { return active_.rate; }
    const SawTables& tables() const noexcept { return tables_; }

  private:
    struct Sweep {
        double rate = 0.0;        // sweeps per second
        std::uint64_t level = 0;  // wavetable level
        float lo = 0.0f;          // delay at the start of a sweep, samples
        float hi = 0.0f;          // delay at its end
    };

    void latch() noexcept;
    float saw(double phase) const noexcept;

    SawTables tables_;
    FractionalDelay head_a_;
    FractionalDelay head_b_;
    double phase_ = 0.0;
    double phase_inc_ = 0.0;
    double rate_sample_rate_;
    Sweep pending_;
    Sweep active_;
    float window_s_;
    float sample_rate_;
    float semitones_ = 0.0f;
    PitchShiftMode mode_;
};

}  // namespace qm::dsp
