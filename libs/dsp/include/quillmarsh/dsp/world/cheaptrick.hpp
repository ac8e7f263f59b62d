#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include <quillmarsh/dsp/world/common.hpp>
#include <quillmarsh/dsp/world/fft.hpp>

namespace qm::dsp::world {

// CheapTrick power spectral envelope of one frame: an f0-adaptive Hanning window three periods
// long, DC correction, linear smoothing over 2/3 of f0, and cepstral liftering with the smoothing
// and q1 compensation lifters. The noise generator (terms of order 1e-12) runs on across frames.
class CheapTrick {
  public:
    // The FFT size is raised, if needed, to hold the window for f0 = 500 Hz; the f0 floor becomes
    // at least 3 fs / (fft_size - 3).
    CheapTrick(std::uint32_t fs, std::uint64_t fft_size, double q1, double f0_floor);

    // Writes min(len envelope, fft_size/2 + 1) power values for the frame at `position` seconds
    // from x[0]. An f0 at or below the floor, or not finite, is analysed as 500 Hz; one above
    // fs/4 as fs/4.
    void estimate(std::span<const double> x, double position, double f0,
                  std::span<double> envelope) noexcept;

    // Restarts the noise sequence, as after construction.
    void reset() noexcept { noise_.reseed(); }

    std::uint64_t fft_size() const noexcept { return fft_size_; }
    double f0_floor() const noexcept { return f0_floor_; }
    double f0_max() const noexcept { return f0_max_; }

  private:
    // Builds the window and lifters of an analysis f0 (kept while the f0 stays the same).
    void prepare_for(double f0) noexcept;

    std::uint64_t fft_size_;
    ForwardRealFft forward_;
    SymmetricRealFft cepstrum_transform_;
    std::vector<double> window_;
    LinearSmoother smoother_;
    DcCorrector dc_;
    std::vector<double> lifter_;  // smoothing × compensation lifter / fft_size, per frame
    std::vector<double> noise_values_;
    std::vector<double> cepstrum_;  // cepstrum, then log-envelope, bins 0 … fft_size/2
    double prepared_f0_ = -1.0;     // the f0 the window and lifters were built for
    std::uint64_t window_length_ = 0;
    double window_sum_ = 0.0;
    double q1_;
    double f0_floor_;
    double f0_max_;
    NormalNoise noise_;
    std::uint32_t fs_;
};

}  // namespace qm::dsp::world
