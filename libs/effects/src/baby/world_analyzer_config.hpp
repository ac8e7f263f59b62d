#pragma once

#include <cstdint>

namespace qm::effects::baby {

// The built-in settings of the baby voice's streaming analyzer: frame timing, the WORLD stages'
// settings, and every threshold of the pitch and voicing decisions. The analyzer keeps its own
// copy; nothing in the system changes them. Durations in ms are compared with frame counts ×
// 5 ms by the decisions and with sample counts at 48 kHz elsewhere.
//
//     const WorldAnalyzerConfig config;  // the built-in values
struct WorldAnalyzerConfig {
    double frame_period_ms = 5.0;  // hop length (240 samples at 48 kHz)
    double lookahead_ms =
        21.2;               // samples past a frame centre awaited before the frame is made (1018)
    double window_s = 0.4;  // raw window handed to StoneMask, CheapTrick and D4C (19200 samples)
    std::uint64_t fft_size = 4096;     // CheapTrick, D4C and synthesis FFT size (2049 bins)
    double min_envelope_f0_hz = 71.0;  // lowest f0 given to CheapTrick and D4C for a voiced frame
    double dio_f0_floor_hz = 60.0;     // DIO f0 floor
    double f0_ceiling_hz = 700.0;      // DIO f0 ceiling; highest candidate f0
    double dio_channels_in_octave = 2.0;  // DIO bands per octave
    std::uint64_t dio_speed = 4;          // DIO decimation
    double dio_window_ms = 100.0;         // DIO input window (4800 samples)
    double min_corr_window_ms = 10.0;     // shortest correlation window (480 samples)
    double score_scale = 0.1;        // score difference worth one cost unit; sub-harmonic tolerance
    double continuity_weight = 1.0;  // cost weight of the distance to the previous f0
    double median_weight = 1.0;      // cost weight of the distance to the median
    double median_dead_zone_oct = 0.5;  // distance to the median (octaves) that costs nothing
    double subharmonic_ceiling_ratio =
        1.6;                       // with a known median: highest multiple tested is median x 1.6
    double triple_margin = 0.02;   // tolerance of the 3 x f0 test (0 disables it)
    double triple_min_corr = 0.9;  // least correlation at 3 x f0 for the 3 x f0 test
    double octave_promotion_min =
        2.0;  // above 1: no octave promotion of the chosen candidate; also the periodicity an older
              // run needs to accept a 2 × or 3 × jump (2.0: never)
    double snr_threshold_db = 6.0;  // least low-band SNR of speech; also the chain's gate threshold
    double noise_window_s = 1.5;    // noise-floor window (300 frames)
    double noise_percentile = 0.05;     // noise-floor percentile
    double noise_max_rise_db_s = 10.0;  // noise-floor rise limit
    double near_lag_fraction =
        0.03;                  // lag range of the near-period correlation, fraction of the period
    double resume_corr = 0.7;  // least periodicity to resume voicing
    double min_corr = 0.45;    // least periodicity of a resumed or continuing run
    double onset_corr = 0.75;  // least periodicity of a fresh onset at low SNR; end periodicity
                               // below which a search is made
    double onset_corr_high_snr = 0.68;  // least periodicity of a fresh onset at high SNR
    double high_snr_db = 20.0;          // SNR of a high-SNR onset
    double periodic_corr = 0.55;        // periodicity of a periodic frame
    double resume_window_ms = 250.0;    // pause after which an onset is fresh
    double good_frame_age_ms = 60.0;   // age of the last good frame tolerated in an established run
    double drop_db = 20.0;             // level below the peak that counts as a drop
    double established_min_ms = 40.0;  // run length before the established-run checks apply
    double speech_range_db = 25.0;     // speech-like: low-band level within this of the peak
    double speech_tilt_db = -8.0;      // speech-like: low-band minus full-band level at least this
    double speech_mid_db = -12.0;      // speech-like: mid-band minus low-band level at least this
    double peak_decay_db_s = 6.0;      // fall of the peak level
    double onset_rise_db = -9.0;       // onset: look-ahead level minus current level at least this
    double onset_min_f0_hz = 65.0;     // onset: least f0
    double resume_snr_db = 6.0;        // onset SNR when resuming
    double fresh_snr_db = 9.0;         // onset SNR of a fresh onset
    double end_search_st = 2.0;        // range of the end-of-window period search (semitones)
    double establish_jump_st = 2.0;    // largest jump between good frames while establishing
    double young_run_ms = 30.0;  // run length below which a new run is judged on periodicity alone
    double unestablished_max_ms = 150.0;  // longest run that may stay unestablished
    double re_establish_ms =
        150.0;  // time after an establishment within which a new run is judged leniently
    double continuation_pause_ms = 30.0;  // longest pause of a continued run
    double continuation_jump_st = 3.0;    // largest jump of a continued run
    double drop_lookahead_periods = 1.2;  // periods looked ahead when testing a drop
    double drop_next_db = 10.0;       // level of the next hop below the peak that confirms a drop
    double strong_corr = 0.85;        // periodicity that overrides a drop
    double jump_tol_speech_st = 6.0;  // octave guard tolerance: recent reference, speech-like frame
    double jump_tol_recent_st = 3.0;  // octave guard tolerance: recent reference
    double jump_tol_snr_db = 12.0;   // SNR below which the recent tolerance ignores the speech test
    double jump_tol_far_st = 9.0;    // octave guard tolerance: older reference
    double jump_persist_ms = 50.0;   // persistence that accepts a jump
    double jump_persist_corr = 0.8;  // periodicity needed by a persistent jump
    double young_jump_ms = 50.0;     // run length within which a 2 x or 3 x jump is accepted
    double young_jump_corr = 0.9;    // periodicity of such a jump
    double search_min_corr = 0.5;    // least correlation of a period found by search
    double fold_margin = 0.05;       // margin of the folded-candidate test
    double fold_min_corr = 0.9;      // periodicity of an accepted unfolded jump
    double end_jump_corr = 0.85;     // end periodicity of an accepted jump
    double end_jump_margin = 0.1;    // margin over the reference at the end
    double end_jump_max_st = 10.0;   // largest jump accepted on end periodicity
    double max_median_ratio = 2.2;   // largest f0 / median for upward jumps
    double histogram_tau_s = 4.0;    // decay time of the median histograms (per voiced update)
    double default_median_hz = 150.0;        // median before any is known
    double median_slew_st_s = 2.0;           // median slew while unvoiced, after 3 s of voice
    double median_slew_voiced_st_s = 0.5;    // median slew while voiced
    double fast_slew_voice_s = 3.0;          // voice seconds of the fast slew
    double median_fast_slew_st_s = 12.0;     // median slew while unvoiced in the first 3 s
    double clean_corr = 0.8;                 // periodicity of a clean frame
    double clean_snr_db = 12.0;              // SNR of a clean frame
    double histogram_delay_ms = 60.0;        // run length before f0s enter the histogram
    double clean_half_margin = 0.05;         // half-f0 periodicity margin of a clean frame
    double clean_harmonic_margin = 0.15;     // 2 x and 3 x f0 periodicity margin of a clean frame
    double median_known_s = 0.2;             // voice seconds before the median counts as known
    double initial_quantile = 0.3;           // histogram quantile at the start
    double quantile_ramp_s = 2.5;            // voice seconds to reach the 0.5 quantile
    double prior_weight_s = 2.0;             // weight of a given speaker median (400 frames)
    double min_tau_ms = 10.0;                // shortest f0 smoothing time
    double f0_floor_ratio = 0.45;            // smoothed f0 never below 0.45 x median
    double max_rise_st = 4.0;                // largest smoothed-f0 rise per frame; fast-mode step
    double jump_detect_corr = 0.85;          // periodicity of a detected f0 jump
    double jump_detect_st = 2.0;             // size of a detected f0 jump
    double young_smooth_ms = 60.0;           // run length of the young-run smoothing
    double young_rise_tau_ms = 20.0;         // rise time in a young run
    double max_tau_ms = 25.0;                // longest f0 smoothing time
    double tau_periods = 2.0;                // smoothing time in periods
    double start_refine_corr = 0.9;          // least correlation of the run-start refinement
    double start_refine_st = 4.0;            // range of the run-start refinement
    double max_fall_st = 2.0;                // largest smoothed-f0 fall per frame
    double stable_jump_st = 4.0;             // jump that starts the fast mode in a stable run
    double lookahead_refine_st = 1.5;        // range of the look-ahead refinement
    double lookahead_refine_corr = 0.85;     // least correlation of the look-ahead refinement
    double lookahead_weight = 1.0;           // weight of the look-ahead f0 in the smoothing target
    double lookahead_tau_periods = 1.5;      // smoothing time in periods with look-ahead
    double lookahead_min_tau_ms = 10.0;      // shortest smoothing time with look-ahead
    double reliability_low_corr = 0.6;       // periodicity of reliability 0
    double reliability_high_corr = 0.85;     // periodicity of reliability 1
    double min_reliability = 0.1;            // least reliability
    double unstable_corr = 0.75;             // periodicity below which a frame counts as unstable
    double unstable_jump_st = 2.0;           // frame-to-frame jump that counts as unstable
    double unstable_smoothing = 0.6;         // one-pole weight of the instability average
    double unstable_on = 0.75;               // instability average that sets the flag
    double unstable_off = 0.3;               // instability average that clears it
    double unstable_breath = 0.0;            // aperiodicity lift of unstable frames (0: off)
    double unstable_breath_rate = 0.15;      // rate of that lift
    double unstable_drift_st = 0.0;          // drift of the smoothed f0 while unstable (0: off)
    double unstable_drift_max_st = 3.0;      // limit of that drift
    double unvoiced_envelope_f0_hz = 150.0;  // least f0 for the envelope of unvoiced speech
    double transient_db = 6.0;               // rise within 1.5 periods that marks a transient
    double love_train_threshold = 0.85;      // LoveTrain score at or below which a frame fails
    std::uint32_t end_misses = 2;            // missed frames that end a voiced run
    std::uint32_t establish_frames = 3;      // good frames that establish a run
    std::uint32_t fast_frames = 3;           // frames of the fast mode
    std::uint32_t start_refine_frames = 2;   // frames of a run refined at its start
    std::uint32_t love_train_frames =
        2;  // failing frames before the aperiodicity is forced to noise
};

}  // namespace qm::effects::baby
