#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "baby/analysis_signals.hpp"
#include "baby/baby_settings.hpp"

namespace qm::effects::baby {

// What the contour needs to know of one analysis frame.
struct BabyContourInput {
    double log_f0 = 0.0;     // the frame's smoothed natural-log f0
    double median_hz = 0.0;  // the speaker's running median
    double expression = 1.0;
    double level_db = -200.0;  // 10 log10 of the sum of the envelope
    bool voiced = false;
    bool onset = false;  // voiced now, not in the previous frame
    bool pitch_unstable = false;
    bool f0_trusted = true;
    bool unity = true;  // the speaker median is not known yet: follow the voice one to one
};

// The transforms of the child style, applied per 5 ms analysis frame between WORLD analysis
// and synthesis at 48 kHz with 2049 bins:
//   - a new f0 contour around the target pitch: a slow part scaled by the expression (more on
//     rises than on falls), a damped fast part, a floor that follows the voice from below,
//     a hold over creak, a late-phrase lift and an optional random wobble;
//   - a frequency warp of the envelope (formants up by a factor, less above a few kHz);
//   - a fixed equaliser, a first-harmonic boost, optional lisp and burst softening;
//   - buzz, breath and onset noise in the aperiodicity;
//   - a sixth-order tracking high-pass and a trim gain on the synthesized samples.
// Everything is sized at construction; no call allocates. [worker thread]
//
//     BabyLevers levers(tuning);
//     const double y = levers.warp_f0(contour);         // ln offset from ln(pitch)
//     levers.warp_spectrum(alpha, frame.spectrum, 1.0, envelope);
//     levers.shape_spectrum(f0, level_db, envelope);
//     levers.shape_aperiodicity(measured, breath, envelope, aperiodicity);
// Bins [first, end).
struct BinRange {
    std::size_t first = 0;
    std::size_t end = 0;
};

class BabyLevers {
  public:
    static constexpr std::size_t kBins = 2049;
    static constexpr double kSampleRate = 48000.0;
    static constexpr double kBinHz = 48000.0 / 4096.0;
    static constexpr double kStartCutoffHz = 60.0;

    explicit BabyLevers(const BabyTuning& tuning);

    // Contour state, level history, noise and tracking high-pass back to their start; the
    // tables and the current warp map stay.
    void reset() noexcept;

    // The contour offset in natural-log units that the chain adds to ln(pitch). Called for
    // every frame, unvoiced ones included (their result is not used).
    double warp_f0(const BabyContourInput& frame) noexcept;

    // out[k] = gain × source at bin k / factor(k), linearly interpolated; the map is rebuilt
    // only when `alpha` changes.
    void warp_spectrum(double alpha, std::span<const double> source, double gain,
                       std::span<double> out) noexcept;

    // Equaliser and the frame-dependent gains on a power envelope, in place.
    void shape_spectrum(double output_f0, double level_db, std::span<double> envelope) noexcept;

    // Buzz (when `measured_voiced`), breath and onset noise; the envelope takes the onset noise's
    // power.
    void shape_aperiodicity(bool measured_voiced, double breath, std::span<double> envelope,
                            std::span<double> aperiodicity) noexcept;

    // Tracking high-pass: the chain sets the target per voiced frame, advances the smoothing
    // once per rendered block of `block` samples and filters the block in place.
    void set_highpass_target(double hz) noexcept { hp_target_hz_ = hz; }
    void advance_highpass(std::size_t block) noexcept;
    void highpass(std::span<double> block) noexcept;

    double trim_gain() const noexcept { return trim_gain_; }
    const BabyTuning& tuning() const noexcept { return tuning_; }
    std::span<const double> warp_map() const noexcept { return warp_map_; }
    double lift_st() const noexcept { return lift_st_; }
    double floor_dev() const noexcept { return floor_dev_; }
    double highpass_designed_hz() const noexcept { return hp_designed_hz_; }

  private:
    void build_warp_map(double alpha) noexcept;
    void design_highpass(double cutoff_hz) noexcept;
    double next_uniform() noexcept;

    // A warp map entry as the source bin at or below it and the weights of that bin and the
    // next (kNoBin: the top bin's value is taken).
    struct WarpWeights {
        double below = 0.0;
        double above = 0.0;
    };
    static constexpr std::uint32_t kNoBin = 0xffffffffu;

    std::vector<double> warp_map_;
    std::vector<std::uint32_t> warp_bin_;
    std::vector<WarpWeights> warp_weights_;
    std::vector<double> eq_table_;
    std::vector<double> buzz_band_;
    BinRange buzz_bins_;             // where the buzz band is above 0
    std::vector<double> buzz_gain_;  // 10^(-band × buzzDb / 10) per bin
    std::vector<double> breath_band_;
    BinRange breath_bins_;
    BabyTuning tuning_;
    double last_warp_;
    double slow_coeff_;

    double target_dev_ = 0.0;
    double slow_dev_ = 0.0;
    double shaped_dev_ = 0.0;
    double floor_dev_ = 0.0;
    double lift_st_ = 0.0;
    double phrase_peak_db_ = 0.0;
    double onset_env_ = 0.0;
    std::uint64_t rng_ = 0;
    double wobble_state_ = 0.0;
    std::array<double, 5> level_history_{};
    double decaying_peak_db_ = 0.0;

    double hp_target_hz_ = kStartCutoffHz;
    double hp_smoothed_hz_ = kStartCutoffHz;
    double hp_designed_hz_ = kStartCutoffHz;
    std::array<AnalysisBiquad, 3> hp_sections_{};
    double trim_gain_;

    std::uint32_t frames_since_onset_ = 0;
    bool tracking_ = false;
    bool burst_pending_ = false;
};

}  // namespace qm::effects::baby
