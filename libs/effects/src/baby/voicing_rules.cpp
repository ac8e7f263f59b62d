/*
 * Holds the frame-by-frame decisions of the pitch tracker: whether voicing starts or fails,
 * whether an octave jump is accepted, and how fast the smoothed f0 and the speaker's median may
 * move. Most of it is plain functions that take the facts of one frame and thresholds from the
 * config. Only Instability and Establishment carry state from frame to frame, so they must see the
 * frames in order. Costly correlations come in through measure interfaces and are asked for after
 * cheaper tests.
 */
#include "baby/voicing_rules.hpp"

#include <algorithm>
#include <cmath>

namespace qm::effects::baby {

// The branches run from the strictest to the most specific, and the first that applies decides. A
// drop without strong periodicity or a low SNR is a miss whatever the state of the run.
bool is_voicing_miss(const VoicedFrameFacts& frame, const WorldAnalyzerConfig& config) noexcept {
    if (frame.drop && !frame.strong) {
        return true;
    }
    if (frame.low_snr_db < config.snr_threshold_db) {
        return true;
    }
    if (frame.established) {
        if (!frame.speech_like) {
            return !frame.periodic;
        }
        // A speech-like established run cannot miss before established_min_ms; after that, a
        // recent good frame near the peak can stand in for periodicity.
        if (frame.run_ms < config.established_min_ms) {
            return false;
        }
        return !(frame.periodic ||
                 (frame.good_frame_age_ms <= config.good_frame_age_ms && frame.near_peak));
    }
    if (frame.recently_established && frame.speech_like) {
        // From young_run_ms on, the periodic flag no longer helps: the correlation itself must
        // hold, and at unestablished_max_ms the run misses in any case.
        if (frame.run_ms >= config.young_run_ms) {
            return frame.periodicity < config.min_corr ||
                   frame.run_ms >= config.unestablished_max_ms;
        }
        return !(frame.periodic || frame.periodicity >= config.min_corr);
    }
    // A run that is neither established nor covered by the branch above lasts only while it is
    // periodic and younger than young_run_ms.
    return !(frame.periodic && frame.run_ms < config.young_run_ms);
}

bool is_voicing_onset(const OnsetFacts& frame, const WorldAnalyzerConfig& config) noexcept {
    // A resumed voice is judged by the better of the two correlations, a fresh one by the worse.
    // With 0.9 at the centre and 0.5 at the end, resume_corr is compared with 0.9 but the fresh
    // threshold with 0.5. The min_corr test keeps a resume from resting on the end value alone.
    const bool periodic_enough =
        frame.resume ? std::max(frame.periodicity, frame.end_periodicity) >= config.resume_corr &&
                           frame.periodicity >= config.min_corr
                     : std::min(frame.periodicity, frame.end_periodicity) >=
                           (frame.low_snr_db >= config.high_snr_db ? config.onset_corr_high_snr
                                                                   : config.onset_corr);
    return frame.f0_hz >= config.onset_min_f0_hz && frame.rise_db >= config.onset_rise_db &&
           frame.speech_like && periodic_enough &&
           frame.low_snr_db >= (frame.resume ? config.resume_snr_db : config.fresh_snr_db);
}

double octave_tolerance_st(bool recent_reference, double low_snr_db, bool speech_like,
                           const WorldAnalyzerConfig& config) noexcept {
    if (!recent_reference) {
        return config.jump_tol_far_st;
    }
    return low_snr_db >= config.jump_tol_snr_db && speech_like ? config.jump_tol_speech_st
                                                               : config.jump_tol_recent_st;
}

}  // namespace qm::effects::baby

namespace qm::effects::baby {

// Moves f by whole octaves to within about half an octave of the reference: 410 Hz against 100 Hz
// goes to 205 and then 102.5. The guard matters because a zero f would double forever; such input
// comes back unchanged.
double fold_to(double f_hz, double reference_hz) noexcept {
    if (!(f_hz > 0.0) || !(reference_hz > 0.0)) {
        return f_hz;
    }
    while (f_hz < reference_hz / 1.414) {
        f_hz *= 2.0;
    }
    while (f_hz > reference_hz * 1.414) {
        f_hz /= 2.0;
    }
    return f_hz;
}

namespace {

bool within_median_limit(const OctaveFacts& frame, const WorldAnalyzerConfig& config) {
    return !frame.median_known || frame.f0_hz <= config.max_median_ratio * frame.median_hz;
}

}  // namespace

// Accepts a jump to about two or three times the reference. A ratio of 2.05 is 0.43 semitones from
// 2 and passes, while 2.5 rounds to 3, lies 3.2 semitones off and fails. The correlation near the
// reference is measured last, only for a frame that has met all the other conditions.
bool is_young_octave_jump(const OctaveFacts& frame, OctaveMeasures& measures,
                          const WorldAnalyzerConfig& config) noexcept {
    const double ratio = frame.f0_hz / frame.reference_hz;
    // The young-run threshold can only lower the bar, since it is used only when it is below
    // octave_promotion_min.
    const double needed =
        frame.run_ms <= config.young_jump_ms && config.young_jump_corr < config.octave_promotion_min
            ? config.young_jump_corr
            : config.octave_promotion_min;
    return ratio > 1.8 && ratio < 3.3 &&
           std::abs(12.0 * std::log2(ratio / std::round(ratio))) <= 0.7 &&
           frame.periodicity >= needed && within_median_limit(frame, config) &&
           frame.periodicity >= measures.near_reference() - 0.05;
}

// Returns the number of the first rule that fits, 2, 4 or 3 in that order of testing, and 5 when
// none does. The order matters because a frame may satisfy several rules.
std::uint32_t octave_jump_rule(const OctaveFacts& frame, OctaveMeasures& measures,
                               const WorldAnalyzerConfig& config) noexcept {
    const double ratio = frame.f0_hz / frame.reference_hz;
    const double jump_st = 12.0 * std::log2(ratio);
    // The signed jump_st limits only upward moves; the reference / f0 test limits the downward
    // ones to less than a factor of 1.5.
    if (frame.end_periodicity >= config.end_jump_corr && frame.recent_reference && frame.periodic &&
        measures.end_near_reference() + config.end_jump_margin <= frame.end_periodicity &&
        jump_st <= config.end_jump_max_st && frame.reference_hz / frame.f0_hz < 1.5 &&
        measures.end_near_double() < frame.end_periodicity - 0.05 &&
        within_median_limit(frame, config)) {
        return 2;
    }
    // An f0 above its folded value was halved at least once, so this rule covers upward jumps
    // only: 210 Hz against 100 Hz folds to 105 at a ratio of 2.1.
    const double folded = fold_to(frame.f0_hz, frame.reference_hz);
    if (!frame.recent_reference && frame.periodicity >= config.fold_min_corr && ratio <= 2.2 &&
        frame.f0_hz > folded &&
        frame.periodicity + config.fold_margin > measures.near_folded(folded)) {
        return 4;
    }
    // Both correlations must hold up, and the pending time is counted in frames: 6 frames of 5 ms
    // make 30 ms.
    if (frame.end_periodicity >= config.jump_persist_corr &&
        frame.periodicity >= config.jump_persist_corr &&
        static_cast<double>(frame.pending_frames) * config.frame_period_ms >=
            config.jump_persist_ms) {
        return 3;
    }
    return 5;
}

}  // namespace qm::effects::baby

namespace qm::effects::baby {

// A straight ramp between the two correlation limits, so a value halfway gives 0.5 if
// min_reliability is not higher. The lower bound also matters to smoothing_tau_ms, which divides
// by a reliability.
double smoothing_reliability(double periodicity, bool trusted,
                             const WorldAnalyzerConfig& config) noexcept {
    if (!trusted) {
        return config.min_reliability;
    }
    return std::clamp((periodicity - config.reliability_low_corr) /
                          (config.reliability_high_corr - config.reliability_low_corr),
                      config.min_reliability, 1.0);
}

// Moves the smoothed natural-log f0 by an exponential share of the gap, then limits the step in
// semitones, with separate limits for falling and rising. A tau equal to the frame period covers
// about 63% of the gap; a tau of 0 or less covers all of it, up to the limits.
double smoothing_step(double smoothed_log, double target_log, double tau_ms,
                      const WorldAnalyzerConfig& config) noexcept {
    constexpr double kSemitoneLog = 0.057762265046662105;  // ln 2 / 12
    const double share = tau_ms > 0.0 ? 1.0 - std::exp(-config.frame_period_ms / tau_ms) : 1.0;
    return smoothed_log + std::clamp((target_log - smoothed_log) * share,
                                     -config.max_fall_st * kSemitoneLog,
                                     config.max_rise_st * kSemitoneLog);
}

}  // namespace qm::effects::baby

namespace qm::effects::baby {

// Averages the unstable frames exponentially and switches with hysteresis: between unstable_off
// and unstable_on the flag keeps its last state. With a smoothing of 0.9, unstable frames lift the
// level from 0 to 0.1 and then 0.19. The jump test needs both f0 values above 0, which also keeps
// log2 defined.
void Instability::update(double periodicity, bool trusted, double f0_hz, double previous_f0_hz,
                         const WorldAnalyzerConfig& config) noexcept {
    const bool frame_unstable =
        periodicity < config.unstable_corr || !trusted ||
        (f0_hz > 0.0 && previous_f0_hz > 0.0 &&
         std::abs(12.0 * std::log2(f0_hz / previous_f0_hz)) > config.unstable_jump_st);
    level = config.unstable_smoothing * level +
            (1.0 - config.unstable_smoothing) * (frame_unstable ? 1.0 : 0.0);
    if (level > config.unstable_on) {
        unstable = true;
    } else if (level < config.unstable_off) {
        unstable = false;
    }
}

// Wraps correlations that are already known in the CleanMeasures interface, so that both overloads
// share one rule. Given keeps a reference to the facts and must not outlive them.
bool is_clean_frame(const CleanFrameFacts& frame, const WorldAnalyzerConfig& config) noexcept {
    class Given final : public CleanMeasures {
      public:
        explicit Given(const CleanFrameFacts& facts) : facts_(facts) {}
        double half_periodicity() override { return facts_.half_periodicity; }
        double double_periodicity() override { return facts_.double_periodicity; }
        double triple_periodicity() override { return facts_.triple_periodicity; }

      private:
        const CleanFrameFacts& facts_;
    };
    Given given(frame);
    return is_clean_frame(frame.periodicity, frame.low_snr_db, given, config);
}

// The margins point in opposite ways because a periodic signal also repeats after two periods:
// half the f0 may correlate slightly better than f0 itself. Twice and three times the f0 must be
// clearly weaker, or the true pitch may be higher.
bool is_clean_frame(double periodicity, double low_snr_db, CleanMeasures& measures,
                    const WorldAnalyzerConfig& config) noexcept {
    // The cheap conditions first: the correlations are the costly part.
    return periodicity >= config.clean_corr && low_snr_db >= config.clean_snr_db &&
           measures.half_periodicity() < periodicity + config.clean_half_margin &&
           measures.double_periodicity() < periodicity - config.clean_harmonic_margin &&
           measures.triple_periodicity() < periodicity - config.clean_harmonic_margin;
}

}  // namespace qm::effects::baby

namespace qm::effects::baby {

// Moves the median toward the target on a semitone scale, limited per frame: 10 semitones per
// second at 5 ms allow 0.05 semitones. Outside voiced frames, the fast rate applies until enough
// voice has been heard. Both frequencies must be above 0 for the logarithm.
double median_slew_step(double median_hz, double target_hz, bool voiced, double voice_seconds,
                        const WorldAnalyzerConfig& config) noexcept {
    const double rate_st_s = voiced ? config.median_slew_voiced_st_s
                             : voice_seconds < config.fast_slew_voice_s
                                 ? config.median_fast_slew_st_s
                                 : config.median_slew_st_s;
    const double most_st = rate_st_s * config.frame_period_ms / 1000.0;
    const double wanted_st = 12.0 * std::log2(target_hz / median_hz);
    return median_hz * std::exp2(std::clamp(wanted_st, -most_st, most_st) / 12.0);
}

// Counts good frames in a row whose f0 stays close to the one before. A good frame that jumps too
// far starts a new streak at 1, a bad one sets it to 0. Storing 0 after a bad frame means the next
// good one is not compared with an f0 from before the gap.
bool Establishment::count(bool good, double f0_hz, const WorldAnalyzerConfig& config) noexcept {
    if (good && (last_good_f0_hz == 0.0 ||
                 std::abs(12.0 * std::log2(f0_hz / last_good_f0_hz)) <= config.establish_jump_st)) {
        ++good_frames;
    } else {
        good_frames = good ? 1 : 0;
    }
    last_good_f0_hz = good ? f0_hz : 0.0;
    return good_frames >= config.establish_frames;
}

}  // namespace qm::effects::baby

namespace qm::effects::baby {

namespace {

// Log f0 values here are natural logarithms, so semitone thresholds are multiplied by this before
// they are compared.
constexpr double kSemitoneLog = 0.057762265046662105;  // ln 2 / 12

}  // namespace

// The tilt, peak and mid tests compare level differences, so a gain common to all the levels
// cancels out.
bool is_speech_like(const SpeechBands& bands, const WorldAnalyzerConfig& config) noexcept {
    return bands.low_snr_db >= config.snr_threshold_db &&
           bands.low_db - bands.full_db >= config.speech_tilt_db &&
           bands.low_db >= bands.peak_db - config.speech_range_db &&
           bands.mid_db - bands.low_db >= config.speech_mid_db;
}

// Two periods at 200 Hz give 2 × 48000 / 200 = 480 samples; at 600 Hz the 160 samples are raised
// to 240. Without a good f0 the reach is 480.
std::int64_t drop_reach_samples(double last_good_f0_hz,
                                const WorldAnalyzerConfig& config) noexcept {
    const double reach =
        last_good_f0_hz > 0.0 ? config.drop_lookahead_periods * 48000.0 / last_good_f0_hz : 480.0;
    return std::max<std::int64_t>(240, static_cast<std::int64_t>(reach));
}

// The peak ahead must be low as well, so a short dip from which the level recovers is not a drop.
bool is_level_drop(const DropLevels& levels, const WorldAnalyzerConfig& config) noexcept {
    return levels.centre_db < levels.peak_db - config.drop_db &&
           levels.ahead_peak_db < levels.peak_db - config.drop_db &&
           levels.next_db < levels.peak_db - config.drop_next_db;
}

bool is_strong_periodicity(double periodicity, double end_periodicity,
                           const WorldAnalyzerConfig& config) noexcept {
    return periodicity >= config.strong_corr && end_periodicity >= config.strong_corr;
}

// The zero tests come before the logarithm, so a missing f0 or reference means no continuation.
bool is_run_continuation(double pause_ms, double f0_hz, double reference_hz,
                         const WorldAnalyzerConfig& config) noexcept {
    return f0_hz > 0.0 && reference_hz > 0.0 && pause_ms <= config.continuation_pause_ms &&
           std::abs(12.0 * std::log2(f0_hz / reference_hz)) <= config.continuation_jump_st;
}

bool is_detected_jump(bool trusted, std::uint32_t untrusted_before, double periodicity,
                      bool previous_voiced, double log_f0, double smoothed_log_f0,
                      const WorldAnalyzerConfig& config) noexcept {
    return trusted && untrusted_before >= 2 && periodicity >= config.jump_detect_corr &&
           previous_voiced &&
           std::abs(log_f0 - smoothed_log_f0) > config.jump_detect_st * kSemitoneLog;
}

// The refined period must be more than half a semitone lower: for 200 Hz, below about 194.3 Hz.
bool takes_run_start_period(double periodicity, double refined_log_f0, double refined_correlation,
                            double log_f0, const WorldAnalyzerConfig& config) noexcept {
    return refined_correlation >= config.start_refine_corr && periodicity < refined_correlation &&
           refined_log_f0 < log_f0 - 0.5 * kSemitoneLog;
}

// A fall returns 0, which smoothing_step takes as the whole gap at once, held back only by
// max_fall_st.
double young_smoothing_tau_ms(double smoothed_log_f0, double target_log_f0,
                              const WorldAnalyzerConfig& config) noexcept {
    return target_log_f0 > smoothed_log_f0 ? config.young_rise_tau_ms : 0.0;
}

bool in_young_smoothing_span(std::uint64_t frames, const WorldAnalyzerConfig& config) noexcept {
    return static_cast<double>(frames) * config.frame_period_ms <= config.young_smooth_ms;
}

// The time constant follows the pitch period: at 100 Hz, 3 periods make 30 ms before clamping.
// Dividing by the reliability comes after the clamp, so a reliability of 0.5 doubles tau even past
// max_tau_ms. The reliability must be above 0.
double smoothing_tau_ms(double smoothed_log_f0, double reliability, bool lookahead,
                        const WorldAnalyzerConfig& config) noexcept {
    const double period_ms = 1000.0 / std::exp(smoothed_log_f0);
    const double tau = lookahead ? std::clamp(config.lookahead_tau_periods * period_ms,
                                              config.lookahead_min_tau_ms, config.max_tau_ms)
                                 : std::clamp(config.tau_periods * period_ms, config.min_tau_ms,
                                              config.max_tau_ms);
    return tau / reliability;
}

// Three held values must agree step by step within a semitone, so a single outlier cannot start
// the fast mode; together they must lie far from the smoothed value.
bool starts_fast_mode(const FastModeFacts& frame, const WorldAnalyzerConfig& config) noexcept {
    const auto within_semitone = [](double a, double b) { return std::abs(a - b) <= kSemitoneLog; };
    return frame.held_values >= 3 && frame.trusted &&
           frame.periodicity >= config.jump_detect_corr && !frame.unstable &&
           within_semitone(frame.newest_log_f0, frame.older_log_f0) &&
           within_semitone(frame.older_log_f0, frame.oldest_log_f0) &&
           std::abs(frame.newest_log_f0 - frame.smoothed_log_f0) >
               config.stable_jump_st * kSemitoneLog;
}

// Uses max_rise_st in both directions, unlike smoothing_step. With a limit of 2 semitones, a gap
// of 5 closes in steps of 2, 2 and 1, and the third reports landed; the tolerance absorbs
// rounding.
FastStep fast_mode_step(double smoothed_log_f0, double target_log_f0,
                        const WorldAnalyzerConfig& config) noexcept {
    const double most = config.max_rise_st * kSemitoneLog;
    const double next = smoothed_log_f0 + std::clamp(target_log_f0 - smoothed_log_f0, -most, most);
    return {.smoothed_log_f0 = next, .landed = std::abs(target_log_f0 - next) <= 1e-9};
}

}  // namespace qm::effects::baby
