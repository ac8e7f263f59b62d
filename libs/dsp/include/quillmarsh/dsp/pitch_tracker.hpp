#pragma once

#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <vector>

#include <quillmarsh/dsp/biquad.hpp>

namespace qm::dsp {

struct PitchEstimate {
    float f0_hz = 0.0f;  // 0 when unvoiced
    float clarity = 0.0f;
    bool voiced = false;

    friend bool operator==(const PitchEstimate&, const PitchEstimate&) = default;
};

// A YIN-type fundamental-frequency estimator on a decimated signal (about 12 kHz), evaluated
// once per 128 samples over a 40 ms window, with suppression of octave jumps: a jump of whole
// octaves is reported only from its third consecutive evaluation on.
class PitchTracker {
  public:
    // A rate that is not finite and positive is taken as 48000.
    PitchTracker(float sample_rate, float lowest_hz, float highest_hz);

    // Feeds one sample; returns an estimate at evaluation points (position mod 128 = 127).
    std::optional<PitchEstimate> process(std::uint64_t position, float x) noexcept;
    void reset() noexcept;

    std::uint64_t decimation() const noexcept { return decimation_; }
    std::uint64_t window() const noexcept { return window_; }
    std::uint64_t min_lag() const noexcept { return min_lag_; }
    std::uint64_t max_lag() const noexcept { return max_lag_; }
    float cutoff_hz() const noexcept { return lp1_.freq_hz.current; }
    PitchEstimate last() const noexcept { return {last_f0_, last_clarity_, last_voiced_}; }

  private:
    PitchEstimate evaluate() noexcept;
    void compute_difference(const double* w) noexcept;
    PitchEstimate unvoiced(float clarity) noexcept;
    void clear_jump() noexcept {
        jump_octaves_ = 0;
        jump_count_ = 0;
    }

    std::vector<float> ring_;    // mirrored: the last `window` samples are contiguous
    std::vector<double> diff_;   // normalised difference function of the last evaluation
    std::vector<double> frame_;  // the window being evaluated, widened once
    RampedBiquad lp1_;
    RampedBiquad lp2_;
    std::uint64_t decimation_;
    std::uint64_t write_idx_ = 0;
    std::uint64_t window_;
    std::uint64_t min_lag_;
    std::uint64_t max_lag_;
    bool has_prev_ = false;
    float prev_f0_ = 0.0f;
    std::int32_t jump_octaves_ = 0;
    std::uint32_t jump_count_ = 0;
    std::uint32_t unvoiced_run_ = 0;
    float last_f0_ = 0.0f;
    float last_clarity_ = 0.0f;
    bool last_voiced_ = false;
    float sample_rate_;
};

// The first lag in [from, to] whose normalised difference dips below t1, followed down to its
// local minimum L; accepted if 2L lies beyond `to` or the dip repeats below t2 at 2L.
std::optional<std::uint64_t> pick_lag(std::span<const double> diff, std::uint64_t from,
                                      std::uint64_t to, double t1, double t2) noexcept;

}  // namespace qm::dsp
