#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include <quillmarsh/dsp/world/fft.hpp>

namespace qm::dsp::world {

// StoneMask refinement of one f0 estimate: the instantaneous frequencies of the first harmonics
// under a Blackman window three periods long, weighted by their amplitudes. Every transform size
// a window up to max_window samples needs is planned at construction.
class StoneMask {
  public:
    StoneMask(std::uint32_t fs, std::uint64_t max_window);

    // The refined f0 at `position` seconds from x[0]; the unchanged f0 when the correction would
    // exceed 20 %; 0 when f0 cannot be refined (f0 ≤ 40 Hz or above fs/12, a window longer than
    // max_window, or a position that is not finite).
    double refine(std::span<const double> x, double position, double f0) noexcept;

    // The position, moved back just far enough that the window for f0 ends at the last of
    // `length` samples (unchanged when it already does, or when the window is longer than
    // `length`). Past the end `refine` repeats the last sample, which a stream cut at its
    // look-ahead must not pass off as signal: a low voice's window reaches further ahead than
    // the look-ahead, and with a weak fundamental the held sample pulls f0 off by tens of cents.
    //     stone_mask.refine(window, stone_mask.fitted_position(window.size(), t, f0), f0);
    double fitted_position(std::uint64_t length, double position, double f0) const noexcept;

    std::uint64_t max_window() const noexcept { return max_window_; }
    std::uint64_t min_fft_size() const noexcept { return ffts_.empty() ? 0 : ffts_.front().size(); }
    std::uint64_t max_fft_size() const noexcept { return ffts_.empty() ? 0 : ffts_.back().size(); }

  private:
    struct Harmonic {
        double frequency;
        double amplitude;
    };
    // From the window's spectrum and the derivative window's (`diff`) at the harmonic's bin:
    // only these few bins are ever read, so their powers and phase slopes are not kept.
    Harmonic harmonic(double f, int k, std::span<const Complex> diff) const noexcept;

    std::vector<ForwardRealFft> ffts_;
    std::vector<std::int32_t> base_index_;
    std::vector<double> main_window_;
    std::vector<double> diff_window_;
    std::vector<Complex> main_spectrum_;
    std::uint64_t max_window_;
    std::uint32_t fs_;
};

}  // namespace qm::dsp::world
