#pragma once

#include <cstdint>

#include <quillmarsh/effects/baby/world_analyzer_config.hpp>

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
