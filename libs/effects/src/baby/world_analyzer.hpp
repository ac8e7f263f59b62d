#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include <quillmarsh/dsp/world/cheaptrick.hpp>
#include <quillmarsh/dsp/world/d4c.hpp>
#include <quillmarsh/dsp/world/dio.hpp>
#include <quillmarsh/dsp/world/stonemask.hpp>

#include "baby/analysis_signals.hpp"
#include "baby/noise_floor.hpp"
#include "baby/pitch_histogram.hpp"
#include "baby/voicing_rules.hpp"
#include "baby/world_analyzer_config.hpp"

namespace qm::effects::baby {

// What the analyzer reports for one 5 ms frame.
struct BabyAnalysisFrame {
    std::vector<double> spectrum;      // CheapTrick power envelope, 2049 bins
    std::vector<double> aperiodicity;  // D4C band aperiodicity (0.999999999999 = noise)
    std::uint64_t frame_index = 0;
    double dio_f0 = 0.0;             // 0 when DIO found none
    double chosen_f0 = 0.0;          // the candidate chosen before refinement
    double f0_hz = 0.0;              // after refinement and octave guard; 0 when unvoiced
    double periodicity = 0.0;        // near-period correlation at the frame centre
    double love_train_result = 1.0;  // LoveTrain score when it forced noise, else 1
    double low_snr_db = 0.0;
    double full_snr_db = 0.0;
    double median_hz = 0.0;
    double end_periodicity = 0.0;   // near-period correlation at the newest sample
    double log_f0 = 0.0;            // smoothed natural-log f0
    double source_f0_hz = 0.0;      // f0 given to D4C; 0 when no aperiodicity was measured
    double envelope_f0_hz = 0.0;    // f0 given to CheapTrick (0: its default)
    double love_train_score = 0.0;  // 0 when not run
    std::uint32_t candidate_count = 0;
    bool voiced_or_was = false;
    bool speech_like = false;
    bool f0_trusted = true;
    bool voiced = false;
    bool voicing_ended = false;
    bool median_known = false;
    bool jump_accepted = false;
    bool pitch_unstable = false;
    std::uint32_t octave_code = 0;  // which octave-guard rule decided, 0 to 5
};

// The baby voice's streaming WORLD analysis at 48 kHz: one frame per 240-sample hop, made 1018
// samples after the frame centre. DIO, StoneMask, CheapTrick and D4C run on windows of recent
// input; around them the analyzer keeps band levels over noise floors, a normalized-correlation
// pitch check, candidate selection with octave guards, a voicing state machine, a speaker
// median and an f0 smoother. Everything is sized at construction; `analyze` allocates nothing.
// [worker thread]
//
//     WorldAnalyzer analyzer(WorldAnalyzerConfig{}, false, 0.0f);
//     if (const BabyAnalysisFrame* frame = analyzer.analyze(hop)) use(*frame);
class WorldAnalyzer {
  public:
    // A speaker median outside 50 to 1000 Hz counts as unknown.
    WorldAnalyzer(const WorldAnalyzerConfig& config, bool has_speaker_median,
                  float speaker_median_hz);

    // Feeds samples; returns the newest frame when at least one was completed, else nullptr.
    const BabyAnalysisFrame* analyze(std::span<const float> input) noexcept;

    // Back to the state after construction.
    void reset() noexcept;

    const BabyAnalysisFrame& frame() const noexcept { return frame_; }
    std::uint64_t frames() const noexcept { return frames_; }
    const AnalysisSignals& signals() const noexcept { return signals_; }

  private:
    void analyse_frame() noexcept;
    double choose_candidate(std::uint64_t c, std::uint64_t t, bool dio_found,
                            double dio_f0) noexcept;
    double low_level(std::int64_t first, std::int64_t end) const noexcept;
    void update_median(bool voiced, bool onset, bool clean, double f) noexcept;
    void enter_long(double f) noexcept;
    void smooth(double f, bool was_voiced, double periodicity, std::uint64_t t) noexcept;
    void estimate_envelopes(std::uint64_t c, std::uint64_t t, bool was_voiced, double f) noexcept;
    void reset_decisions() noexcept;

    WorldAnalyzerConfig config_;
    AnalysisSignals signals_;
    dsp::world::Dio dio_;
    std::array<double, 8> band_candidates_{};
    std::array<double, 8> band_ratios_{};
    dsp::world::StoneMask stone_mask_;
    dsp::world::CheapTrick cheap_trick_;
    dsp::world::D4c d4c_;
    NoiseFloor low_floor_;
    NoiseFloor full_floor_;
    BabyAnalysisFrame frame_;
    BabyAnalysisFrame initial_frame_;
    F0Candidates candidates_;
    std::uint64_t frames_ = 0;

    // Speaker median.
    double initial_median_hz_ = 150.0;
    bool speaker_median_given_ = false;
    PitchHistogram long_histogram_{};
    double long_total_ = 0.0;
    PitchHistogram quick_histogram_{};
    double quick_total_ = 0.0;
    std::int64_t prior_bin_ = 0;
    double prior_weight_ = 0.0;
    double voice_seconds_ = 0.0;
    double median_hz_ = 150.0;
    std::array<double, 32> hold_back_{};
    std::uint32_t hold_back_count_ = 0;

    // Decisions.
    double previous_f0_ = 0.0;
    double last_good_f0_ = 0.0;
    std::int64_t last_voiced_frame_ = -1;
    std::int64_t last_good_frame_ = 0;
    std::int64_t last_good_f0_frame_ = -1000;
    std::int64_t established_frame_ = -1;
    std::uint64_t run_frames_ = 0;
    std::uint32_t pending_jump_count_ = 0;
    double pending_jump_f0_ = 0.0;
    double peak_db_ = -200.0;
    Establishment establishment_;
    std::uint64_t smooth_count_ = 0;
    std::array<double, 3> log_history_{};
    double smoothed_log_f0_ = 0.0;
    double smoothed_f0_ = 0.0;
    double instability_f0_ = 0.0;
    Instability instability_;
    double unstable_breath_env_ = 0.0;
    double unstable_drift_ = 0.0;
    std::uint32_t misses_ = 0;
    std::int32_t previous_f0_life_ = 0;
    std::uint32_t love_train_fails_ = 0;
    std::uint32_t untrusted_frames_ = 0;
    std::int32_t fast_frames_left_ = 0;
    bool median_known_ = false;
    bool median_seeded_ = false;
    bool voiced_ = false;
    bool established_ = false;
    bool continuation_ = false;
    bool jump_accepted_ = false;
    bool pitch_unstable_ = false;
};

}  // namespace qm::effects::baby
