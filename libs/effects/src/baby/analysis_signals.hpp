#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include <quillmarsh/dsp/biquad.hpp>

namespace qm::effects::baby {

// One cookbook biquad section in transposed direct form II, designed in double precision with a
// linear Q (the analyzer's band filters are fixed: no ramps, no float parameters).
struct AnalysisBiquad {
    dsp::BiquadCoeffs c;
    double s1 = 0.0;
    double s2 = 0.0;

    static AnalysisBiquad low_pass(double freq_hz, double q, double fs) noexcept;
    static AnalysisBiquad high_pass(double freq_hz, double q, double fs) noexcept;

    double run(double x) noexcept {
        const double y = c.b0 * x + s1;
        s1 = c.b1 * x - c.a1 * y + s2;
        s2 = c.b2 * x - c.a2 * y;
        return y;
    }
};

// Which band's block energies a level is taken from.
enum class Band : std::uint8_t { Low, Full, Mid };

// A period found by a lag search: f0 = 48000 / lag and the normalized correlation there.
struct PeriodMatch {
    double f0_hz = 0.0;
    double correlation = 0.0;
};

// The recent input of the baby analyzer at 48 kHz and the measures its decisions use: three
// sample histories (raw; low band 60-1000 Hz; full band above 60 Hz), the mean energy of the
// low, full and mid (200-1000 Hz) bands per half hop of 120 samples, band levels and
// normalized correlations at a lag. Sample positions are counted from the start of the stream;
// everything is sized at construction and nothing allocates afterwards.
//
// The histories are rings written twice (at i and at i + kCapacity), so that every held range
// is one contiguous span and nothing is moved when the oldest samples are let go. The low and
// full bands also keep the sum of squares of every aligned group of kSquareGroup samples, from
// which a window's energy is added up instead of squaring each of its samples again.
//
//     AnalysisSignals signals(0.03, 480);
//     for (float x : input) signals.push(x);
//     const double corr = signals.periodicity_at(centre, signals.total_samples(), 220.0);
class AnalysisSignals {
  public:
    static constexpr std::uint64_t kCapacity = 24544;   // samples held at most
    static constexpr std::uint64_t kKeep = 19744;       // samples still held after a slide
    static constexpr std::uint64_t kBlock = 120;        // samples per energy block
    static constexpr std::uint64_t kRingBlocks = 1024;  // blocks held per band
    static constexpr std::uint64_t kSquareGroup = 16;   // samples per stored sum of squares

    // near_lag_fraction: the lag range of periodicity_near as a fraction of the period;
    // min_window: the shortest correlation window in samples.
    AnalysisSignals(double near_lag_fraction, std::uint64_t min_window);

    void push(double x) noexcept;
    // The same as pushing each sample in turn.
    void push(std::span<const float> samples) noexcept;
    void reset() noexcept;

    std::uint64_t total_samples() const noexcept { return total_; }
    std::uint64_t history_base() const noexcept { return base_; }
    std::uint64_t history_length() const noexcept { return length_; }
    // The raw samples [start, end) when all are held, else an empty span.
    std::span<const double> raw(std::uint64_t start, std::uint64_t end) const noexcept;
    std::uint64_t blocks() const noexcept { return total_ / kBlock; }

    // 10 log10 of the mean block energy over blocks [first, end), clipped to the blocks held,
    // + 1e-14; -140 when the range is empty.
    double mean_level_db(Band band, std::int64_t first, std::int64_t end) const noexcept;
    // The highest block level 10 log10(energy + 1e-14) over [first, end), clipped; -140 when
    // empty.
    double max_block_level_db(Band band, std::int64_t first, std::int64_t end) const noexcept;
    // The level of the blocks within 480 samples of sample c.
    double band_level_db(Band band, std::uint64_t c) const noexcept;

    // Normalized correlation of a history between [end - lag - window, end - lag) and
    // [end - window, end); 0 when either energy is at most 1e-14 or a sample is not held.
    double correlation(Band band, std::int64_t end, std::int64_t lag,
                       std::int64_t window) const noexcept;
    // The full band's correlation at the period of f0 around centre c, ending by `limit`.
    double periodicity_at(std::uint64_t c, std::uint64_t limit, double f0) const noexcept;
    // The best correlation within a few percent of the period, low band and full band.
    double periodicity_near(std::uint64_t c, std::uint64_t limit, double f0) const noexcept;
    // The best-correlated lag within ±st semitones of f0's period (25 lags at most).
    PeriodMatch search_period(std::uint64_t c, std::uint64_t limit, double f0,
                              double st) const noexcept;
    // A coarse then sample-exact lag search within ±st semitones on the full band, with a
    // parabolic sub-sample step; {0, 0} when no lag is held.
    PeriodMatch refine_period(std::uint64_t c, std::uint64_t limit, double f0,
                              double st) const noexcept;

  private:
    struct History;
    History band_history(Band band) const noexcept;
    // The correlations at two lags of windows ending at `end`, the same as two calls of
    // `correlation`; when both are held, one pass over the shared later window.
    std::array<double, 2> correlation_pair(Band band, std::int64_t end, std::int64_t lag_a,
                                           std::int64_t lag_b, std::int64_t window) const noexcept;
    // Hands take(lag, values) the correlations of `bands` (in that order) at each lag of first,
    // first + step, … up to last whose windows, ending at end_at(lag), are held, in order of
    // lag. Two lags whose windows end at the same sample share one pass.
    template <std::size_t N, class EndAt, class Take>
    void each_correlation(const std::array<Band, N>& bands, std::int64_t first, std::int64_t last,
                          std::int64_t step, std::int64_t window, const EndAt& end_at,
                          const Take& take) const noexcept;
    const std::array<double, kRingBlocks>& ring(Band band) const noexcept;
    bool held(std::int64_t start, std::int64_t end) const noexcept;

    double near_lag_fraction_;
    std::int64_t min_window_;
    std::vector<double> raw_;
    std::vector<double> low_;
    std::vector<double> full_;
    std::vector<double> low_squares_;  // per group, written twice like the histories
    std::vector<double> full_squares_;
    std::uint64_t write_ = 0;  // where the next sample goes, in [0, kCapacity)
    std::uint64_t base_ = 0;
    std::uint64_t length_ = 0;
    std::array<double, kRingBlocks> low_energy_{};
    std::array<double, kRingBlocks> full_energy_{};
    std::array<double, kRingBlocks> mid_energy_{};
    std::uint64_t block_fill_ = 0;
    std::uint64_t total_ = 0;
    // HP60 → LP1000 Q 0.541 → LP1000 Q 1.307: low band; HP200 Q 0.541 → HP200 Q 1.307 on the
    // low band: mid band. The full band is the HP60's output: the same section on the same
    // input, so one section serves both.
    // The per-sample state: the band filters and the sums being added up (of squares per group
    // of the low and full bands, and per energy block of all three).
    struct Running {
        std::array<AnalysisBiquad, 5> filters;
        double low_group_sum = 0.0;
        double full_group_sum = 0.0;
        double low_sum = 0.0;
        double full_sum = 0.0;
        double mid_sum = 0.0;
    };
    Running running_;
    void step(double x, Running& r) noexcept;
    std::array<AnalysisBiquad, 5> designed_;
};

}  // namespace qm::effects::baby
