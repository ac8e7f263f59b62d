/*
 * Shifts pitch by reading the input through two delay heads whose delays are swept by sawtooths
 * half a cycle apart, so that one can be heard while the other jumps back. set_pitch prepares a
 * sweep in pending_, latch makes it active at a control point, and process turns the running phase
 * into two delays and two crossfade gains. One mode uses a plain ramp, the other reads
 * band-limited wavetables.
 */
#include <algorithm>
#include <cmath>
#include <numbers>

#include <quillmarsh/base/numeric.hpp>
#include <quillmarsh/dsp/biquad.hpp>
#include <quillmarsh/dsp/delay_pitch_shifter.hpp>
#include <quillmarsh/dsp/equal_power.hpp>

namespace qm::dsp {

namespace {

float usable_window(float window_s) noexcept {
    return (std::isfinite(window_s) && window_s > 0.0f) ? window_s : 0.1f;
}

// frac(x) in [0, 1); 0 where x is not finite or the fraction rounds up to 1.
double wrapped(double x) noexcept {
    if (!std::isfinite(x)) {
        return 0.0;
    }
    // floor makes negative phases wrap upwards: -0.25 gives 0.75. A tiny negative value such as
    // -1e-20 rounds to exactly 1, which would fall outside the range.
    const double f = x - std::floor(x);
    return f < 1.0 ? f : 0.0;
}

// The finest wavetable level whose harmonics all stay below Nyquist at `rate` sweeps per second.
std::uint64_t level_for_rate(double rate, float sample_rate) noexcept {
    if (rate == 0.0 || !std::isfinite(rate)) {
        return 0;
    }
    // Number of multiples of the sweep rate that fit below Nyquist: 20 sweeps per second at 48 kHz
    // leave room for 1200.
    const auto harmonics =
        saturating_cast<std::uint64_t>(std::floor(0.5 * sample_rate / std::fabs(rate)));
    if (harmonics >= 2047) {
        return 0;
    }
    for (std::uint64_t level = 1; level < SawTables::kLevels; ++level) {
        if (saw_level_harmonics(level) <= harmonics) {
            return level;
        }
    }
    return SawTables::kLevels - 1;
}

}  // namespace

// Both heads are sized for the whole sweep width plus two samples. The width never changes
// afterwards, so set_pitch can alter the rate and direction without resizing. The initial sweep
// has rate 0.
DelayPitchShifter::DelayPitchShifter(float sample_rate, PitchShiftMode mode, float window_s)
    : tables_(build_saw_wavetables()),
      head_a_(2.0f + sample_rate * usable_window(window_s)),
      head_b_(2.0f + sample_rate * usable_window(window_s)),
      rate_sample_rate_(sample_rate),
      window_s_(usable_window(window_s)),
      sample_rate_(sample_rate),
      mode_(mode) {
    const float width = sample_rate * window_s_;
    pending_ = {0.0, 0, width, 0.0f};
    active_ = pending_;
}

// Stores the new sweep without touching the one in use; it takes effect at the next latch. A
// non-finite shift counts as 0, and the wavetable level chosen for the rate is returned.
std::uint64_t DelayPitchShifter::set_pitch(float semitones) noexcept {
    const float st = std::isfinite(semitones) ? std::clamp(semitones, -48.0f, 48.0f) : 0.0f;
    semitones_ = st;
    const float width = window_s_ * sample_rate_;
    const double ratio = std::exp2(static_cast<double>(st) / 12.0);

    double slope = 0.0;
    if (mode_ == PitchShiftMode::Exact) {
        // A delay changing by |1 - ratio| samples per sample makes the read point move at the
        // wanted speed. An octave up has slope 1, which over a 0.1 s window is 10 sweeps per
        // second; an octave down has 0.5, or 5 sweeps.
        slope = std::fabs(1.0 - ratio);
    } else if (st >= 0.0f) {
        slope = 1.2 * (ratio - 1.0);
    } else {
        // Kept as the compatibility slope: an octave down sweeps at 1.766, not 0.5.
        slope = 1.2 * (std::exp2((static_cast<double>(st) - 1.0) / 12.0) + 1.0);
    }
    const double rate = slope / static_cast<double>(window_s_);
    const std::uint64_t level = level_for_rate(rate, sample_rate_);
    // Rising pitch: the delay shrinks over a sweep; falling pitch: it grows.
    pending_ = st >= 0.0f ? Sweep{rate, level, width, 0.0f} : Sweep{rate, level, 0.0f, width};
    return level;
}

// The phase is left alone, so a pitch change continues from the current point of the sweep. The
// rate is rounded to single precision before the division, which affects the exact increment.
void DelayPitchShifter::latch() noexcept {
    active_ = pending_;
    phase_inc_ = rate_sample_rate_ > 0.0
                     ? static_cast<double>(static_cast<float>(active_.rate)) / rate_sample_rate_
                     : 0.0;
}

float DelayPitchShifter::saw(double phase) const noexcept {
    const double f = std::isfinite(phase) ? phase : 0.0;
    if (mode_ == PitchShiftMode::Exact) {
        // Rises from 0 to 1, jumps to -1 at phase 0.5 and climbs back to 0. The crossfade in
        // process depends on the jump being at that phase.
        return static_cast<float>(f < 0.5 ? 2.0 * f : 2.0 * f - 2.0);
    }
    const std::span<const float> table = tables_.level(active_.level);
    const double u = f * static_cast<double>(SawTables::kLength);
    // The min guards the index against rounding, and the modulo below lets the last entry
    // interpolate towards the first.
    const std::size_t k =
        std::min<std::size_t>(static_cast<std::size_t>(u), SawTables::kLength - 1);
    const float next = table[(k + 1) % SawTables::kLength];
    return table[k] + (next - table[k]) * static_cast<float>(u - static_cast<double>(k));
}

float DelayPitchShifter::process(std::uint64_t position, float x) noexcept {
    if (is_control_point(position)) {
        latch();
    }
    const double phi = phase_;
    phase_ = wrapped(phi + phase_inc_);

    const float saw_a = saw(phi);
    const float saw_b = saw(wrapped(phi - 0.5));

    // Equal-power crossfade on a triangle that is -1 at phase 0 and +1 at phase 1/2, so each
    // head is silent at the moment its sweep jumps.
    const double q = wrapped(phi - 0.25);
    const double tri = q < 0.25 ? 4.0 * q : (q < 0.75 ? 2.0 - 4.0 * q : 4.0 * q - 4.0);
    const float m = (static_cast<float>(tri) + 1.0f) / 2.0f;
    float gain_a = 1.0f;
    float gain_b = 0.0f;
    // At either end of the triangle one head gets a gain of exactly 0, so its jump cannot leak
    // through rounding in the gain calculation.
    if (!(m > 0.0f)) {
        // head a alone
    } else if (m >= 0.99999997f) {
        gain_a = 0.0f;
        gain_b = 1.0f;
    } else {
        const EqualPowerGains gains = equal_power_gains(m);
        gain_a = gains.fading_out;
        gain_b = gains.fading_in;
    }

    const float span = active_.hi - active_.lo;
    // Maps the saw from [-1, 1] to [lo, hi]. For rising pitch lo is the width and hi is 0, so span
    // is negative: with a width of 4800, a saw of -1 gives 4800 and +1 gives 0.
    const float delay_a = (saw_a + 1.0f) * span * 0.5f + active_.lo;
    const float delay_b = (saw_b + 1.0f) * span * 0.5f + active_.lo;
    // Both heads receive the input even while one is silent, so that its past samples are there
    // when it fades in.
    const float y_a = head_a_.process(x, delay_a);
    const float y_b = head_b_.process(x, delay_b);
    return y_a * gain_a + y_b * gain_b;
}

void DelayPitchShifter::reset() noexcept {
    head_a_.reset();
    head_b_.reset();
    phase_ = 0.0;
    // Rebuilds the pending sweep from the stored shift, and the latch after it makes that sweep
    // active at once instead of waiting for a control point.
    set_pitch(semitones_);
    latch();
}

}  // namespace qm::dsp
