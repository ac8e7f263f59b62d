#pragma once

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
