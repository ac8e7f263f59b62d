#pragma once

#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <vector>

#include <quillmarsh/dsp/world/fft.hpp>
#include <quillmarsh/dsp/world/matlab.hpp>

namespace qm::dsp::world {

// One kind of zero crossing (falling edges of a band signal, or of its negation or slope) with
// the frequency of each interval between consecutive crossings.
class ZeroCrossingIntervals {
  public:
    explicit ZeroCrossingIntervals(std::uint64_t capacity);

    // Finds the crossings s[j-1] > 0 ≥ s[j] (with sub-sample positions), stores the frequency and
    // mid-point time (seconds from s[0]) of every interval and returns their count.
    std::uint64_t collect(std::span<const double> signal, double rate) noexcept;

    // The interval frequency at time t, linearly interpolated between interval mid-points and
    // extrapolated along the last two past the last one; none with fewer than two intervals or
    // before the first mid-point.
    std::optional<double> value_at(double t) const noexcept;

    std::uint64_t count() const noexcept { return count_; }

    // Whether value_at(t) has a value: two intervals or more, the first one's mid-point at or
    // before t. Once it holds for the crossings after some sample, value_at(t) is the same as
    // for all of them (it only reads the intervals from the last mid-point at or before t on).
    bool reaches_back_to(double t) const noexcept { return count_ >= 2 && locations_[0] <= t; }

    // The four kinds of DIO in one pass over a band signal s, exactly as collect() would give
    // them from s (negatives), from -s (positives), from the slope s[i+1] - s[i] (peaks) and
    // from its negation (dips); only crossings between s[first - 1] and s[first] or later are
    // looked for (first ≥ 1; 1 looks at the whole signal). The search stops once every kind
    // has two intervals or more and one whose mid-point lies after `stop_after` seconds: from
    // then on value_at(t) for t ≤ stop_after is the same as after a search to the end.
    static void collect_four(std::span<const double> signal, double rate,
                             ZeroCrossingIntervals& negatives, ZeroCrossingIntervals& positives,
                             ZeroCrossingIntervals& peaks, ZeroCrossingIntervals& dips,
                             std::size_t first = 1,
                             double stop_after = std::numeric_limits<double>::infinity()) noexcept;

  private:
    // Collection state of one kind: edges found so far and the last one's position.
    struct Run {
        std::uint64_t edges = 0;
        double previous = 0.0;
        double last_location = -std::numeric_limits<double>::infinity();
        bool full = false;
    };
    // Adds the crossing at sub-sample position `fine` (ignored once the table is full).
    void add_edge(Run& run, double fine, double rate) noexcept;
    void finish(const Run& run) noexcept { count_ = run.edges < 2 ? 0 : run.edges - 1; }

    std::vector<double> locations_;
    std::vector<double> intervals_;
    std::uint64_t count_ = 0;
};

// The result of one DIO analysis position: the best band's f0 and its score-to-f0 ratio (small
// is good). f0 and ratio are meaningful only when found.
struct DioCandidate {
    bool found = false;
    double f0 = 0.0;
    double ratio = 0.0;
};

// Which part of the input one estimate analyses, and at which sizes.
struct DioSegment {
    std::uint64_t start = 0;             // first input sample
    std::uint64_t end = 0;               // one past the last input sample
    std::uint64_t decimated_length = 0;  // samples after decimation
    std::uint64_t fft_size = 0;
};

// DIO f0 estimation at one analysis position at a time: down-sampling, a 50 Hz low-cut, a bank
// of Nuttall low-pass bands and the agreement of four zero-crossing interval kinds per band.
// Each call analyses the input up to a fixed look-ahead after the position, at most max_len
// samples; every transform size it may need is planned at construction.
class Dio {
  public:
    Dio(std::uint32_t fs, double f0_floor, double f0_ceil, double channels_in_octave,
        std::uint64_t speed, std::uint64_t max_len);

    // Estimates f0 at `position` seconds from x[0]. The first number_of_bands() entries of
    // `candidates` and `ratios` (as far as they reach) receive each band's candidate (0: none)
    // and ratio (1e17: none).
    DioCandidate estimate(std::span<const double> x, double position, std::span<double> candidates,
                          std::span<double> ratios) noexcept;

    // The segment `estimate` would analyse for an input of `input_length` samples.
    DioSegment segment(std::uint64_t input_length, double position) const noexcept;

    std::uint64_t decimation_ratio() const noexcept { return decimation_ratio_; }
    double actual_fs() const noexcept { return actual_fs_; }
    std::uint64_t number_of_bands() const noexcept { return number_of_bands_; }
    std::uint64_t max_len() const noexcept { return max_len_; }
    std::uint64_t lookahead() const noexcept { return lookahead_; }
    std::uint64_t filter_margin() const noexcept { return filter_margin_; }
    std::uint64_t min_fft_size() const noexcept { return min_fft_; }
    std::uint64_t max_fft_size() const noexcept { return max_fft_; }

  private:
    // The upper edge of a band's low-pass, f0_floor × 2^((band + 1) / channels_in_octave).
    double boundary_f0(std::uint64_t band) const noexcept;
    void prepare_filters(std::size_t size_index);
    std::span<const Complex> low_cut_spectrum(std::size_t size_index) const noexcept;
    std::span<const Complex> band_spectrum(std::size_t size_index,
                                           std::uint64_t band) const noexcept;
    // The four kinds of crossings of the first `length` filtered samples, as far as the values
    // at t (seconds) need them.
    void collect_band_crossings(std::uint64_t length, double t) noexcept;

    std::vector<ForwardRealFft> forward_ffts_;
    std::vector<InverseRealFft> inverse_ffts_;
    // The filters do not depend on the signal, so their spectra are made once per FFT size:
    // the 50 Hz low-cut, then each band's Nuttall low-pass, max_fft/2 + 1 bins per filter.
    std::vector<Complex> filter_spectra_;
    std::vector<std::uint64_t> band_half_;  // half length of each band's low-pass
    Decimator decimator_;
    std::vector<Complex> y_spectrum_;
    std::vector<double> filtered_;
    ZeroCrossingIntervals negatives_;
    ZeroCrossingIntervals positives_;
    ZeroCrossingIntervals peaks_;
    ZeroCrossingIntervals dips_;
    double f0_floor_;
    double f0_ceil_;
    double channels_in_octave_;
    std::uint64_t decimation_ratio_;
    double actual_fs_;
    std::uint64_t number_of_bands_;
    std::uint64_t max_len_;
    std::uint64_t lookahead_;
    std::uint64_t filter_margin_;
    std::uint64_t lowcut_half_;
    std::uint64_t min_fft_;
    std::uint64_t max_fft_;
    std::uint32_t fs_;
};

}  // namespace qm::dsp::world
