#pragma once

#include <array>
#include <cstdint>

namespace qm::dsp {

// A band-limited sawtooth oscillator: each wrap's discontinuity is smoothed by the residual of
// an integrated cubic B-spline spread over four samples. The output is one sample late.
class SawCarrier {
  public:
    explicit SawCarrier(float sample_rate) noexcept : sample_rate_(sample_rate) {}

    // Sets the frequency; negative or not finite gives silence, and the increment is at most a
    // quarter of the sample rate.
    void set_frequency(float hz) noexcept;
    float next_sample() noexcept;
    // Restarts the wave from phase 0 with no pending corrections; the frequency stays.
    void reset() noexcept {
        ring_ = {};
        phase_ = 0.0;
        ring_pos_ = 0;
    }

    double inc() const noexcept { return inc_; }
    double phase() const noexcept { return phase_; }

  private:
    std::array<double, 4> ring_{};  // output delay ring with the corrections still to come
    double sample_rate_;
    double phase_ = 0.0;
    double inc_ = 0.0;
    std::uint64_t ring_pos_ = 0;
};

// The residual of the integrated cubic B-spline against a unit step at t = 0 (odd, zero for
// |t| >= 2).
double bspline_step_residual(double t) noexcept;

}  // namespace qm::dsp
