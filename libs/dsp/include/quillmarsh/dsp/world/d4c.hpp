#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include <quillmarsh/dsp/world/common.hpp>
#include <quillmarsh/dsp/world/fft.hpp>

namespace qm::dsp::world {

// D4C's F0-adaptive windowing: a Blackman or Hanning window `ratio` periods long centred on
// `position`, applied to x (positions outside x repeat its ends) with noise of amplitude 1e-6
// added to every sample, then the window-weighted mean removed. Writes min(window length,
// len out, len window) samples to `out` and the window shape to `window`.
void d4c_windowed_waveform(std::span<const double> x, std::uint32_t fs, double f0, double position,
                           bool blackman, double ratio, std::span<double> out,
                           std::span<double> window, NormalNoise& noise) noexcept;

// D4C band aperiodicity of one frame, and the LoveTrain voicing measure. The noise generator runs
// on across calls.
class D4c {
  public:
    D4c(std::uint32_t fs, std::uint64_t fft_size, double threshold);

    // LoveTrain: the share of the power between 100 and 4000 Hz within 100 to 7900 Hz, in [0, 1];
    // 0 for an f0 that is not positive and finite. The caller compares it with its threshold.
    double love_train(std::span<const double> x, double position, double f0) noexcept;

    // Writes min(fft_size/2 + 1, len aperiodicity) linear aperiodicity values (at most 1) for the
    // frame at `position` seconds from x[0]; 0.999999999999 throughout for an f0 that is not
    // positive and finite.
    void estimate(std::span<const double> x, double position, double f0,
                  std::span<double> aperiodicity) noexcept;

    // The f0-adaptive centroid spectrum (fft_d4c/2 + 1 values) at `position`.
    std::span<const double> centroid(std::span<const double> x, double position,
                                     double f0) noexcept;

    // Restarts the noise sequence and clears the work arrays, as after construction.
    void reset() noexcept;

    std::uint64_t fft_size() const noexcept { return fft_size_; }
    std::uint64_t fft_d4c() const noexcept { return forward_.size(); }
    std::uint64_t fft_love_train() const noexcept { return love_train_fft_.size(); }
    std::uint64_t window_length() const noexcept { return window_.size(); }
    std::uint64_t number_of_aperiodicities() const noexcept { return number_of_aperiodicities_; }
    std::span<const double> coarse_axis() const noexcept { return coarse_axis_; }
    double threshold() const noexcept { return threshold_; }
    bool edge_flag() const noexcept { return edge_flag_; }

  private:
    // One of D4C's three analysis windows, kept while its f0 stays the same.
    struct CachedWindow {
        std::vector<double> values;
        bool blackman;
        double ratio;  // periods of f0
        double f0 = -1.0;
        std::int64_t half = 0;
        std::uint64_t length = 0;
        double sum = 0.0;
    };

    // d4c_windowed_waveform into the transform's input, with this record's noise.
    void windowed_into(CachedWindow& window, ForwardRealFft& fft, std::span<const double> x,
                       double position, double f0) noexcept;
    void coarse_band(std::uint64_t band, std::uint64_t boundary) noexcept;

    ForwardRealFft forward_;
    ForwardRealFft love_train_fft_;
    std::vector<double> window_;
    std::vector<double> coarse_aperiodicity_;
    std::vector<double> coarse_axis_;
    std::vector<double> frequency_axis_;
    LinearSmoother smoother_;
    DcCorrector dc_;
    CachedWindow love_train_window_;  // Blackman, 3 periods
    CachedWindow centroid_window_;    // Blackman, 4 periods
    CachedWindow power_window_;       // Hanning, 4 periods
    std::vector<double> centroid_first_;
    std::vector<double> centroid_;
    std::vector<Complex> first_spectrum_;  // the centroid's transform of the plain waveform
    std::vector<double> smoothed_power_;
    std::vector<double> group_delay_;
    std::vector<double> smoothed_group_delay_;
    std::vector<double> band_power_;
    std::vector<std::uint64_t> order_keys_;
    std::vector<double> love_train_power_;
    std::uint64_t fft_size_;
    double threshold_;
    double f0_max_;
    NormalNoise noise_;
    std::uint64_t number_of_aperiodicities_;
    std::uint32_t fs_;
    bool edge_flag_ = false;
};

}  // namespace qm::dsp::world
