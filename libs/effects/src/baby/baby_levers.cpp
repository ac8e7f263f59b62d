// The child style's transforms of the baby voice: f0 contour, envelope warp and shaping,
// aperiodicity shaping and the tracking high-pass (see baby_levers.hpp).
#include "baby/baby_levers.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <numbers>

namespace qm::effects::baby {
namespace {

// Two doubles as one vector (GCC and Clang vector extensions: SSE2 on x86-64, plain scalar code
// on targets without vectors).
using Double2 = double __attribute__((vector_size(16)));

constexpr double kSemitone = std::numbers::ln2 / 12.0;
constexpr double kFramesPerMs = 1.0 / 5.0;  // one analysis frame per 5 ms
// The generator state must not be zero, because a xorshift step maps zero to zero and the noise
// would stop.
constexpr std::uint64_t kSeed = 0x9e3779b97f4a7c15ull;
constexpr double kNegInf = -std::numeric_limits<double>::infinity();
// The sixth-order Butterworth high-pass as three sections, by their linear Q.
constexpr std::array<double, 3> kHighpassQ = {1.035276180410083 / 2.0, 1.4142135623730951 / 2.0,
                                              3.8637033051562732 / 2.0};

struct Point {
    double hz;
    double value;
};

// Piecewise linear through `points`; 0 at or below the first point and beyond the last.
template <std::size_t N>
double piecewise(const std::array<Point, N>& points, double f) noexcept {
    // Each segment includes its upper end but not its lower one, so a shared corner belongs to the
    // segment below it. In the buzz band, 1750 Hz gives 0 + 250 × 1 / 500 = 0.5.
    for (std::size_t i = 1; i < N; ++i) {
        const Point& a = points[i - 1];
        const Point& b = points[i];
        if (f > a.hz && f <= b.hz) {
            return a.value + (f - a.hz) * (b.value - a.value) / (b.hz - a.hz);
        }
    }
    return 0.0;
}

constexpr std::array<Point, 4> kBuzzBand = {
    {{1500.0, 0.0}, {2000.0, 1.0}, {5000.0, 1.0}, {6000.0, 0.0}}};
constexpr std::array<Point, 4> kBreathBand = {
    {{3000.0, 0.0}, {4000.0, 1.0}, {8000.0, 1.0}, {10000.0, 0.0}}};

// Sums the parts of the fixed equaliser in dB at frequency f. The constructor tabulates the result
// per bin, so this cost is paid once and not per frame.
double equaliser_db(const BabyTuning& t, double f) noexcept {
    double db = 0.0;
    if (f > 8000.0) {
        db += t.treble_db;
    } else if (f > 7000.0) {
        // Ramps up to meet the shelf above 8000 Hz without a step: 7500 Hz gets half of treble_db
        // and 8000 Hz all of it.
        db += (f - 7000.0) * t.treble_db / 1000.0;
    }
    // Half a sine period from 3000 to 5500 Hz with its peak at 4250 Hz; the max keeps rounding
    // near the ends from turning the sign.
    if (t.presence_db != 0.0 && f > 3000.0 && f < 5500.0) {
        db += std::max(std::sin((f - 3000.0) * std::numbers::pi / 2500.0), 0.0) * t.presence_db;
    }
    // A bell of +3 dB at 400 Hz and a dip of 4 dB at 1300 Hz, both scaled by the nasal setting.
    if (t.nasal != 0.0) {
        const double low = (f - 400.0) / 130.0;
        const double high = (f - 1300.0) / 220.0;
        db += (3.0 * std::exp(-0.5 * low * low) - 4.0 * std::exp(-0.5 * high * high)) * t.nasal;
    }
    // Two straight lines: -12 dB at 0 Hz, -6 dB at half the corner and 0 dB at the corner. With a
    // corner of 200 Hz, 50 Hz gets -9 dB and 150 Hz gets -3 dB.
    if (t.lowcut_hz > 0.0) {
        const double half = t.lowcut_hz / 2.0;
        if (f <= 0.0) {
            db += -12.0;
        } else if (f <= half) {
            db += -12.0 + 6.0 * f / half;
        } else if (f <= t.lowcut_hz) {
            db += -6.0 + 6.0 * (f - half) / half;
        }
    }
    return db;
}

// The bins from the first to the last where a band is above 0.
BinRange positive_bins(const std::vector<double>& band) {
    const auto positive = [](double value) { return value > 0.0; };
    const auto first = std::ranges::find_if(band, positive) - band.begin();
    // The distance from the reverse iterator to rend() is the index one past the last positive
    // bin. In a band without positive bins first is the size and end is 0, so the max below turns
    // the result into an empty range.
    const auto end = band.rend() - std::ranges::find_if(band.rbegin(), band.rend(), positive);
    return {static_cast<std::size_t>(first), static_cast<std::size_t>(std::max(first, end))};
}

// Bins are 11.71875 Hz apart, so 4000 Hz (341.33 bins) gives 342 here and 341 from the
// rounding-down twin.
std::size_t bin_at_or_above(double hz) {
    return static_cast<std::size_t>(std::ceil(hz / BabyLevers::kBinHz));
}
std::size_t bin_at_or_below(double hz) {
    return static_cast<std::size_t>(std::floor(hz / BabyLevers::kBinHz));
}

}  // namespace

// Fills the per-bin tables that the frame methods only read afterwards. The NaN in last_warp_
// makes the first finite alpha build the warp map, and slow_coeff_ is the one-pole coefficient for
// slow_hz at one step per 5 ms.
BabyLevers::BabyLevers(const BabyTuning& tuning)
    : warp_map_(kBins, 0.0),
      warp_bin_(kBins, kNoBin),
      warp_weights_(kBins, WarpWeights{}),
      eq_table_(kBins, 1.0),
      buzz_band_(kBins, 0.0),
      buzz_gain_(kBins, 1.0),
      breath_band_(kBins, 0.0),
      tuning_(tuning),
      last_warp_(std::numeric_limits<double>::quiet_NaN()),
      slow_coeff_(std::exp(-2.0 * std::numbers::pi * tuning.slow_hz * 5.0 / 1000.0)),
      trim_gain_(std::pow(10.0, tuning.trim_db / 20.0)) {
    for (std::size_t k = 0; k < kBins; ++k) {
        const double f = static_cast<double>(k) * kBinHz;
        // Divided by 10 and not 20 because the table multiplies a power envelope.
        eq_table_[k] = std::pow(10.0, equaliser_db(tuning_, f) / 10.0);
        buzz_band_[k] = piecewise(kBuzzBand, f);
        buzz_gain_[k] = std::pow(10.0, -buzz_band_[k] * tuning_.buzz_db / 10.0);
        breath_band_[k] = piecewise(kBreathBand, f);
    }
    // The ranges let the frame loops skip bins where the band is 0. The corners at 1500 and 6000
    // Hz fall exactly on bins 128 and 512 with value 0, so the buzz range is [129, 512).
    buzz_bins_ = positive_bins(buzz_band_);
    breath_bins_ = positive_bins(breath_band_);
    reset();
}

void BabyLevers::reset() noexcept {
    target_dev_ = slow_dev_ = shaped_dev_ = 0.0;
    // The floor never starts above the speaker's median, which is 0 on this scale; a start of -3
    // semitones becomes about -0.173.
    floor_dev_ = std::min(tuning_.p15_start_st, 0.0) * kSemitone;
    lift_st_ = 0.0;
    phrase_peak_db_ = kNegInf;
    onset_env_ = 0.0;
    rng_ = kSeed;
    wobble_state_ = 0.0;
    // With minus infinity as history, a finite level in the first five frames counts as a rise of
    // more than 15 dB in shape_spectrum.
    level_history_.fill(kNegInf);
    decaying_peak_db_ = kNegInf;
    hp_target_hz_ = hp_smoothed_hz_ = kStartCutoffHz;
    design_highpass(kStartCutoffHz);
    // design_highpass replaces the coefficients only, so the filter memory has to be cleared here.
    for (AnalysisBiquad& section : hp_sections_) {
        section.s1 = section.s2 = 0.0;
    }
    frames_since_onset_ = 0;
    tracking_ = false;
    burst_pending_ = false;
}

// A xorshift generator whose top 53 bits become a double in [-0.5, 0.5). Since reset() restores
// the seed, the wobble repeats exactly after each reset.
double BabyLevers::next_uniform() noexcept {
    std::uint64_t x = rng_;
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    rng_ = x;
    return static_cast<double>(x >> 11) * 0x1.0p-53 - 0.5;
}

// Works on the distance from the speaker's median in natural-log units: it picks a target, splits
// it into a slow and a fast part, scales both and adds lift and wobble. It also updates
// onset_env_, which shape_aperiodicity reads, so it has to run first for the same frame.
double BabyLevers::warp_f0(const BabyContourInput& frame) noexcept {
    const BabyTuning& t = tuning_;
    // 0 at the median and positive above it: 220 Hz against a median of 200 Hz gives ln 1.1 =
    // 0.095. The lower limit keeps the logarithm finite for a median of 0.
    const double dev = frame.log_f0 - std::log(std::max(frame.median_hz, 1e-9));
    // Only the lift, the frame count and the level peak restart with a voiced stretch; the floor
    // and the slow part carry on from the one before.
    if (frame.onset) {
        frames_since_onset_ = 0;
        lift_st_ = 0.0;
        phrase_peak_db_ = frame.level_db;
    }

    bool hold = false;
    if (frame.voiced) {
        // The count stops at its maximum, since wrapping to 0 would set off the onset envelope
        // again.
        if (frames_since_onset_ < std::numeric_limits<std::uint32_t>::max()) {
            ++frames_since_onset_;
        }
        const auto n = static_cast<double>(frames_since_onset_);
        phrase_peak_db_ = std::max(phrase_peak_db_, frame.level_db);

        // Frames with unstable pitch, or with f0 below creak_ratio times the median, count as
        // creak.
        const bool creak = frame.pitch_unstable || dev < std::log(std::max(t.creak_ratio, 1e-9));
        bool target_set = false;
        // Clean trusted pitch moves the floor and the target. Creak during tracking holds the last
        // contour. The remaining cases, untrusted pitch or creak before tracking, set the target
        // but leave the floor alone.
        if (!creak && frame.f0_trusted) {
            // The floor creeps up slowly under the voice and falls faster above it.
            floor_dev_ += t.p15_step_st * kSemitone * (floor_dev_ > dev ? -0.85 : 0.15);
            // The floor stays between one octave below the median and the median itself.
            floor_dev_ = std::clamp(floor_dev_, -std::numbers::ln2, 0.0);
            // fmax returns the other operand when one is NaN, so a NaN deviation falls back to the
            // floor.
            target_dev_ = std::fmax(dev, floor_dev_);
            target_set = true;
        } else if (creak && tracking_) {
            hold = true;
        } else {
            target_dev_ = std::fmax(dev, floor_dev_);
            target_set = true;
        }
        // The first target after a reset starts the slow part at the median, from where it glides.
        if (target_set && !tracking_) {
            slow_dev_ = 0.0;
            tracking_ = true;
        }

        // The lift needs both enough voiced frames since the onset and a level well under the
        // phrase peak. At 5 ms per frame, 300 ms means more than 60 frames.
        const double goal = n > std::floor(t.lift_after_ms * kFramesPerMs) &&
                                    frame.level_db < phrase_peak_db_ - t.lift_drop_db
                                ? t.lift_st
                                : 0.0;
        // The largest change per frame: 2 semitones over 100 ms is 0.1 per frame. The absolute
        // value keeps the clamp limits in order for a negative lift, and the ramp lasts at least
        // one frame.
        const double lift_step =
            std::fabs(t.lift_st) / std::max(t.lift_ramp_ms * kFramesPerMs, 1.0);
        lift_st_ += std::clamp(goal - lift_st_, -lift_step, lift_step);

        const double onset_frames = std::max(t.onset_ms * kFramesPerMs, 1.0);
        double envelope = 0.0;
        // Falls from 1 towards 0.5 over the onset: with 10 onset frames the first gets 1.0 and the
        // tenth 0.55.
        if (n <= onset_frames) {
            envelope = 1.0 - 0.5 * (n - 1.0) / onset_frames;
        } else if (frame.level_db < phrase_peak_db_ - t.end_drop_db) {
            envelope = 0.8;
        }
        // Rises at once and halves per frame on release, so 0.55 is followed by 0.275 and 0.1375.
        onset_env_ = std::max(envelope, onset_env_ * 0.5);
    } else {
        onset_env_ *= 0.5;
    }

    double wobble = 0.0;
    if (t.wobble_cents > 0.0) {
        // Four uniforms summed and scaled to unit variance, low-passed near 2 Hz.
        double sum = 0.0;
        for (int i = 0; i < 4; ++i) {
            sum += next_uniform();
        }
        // One uniform has variance 1/12 and four have 1/3, so the factor √3 brings the sum to 1.
        const double s = sum * std::numbers::sqrt3;
        wobble_state_ = s * 0.06058693718652419 + wobble_state_ * 0.9394130628134758;
        // The low-pass shrinks the deviation to sqrt(a / (2 - a)) = 0.1767 for a = 0.0606.
        // Dividing by it makes wobble_cents the standard deviation of the wobble in cents.
        wobble = t.wobble_cents * (wobble_state_ / 0.17674793194272811) / 100.0 * kSemitone;
    }

    // Before the first voiced frame there is no contour, so the wobble is withheld too, although
    // its generator has already advanced.
    if (!tracking_) {
        return 0.0;
    }
    // A hold freezes the slow and shaped parts while lift and wobble go on. Unvoiced frames do not
    // hold: the slow part keeps moving towards the last target.
    if (!hold) {
        slow_dev_ = (1.0 - slow_coeff_) * target_dev_ + slow_coeff_ * slow_dev_;
        const double fast = target_dev_ - slow_dev_;
        if (frame.unity) {
            shaped_dev_ = slow_dev_ + fast;
        } else {
            // The slow part has separate gains above and below the median. With slow 0.08, fast
            // 0.02, rise 1.5, expression 1 and fast_gain 0.5 the result is 0.12 + 0.01 = 0.13.
            const double slow_gain = slow_dev_ > 0.0 ? t.rise : t.fall;
            shaped_dev_ = slow_gain * frame.expression * slow_dev_ + t.fast_gain * fast;
        }
    }
    return wobble + lift_st_ * kSemitone + shaped_dev_;
}

void BabyLevers::build_warp_map(double alpha) noexcept {
    const BabyTuning& t = tuning_;
    // Scales the distance of alpha from 1: alpha 1.2 with warp_top 0.5 gives 1.1 for the high
    // bins.
    const double top = (alpha - 1.0) * t.warp_top + 1.0;
    const double lo = t.warp_lo_hz;
    const double hi = t.warp_hi_hz;
    const auto factor_at = [&](std::size_t k) {
        const double f = static_cast<double>(k) * kBinHz;
        if (f <= lo) {
            return alpha;
        }
        // Reached only for f above lo, so hi is greater than lo whenever the division runs.
        if (f < hi) {
            return alpha + (top - alpha) * (f - lo) / (hi - lo);
        }
        return top;
    };
    // Also the source bin below each entry and the weights of it and the next.
    const auto set = [&](std::size_t k, double s) {
        warp_map_[k] = s;
        // NaN, negative and too large positions fail this test, which keeps the integer cast
        // defined; they get kNoBin and later read the top bin.
        if (s >= 0.0 && s < static_cast<double>(kNoBin)) {
            const auto bin = static_cast<std::uint32_t>(s);  // the floor: s is not negative
            const double frac = s - static_cast<double>(bin);
            warp_bin_[k] = bin;
            warp_weights_[k] = {1.0 - frac, frac};
        } else {
            warp_bin_[k] = kNoBin;
            warp_weights_[k] = {0.0, 0.0};
        }
    };
    // Two divisions at a time.
    const std::size_t n = warp_map_.size();
    std::size_t k = 0;
    // The pairs cover 2048 of the 2049 bins and the loop after them takes the last one.
    for (; k + 2 <= n; k += 2) {
        const Double2 bins = {static_cast<double>(k), static_cast<double>(k + 1)};
        const Double2 factors = {factor_at(k), factor_at(k + 1)};
        const Double2 s = bins / factors;
        set(k, s[0]);
        set(k + 1, s[1]);
    }
    for (; k < n; ++k) {
        set(k, static_cast<double>(k) / factor_at(k));
    }
}

void BabyLevers::warp_spectrum(double alpha, std::span<const double> source, double gain,
                               std::span<double> out) noexcept {
    // The bits are compared because NaN never equals itself, so a repeated NaN alpha would
    // otherwise rebuild the map each frame.
    if (std::bit_cast<std::uint64_t>(alpha) != std::bit_cast<std::uint64_t>(last_warp_)) {
        last_warp_ = alpha;
        build_warp_map(alpha);
    }
    // Has to come before size() - 1 and back(), which need at least one element; `out` stays as it
    // was.
    if (source.empty()) {
        return;
    }
    const std::size_t count = std::min({source.size(), out.size(), warp_map_.size()});
    for (std::size_t k = 0; k < count; ++k) {
        const std::size_t i = warp_bin_[k];
        // The test guarantees that bin i + 1 exists. With a factor of 1.25, output bin 101 reads
        // position 80.8: 0.2 of bin 80 plus 0.8 of bin 81.
        if (i < source.size() - 1) {
            const auto [below, above] = warp_weights_[k];
            out[k] = gain * (source[i] * below + source[i + 1] * above);
        } else {
            out[k] = gain * source.back();
        }
    }
}

// The equaliser and the level tracking run for each frame. After that a voiced frame gets only the
// first-harmonic boost, and an unvoiced one only the lisp and burst softening.
void BabyLevers::shape_spectrum(double output_f0, double level_db,
                                std::span<double> envelope) noexcept {
    const BabyTuning& t = tuning_;
    const std::size_t bins = std::min(envelope.size(), eq_table_.size());
    for (std::size_t k = 0; k < bins; ++k) {
        envelope[k] *= eq_table_[k];
    }
    // The peak decays by 0.015 dB per frame, which is 3 dB per second.
    decaying_peak_db_ = std::max(level_db, decaying_peak_db_ - 0.015);
    // Read before the shift, when the oldest of the five entries is the level from five frames (25
    // ms) ago.
    const double five_ago = level_history_.front();
    std::shift_left(level_history_.begin(), level_history_.end(), 1);
    level_history_.back() = level_db;

    if (output_f0 > 0.0) {
        if (t.h1_db != 0.0) {
            // Full boost up to 1.2 f0, fading out at 2 f0 (the gain is worked out again only
            // where the weight changes).
            double last_w = std::numeric_limits<double>::quiet_NaN();
            double boost = 1.0;
            for (std::size_t k = 0; k < bins; ++k) {
                const double f = static_cast<double>(k) * kBinHz;
                if (!(f < 2.0 * output_f0)) {
                    break;
                }
                // For an f0 of 250 Hz the weight is 1 up to 300 Hz, 0.5 at 400 Hz and 0 at 500 Hz;
                // it scales the boost in dB.
                const double w = std::clamp((2.0 * output_f0 - f) / (0.8 * output_f0), 0.0, 1.0);
                if (w != last_w) {
                    last_w = w;
                    boost = std::pow(10.0, w * t.h1_db / 10.0);
                }
                envelope[k] *= boost;
            }
        }
        // A voiced frame cancels the softening still owed to the frame after a burst.
        burst_pending_ = false;
        return;
    }

    if (t.lisp_db > 0.0) {
        // For a full envelope the high band is bins 342 to 938 and the low band bins 26 to 255.
        const std::size_t high_first = bin_at_or_above(4000.0);
        const std::size_t high_last = std::min(bin_at_or_below(11000.0), bins - 1);
        const std::size_t low_first = bin_at_or_above(300.0);
        const std::size_t low_last = std::min(bin_at_or_below(2999.0), bins - 1);
        double high = 0.0;
        double weighted = 0.0;
        double log_sum = 0.0;
        for (std::size_t k = high_first; k <= high_last; ++k) {
            high += envelope[k];
            weighted += envelope[k] * static_cast<double>(k) * kBinHz;
            // The small offset keeps the logarithm finite for an empty bin.
            log_sum += std::log(envelope[k] + 1e-20);
        }
        double low = 0.0;
        for (std::size_t k = low_first; k <= low_last; ++k) {
            low += envelope[k];
        }
        // Sibilant means over three times the low band's power, a power centroid above 5000 Hz and
        // a level within 45 dB of the decaying peak. Testing high > 0 first protects the division.
        const bool sibilant = high > 3.0 * low && high > 0.0 && weighted / high > 5000.0 &&
                              level_db > decaying_peak_db_ - 45.0;
        if (sibilant) {
            // Detail compressed to 45 % around the band's mean log level, then lowered.
            const double mean = log_sum / static_cast<double>(high_last - high_first + 1);
            // Converts dB of power to natural-log units; 10 dB is about 2.303.
            const double lower = t.lisp_db * std::numbers::ln10 / 10.0;
            for (std::size_t k = high_first; k <= high_last; ++k) {
                envelope[k] =
                    std::exp((std::log(envelope[k] + 1e-20) - mean) * 0.45 + mean - lower);
            }
        }
    }
    if (t.burst_db > 0.0) {
        // The pending frame is handled before the new rise is looked for, so the flag set below
        // acts on the next frame. It gets half the reduction in dB: burst_db 6 means 6 dB on the
        // burst and 3 dB on the frame after it.
        if (burst_pending_) {
            const double gain = std::pow(10.0, -t.burst_db / 20.0);
            for (std::size_t k = 0; k < bins; ++k) {
                envelope[k] *= gain;
            }
            burst_pending_ = false;
        }
        if (level_db - five_ago > 15.0) {
            const double gain = std::pow(10.0, -t.burst_db / 10.0);
            for (std::size_t k = 0; k < bins; ++k) {
                envelope[k] *= gain;
            }
            burst_pending_ = true;
        }
    }
}

void BabyLevers::shape_aperiodicity(bool measured_voiced, double breath, std::span<double> envelope,
                                    std::span<double> aperiodicity) noexcept {
    const BabyTuning& t = tuning_;
    const std::size_t bins = std::min({envelope.size(), aperiodicity.size(), buzz_band_.size()});
    if (measured_voiced && t.buzz_db != 0.0) {
        for (std::size_t k = buzz_bins_.first; k < std::min(buzz_bins_.end, bins); ++k) {
            if (buzz_band_[k] > 0.0) {
                const double ap = aperiodicity[k];
                // 1 - ap² is the periodic share of the power, and only that share is reduced. With
                // ap 0.6 and gain 0.5 the result is sqrt(1 - 0.64 × 0.5) = 0.825.
                aperiodicity[k] = std::sqrt(std::max(1.0 - (1.0 - ap * ap) * buzz_gain_[k], 0.0));
            }
        }
    }
    // Limits the breath to 0 up to steady_breath_max; a breath of 0.8 with a maximum of 0.5 gives
    // 0.5.
    const double beta = std::min(std::max(t.steady_breath_max, 0.0), std::max(breath, 0.0));
    if (beta > 0.0) {
        // Two bins at a time.
        std::size_t k = 0;
        for (; k + 2 <= bins; k += 2) {
            Double2 band;
            Double2 ap;
            // memcpy loads and stores the pair without requiring 16-byte alignment of the caller's
            // span.
            std::memcpy(&band, breath_band_.data() + k, sizeof band);
            std::memcpy(&ap, aperiodicity.data() + k, sizeof ap);
            // Shrinks the periodic remainder 1 - ap: with band 1, beta 0.5 and ap 0.2 the result
            // is 1 - 0.5 × 0.8 = 0.6. Where the band is 0, ap keeps its value apart from rounding.
            ap = 1.0 - (1.0 - band * beta) * (1.0 - ap);
            std::memcpy(aperiodicity.data() + k, &ap, sizeof ap);
        }
        for (; k < bins; ++k) {
            aperiodicity[k] = 1.0 - (1.0 - breath_band_[k] * beta) * (1.0 - aperiodicity[k]);
        }
    }
    if (t.onset_breath * onset_env_ > 0.0) {
        // The noise follows the mean power of bins 85 to 255, about 1 to 3 kHz, so it scales with
        // the loudness of the voice.
        const std::size_t first = bin_at_or_below(1000.0);
        const std::size_t end = std::min(bin_at_or_below(3000.0), bins);
        double sum = 0.0;
        for (std::size_t k = first; k < end; ++k) {
            sum += envelope[k];
        }
        const double mean = end > first ? sum / static_cast<double>(end - first) : 0.0;
        const double c = t.onset_breath * onset_env_ * 0.1 * mean;
        // Outside the breath band nothing is added.
        for (std::size_t k = breath_bins_.first; k < std::min(breath_bins_.end, bins); ++k) {
            // Noise power added as aperiodic energy.
            const double m = breath_band_[k] * c;
            const double env = envelope[k];
            if (m > 0.0 && m + env > 0.0) {
                const double ap = aperiodicity[k];
                // The new value is the root of the noisy share of the total power. With env 1, ap
                // 0.2 and m 0.5 it is sqrt(0.54 / 1.5) = 0.6.
                aperiodicity[k] = std::sqrt(std::clamp((m + env * ap * ap) / (m + env), 0.0, 1.0));
                envelope[k] = env + m;
            }
        }
    }
}

// Replaces the coefficients but keeps each section's memory, so the filter can be retuned between
// blocks without restarting from silence.
void BabyLevers::design_highpass(double cutoff_hz) noexcept {
    for (std::size_t i = 0; i < hp_sections_.size(); ++i) {
        const AnalysisBiquad designed =
            AnalysisBiquad::high_pass(cutoff_hz, kHighpassQ[i], kSampleRate);
        hp_sections_[i].c = designed.c;
    }
    hp_designed_hz_ = cutoff_hz;
}

void BabyLevers::advance_highpass(std::size_t block) noexcept {
    // A 20 ms time constant, applied once per block.
    const double step = 1.0 - std::exp(-static_cast<double>(block) / (0.02 * kSampleRate));
    hp_smoothed_hz_ += step * (hp_target_hz_ - hp_smoothed_hz_);
    // Redesigning only after a drift of more than 0.05 Hz saves work while the cutoff rests. The
    // NaN test is needed because a comparison with NaN is false and would block redesigns for
    // good.
    if (std::isnan(hp_designed_hz_) || std::fabs(hp_designed_hz_ - hp_smoothed_hz_) > 0.05) {
        design_highpass(hp_smoothed_hz_);
    }
}

void BabyLevers::highpass(std::span<double> block) noexcept {
    static_assert(std::tuple_size_v<decltype(hp_sections_)> == 3);
    // The sections as local copies, so that their state can stay in registers.
    AnalysisBiquad first = hp_sections_[0];
    AnalysisBiquad second = hp_sections_[1];
    AnalysisBiquad third = hp_sections_[2];
    for (double& x : block) {
        x = third.run(second.run(first.run(x)));
    }
    // Stores the filter memory for the next block, which would otherwise start from stale state.
    hp_sections_ = {first, second, third};
}

}  // namespace qm::effects::baby
