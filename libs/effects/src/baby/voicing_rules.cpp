#include <algorithm>

#include <quillmarsh/effects/baby/voicing_rules.hpp>

namespace qm::effects::baby {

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
        if (frame.run_ms < config.established_min_ms) {
            return false;
        }
        return !(frame.periodic ||
                 (frame.good_frame_age_ms <= config.good_frame_age_ms && frame.near_peak));
    }
    if (frame.recently_established && frame.speech_like) {
        if (frame.run_ms >= config.young_run_ms) {
            return frame.periodicity < config.min_corr ||
                   frame.run_ms >= config.unestablished_max_ms;
        }
        return !(frame.periodic || frame.periodicity >= config.min_corr);
    }
    return !(frame.periodic && frame.run_ms < config.young_run_ms);
}

bool is_voicing_onset(const OnsetFacts& frame, const WorldAnalyzerConfig& config) noexcept {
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
