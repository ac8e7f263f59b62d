#pragma once

#include <cstdint>

#include "baby/world_analyzer_config.hpp"

namespace qm::effects::baby {

// What the voicing rules look at in a frame that follows a voiced one. Durations in ms.
struct VoicedFrameFacts {
    double low_snr_db = 0.0;
    bool speech_like = false;
    bool periodic = false;  // periodicity ≥ periodic_corr and an f0
    double periodicity = 0.0;
    bool drop = false;    // the level fell well below the peak, now and just ahead
    bool strong = false;  // periodicity and end periodicity both high
    double run_ms = 0.0;  // length of the voiced run so far
    bool established = false;
    bool recently_established = false;  // a run was established at most re_establish_ms ago
    double good_frame_age_ms = 0.0;     // since the last good frame
    bool near_peak = false;             // low-band level within drop_db of the peak
};

// Whether such a frame counts as a miss (two in a row end the run). A drop that is not strong
// also clears the frame's speech_like.
bool is_voicing_miss(const VoicedFrameFacts& frame, const WorldAnalyzerConfig& config) noexcept;

// What the onset rules look at in a frame that follows an unvoiced one.
struct OnsetFacts {
    double f0_hz = 0.0;
    double periodicity = 0.0;
    double end_periodicity = 0.0;
    double low_snr_db = 0.0;
    double rise_db = 0.0;  // newest 240 samples' level minus the frame centre's
    bool speech_like = false;
    bool resume = false;  // a voiced frame within resume_window_ms
};

bool is_voicing_onset(const OnsetFacts& frame, const WorldAnalyzerConfig& config) noexcept;

// The octave guard's tolerance in semitones: with a recent reference, wider for clear speech.
double octave_tolerance_st(bool recent_reference, double low_snr_db, bool speech_like,
                           const WorldAnalyzerConfig& config) noexcept;

}  // namespace qm::effects::baby

namespace qm::effects::baby {

// A voiced frame's f0 compared with its octave reference.
struct OctaveFacts {
    double f0_hz = 0.0;
    double reference_hz = 0.0;
    bool recent_reference = false;  // the last good f0, stored at most 20 ms ago
    bool periodic = false;
    double periodicity = 0.0;
    double end_periodicity = 0.0;
    double run_ms = 0.0;
    bool median_known = false;
    double median_hz = 0.0;
    std::uint32_t pending_frames = 0;  // frames the pending jump has persisted, this one included
};

// The correlations the octave rules may need, asked for only when a rule gets that far.
class OctaveMeasures {
  public:
    virtual ~OctaveMeasures() = default;
    virtual double near_reference() = 0;      // near-period correlation at the reference, centre
    virtual double end_near_reference() = 0;  // the same at the newest sample
    virtual double end_near_double() = 0;     // at twice the f0, newest sample (0 above 700 Hz)
    virtual double near_folded(double folded_hz) = 0;  // at the f0 folded onto the reference
};

// f halved or doubled into [reference / 1.414, reference × 1.414].
double fold_to(double f_hz, double reference_hz) noexcept;

// Rule 1: a young run's jump to about 2 × or 3 × the reference, clearly periodic.
bool is_young_octave_jump(const OctaveFacts& frame, OctaveMeasures& measures,
                          const WorldAnalyzerConfig& config) noexcept;

// For a jump beyond the tolerance: 2 (confirmed at the end of the window), 4 (an unfolded jump
// from an old reference), 3 (persisted) or 5 (rejected).
std::uint32_t octave_jump_rule(const OctaveFacts& frame, OctaveMeasures& measures,
                               const WorldAnalyzerConfig& config) noexcept;

}  // namespace qm::effects::baby

namespace qm::effects::baby {

// How far a frame's periodicity is trusted by the f0 smoother: from min_reliability at
// reliability_low_corr up to 1 at reliability_high_corr; min_reliability for an untrusted f0.
double smoothing_reliability(double periodicity, bool trusted,
                             const WorldAnalyzerConfig& config) noexcept;

// One step of the smoothed log f0 toward `target` with time constant tau_ms (0: at once),
// clamped to max_fall_st down and max_rise_st up (as natural-log amounts).
double smoothing_step(double smoothed_log, double target_log, double tau_ms,
                      const WorldAnalyzerConfig& config) noexcept;

}  // namespace qm::effects::baby

namespace qm::effects::baby {

// The instability measure of voiced frames: a one-pole average of "unstable" frames (weakly
// periodic, untrusted, or jumping more than unstable_jump_st from the last f0) with a flag that
// sets above unstable_on and clears below unstable_off.
struct Instability {
    double level = 0.0;
    bool unstable = false;

    void update(double periodicity, bool trusted, double f0_hz, double previous_f0_hz,
                const WorldAnalyzerConfig& config) noexcept;
    void clear() noexcept { *this = {}; }
};

// Whether a voiced, trusted frame is clean enough for the median: periodic, not more periodic at
// half its f0, clearly less periodic at 2 and 3 times it, and well above the noise floor.
struct CleanFrameFacts {
    double periodicity = 0.0;
    double half_periodicity = 0.0;    // near-period correlation at f0 / 2 (0 below 40 Hz)
    double double_periodicity = 0.0;  // at 2 f0 (0 above 1000 Hz)
    double triple_periodicity = 0.0;  // at 3 f0 (0 above 1000 Hz)
    double low_snr_db = 0.0;
};

bool is_clean_frame(const CleanFrameFacts& frame, const WorldAnalyzerConfig& config) noexcept;

// The clean check's correlations, asked for only when the check gets that far.
class CleanMeasures {
  public:
    virtual ~CleanMeasures() = default;
    virtual double half_periodicity() = 0;  // as in CleanFrameFacts
    virtual double double_periodicity() = 0;
    virtual double triple_periodicity() = 0;
};

// The same check, measuring each correlation only when the ones before it passed.
bool is_clean_frame(double periodicity, double low_snr_db, CleanMeasures& measures,
                    const WorldAnalyzerConfig& config) noexcept;

}  // namespace qm::effects::baby

namespace qm::effects::baby {

// A known median moving toward the histogram's quantile, by at most a rate × 5 ms semitones per
// frame: slowly while voiced, fast while unvoiced in the first seconds of voice, then moderately.
double median_slew_step(double median_hz, double target_hz, bool voiced, double voice_seconds,
                        const WorldAnalyzerConfig& config) noexcept;

// A run becomes established after establish_frames good frames in a row (periodic and trusted),
// each within establish_jump_st of the one before.
struct Establishment {
    std::uint32_t good_frames = 0;
    double last_good_f0_hz = 0.0;

    // Counts one frame of a run not yet established; true once it establishes the run.
    bool count(bool good, double f0_hz, const WorldAnalyzerConfig& config) noexcept;
    void clear() noexcept { *this = {}; }
};

}  // namespace qm::effects::baby

namespace qm::effects::baby {

// The band balance of speech: clearly above the low band's noise floor, not much weaker than the
// full band (a low-frequency tilt), within reach of the recent peak, and with some mid band.
struct SpeechBands {
    double low_snr_db = 0.0;
    double low_db = 0.0;
    double full_db = 0.0;
    double mid_db = 0.0;
    double peak_db = 0.0;
};

bool is_speech_like(const SpeechBands& bands, const WorldAnalyzerConfig& config) noexcept;

// The low-band levels a voiced frame's drop test compares with the recent peak.
struct DropLevels {
    double centre_db = 0.0;      // over the blocks around the frame centre
    double ahead_peak_db = 0.0;  // highest block from the centre over drop_reach_samples
    double next_db = 0.0;        // over the hop that starts one hop after the centre
    double peak_db = 0.0;
};

// How far ahead of the centre the drop test looks: 1.2 periods of the last good f0 (480 samples
// when there is none), at least one hop.
std::int64_t drop_reach_samples(double last_good_f0_hz, const WorldAnalyzerConfig& config) noexcept;

// The level fell drop_db below the peak around the centre and just ahead, and the next hop is
// drop_next_db below it too.
bool is_level_drop(const DropLevels& levels, const WorldAnalyzerConfig& config) noexcept;

// Periodicity strong enough, at the centre and at the newest sample, to override a drop.
bool is_strong_periodicity(double periodicity, double end_periodicity,
                           const WorldAnalyzerConfig& config) noexcept;

// An onset continues the previous run when it comes within continuation_pause_ms of the last
// voiced frame and within continuation_jump_st of the reference f0.
bool is_run_continuation(double pause_ms, double f0_hz, double reference_hz,
                         const WorldAnalyzerConfig& config) noexcept;

}  // namespace qm::effects::baby

namespace qm::effects::baby {

// Whether a clearly periodic, trusted frame after at least two untrusted ones, in a voiced
// stretch, lands more than jump_detect_st away from the smoothed value: a jump the smoother
// should take at once. Log values are natural logs.
bool is_detected_jump(bool trusted, std::uint32_t untrusted_before, double periodicity,
                      bool previous_voiced, double log_f0, double smoothed_log_f0,
                      const WorldAnalyzerConfig& config) noexcept;

// Whether a run's first frames take the end-of-window period found by refinement: clearly
// periodic (better than the centre) and more than half a semitone lower than the frame's f0.
bool takes_run_start_period(double periodicity, double refined_log_f0, double refined_correlation,
                            double log_f0, const WorldAnalyzerConfig& config) noexcept;

// The one-pole time constant in the young span of a run: young_rise_tau_ms when rising, 0 (at
// once) when falling.
double young_smoothing_tau_ms(double smoothed_log_f0, double target_log_f0,
                              const WorldAnalyzerConfig& config) noexcept;

// Whether a run of `frames` frames is still in its young span.
bool in_young_smoothing_span(std::uint64_t frames, const WorldAnalyzerConfig& config) noexcept;

// The time constant later in a run: tau_periods periods of the smoothed f0 (lookahead_tau_periods
// when the look-ahead period is used), clamped, divided by the frame's reliability.
double smoothing_tau_ms(double smoothed_log_f0, double reliability, bool lookahead,
                        const WorldAnalyzerConfig& config) noexcept;

// What starts the fast mode: three held values that agree within a semitone of their neighbours
// and lie more than stable_jump_st from the smoothed value, on a clear, trusted, stable frame.
struct FastModeFacts {
    std::uint64_t held_values = 0;  // values of the run in the history
    double newest_log_f0 = 0.0;
    double older_log_f0 = 0.0;
    double oldest_log_f0 = 0.0;
    double smoothed_log_f0 = 0.0;
    bool trusted = false;
    double periodicity = 0.0;
    bool unstable = false;
};

bool starts_fast_mode(const FastModeFacts& frame, const WorldAnalyzerConfig& config) noexcept;

// One fast-mode step: toward the target by at most max_rise_st either way.
struct FastStep {
    double smoothed_log_f0 = 0.0;
    bool landed = false;  // within 1e-9 of the target: the fast mode ends
};

FastStep fast_mode_step(double smoothed_log_f0, double target_log_f0,
                        const WorldAnalyzerConfig& config) noexcept;

}  // namespace qm::effects::baby
