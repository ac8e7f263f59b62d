// The baby voice's streaming analyzer: WORLD (DIO, StoneMask, CheapTrick, D4C; M. Morise et
// al.) on sliding windows, with its own band levels, correlation pitch checks and decisions.

#include "baby/world_analyzer.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>

#include <quillmarsh/base/float_text.hpp>

#include "baby/candidate_choice.hpp"
#include "baby/pitch_histogram.hpp"
#include "baby/voicing_rules.hpp"

namespace qm::effects::baby {

namespace {

// Turns a stream of 48 kHz samples into one analysis frame per 240 samples (5 ms): f0, voicing, a
// running speaker median, smoothed f0, spectrum and aperiodicity. analyze() feeds the sample
// histories and calls analyse_frame() as soon as a frame has its look-ahead. That method picks and
// refines an f0, lets the voicing rules and octave guard accept or replace it, updates the run,
// median and instability state, then calls smooth() and estimate_envelopes(). These two read
// fields of frame_ and members set earlier in the same frame, so the order of steps matters.
// Results live in a single reused frame_, and the decisions persist between frames until reset().
constexpr double kFs = 48000.0;
constexpr std::uint64_t kHop = 240;
// Samples needed beyond a frame's centre. Frame n is centred on sample 240 n and runs once 240 n +
// 1019 samples have arrived, so the newest sample lies about 21.2 ms after the centre.
constexpr std::uint64_t kLookahead = 1018;
constexpr std::uint64_t kDioWindow = 4800;
constexpr std::uint64_t kAnalysisWindow = 19200;
constexpr std::size_t kBins = 2049;
// Aperiodicity written for noise-only bins, kept just below 1 so that 1 - ap never reaches zero.
constexpr double kNoise = 0.999999999999;
// Applied once per entry to the bins and their total, this is exp(-1/800): an entry's weight falls
// to about 37 % after 800 further entries, which is 4 s of 5 ms frames.
constexpr double kHistogramDecay = 0.9987507809245809;
// Levels are addressed in blocks of 120 samples (2.5 ms), so sample positions are divided by this
// before a block level is read.
constexpr std::int64_t kBlock = 120;

double semitones(double a, double b) {
    return 12.0 * std::log2(a / b);
}

// ln 2 / 12: one semitone as a natural-log amount.
constexpr double kSemitoneLog = 0.057762265046662105;

// The f32 speaker median as the f64 its shortest decimal text names (130.1f gives 130.1).
double widen_shortest(float value) {
    char text[32];
    const auto written = std::to_chars(text, text + sizeof(text), value);
    // The plain widening stays as the fallback when either conversion fails. It would turn 130.1f
    // into about 130.1000061, which is why the text route is preferred.
    double parsed = static_cast<double>(value);
    if (written.ec == std::errc{}) {
        double out = 0.0;
        const auto read = read_double(text, written.ptr, out);
        if (read.ec == std::errc{}) {
            parsed = out;
        }
    }
    return parsed;
}

// The octave rules' correlations, taken from the histories only when a rule asks.
class FrameOctaveMeasures final : public OctaveMeasures {
  public:
    // Holds a reference to the signals and fixes f at construction, so an object serves one frame
    // only and a later change of the caller's f does not reach it.
    FrameOctaveMeasures(const AnalysisSignals& signals, std::uint64_t c, std::uint64_t t, double f,
                        double reference, double ceiling_hz)
        : signals_(signals), c_(c), t_(t), f_(f), reference_(reference), ceiling_hz_(ceiling_hz) {}
    double near_reference() override { return signals_.periodicity_near(c_, t_, reference_); }
    double end_near_reference() override { return signals_.periodicity_near(t_, t_, reference_); }
    double end_near_double() override {
        return 2.0 * f_ > ceiling_hz_ ? 0.0 : signals_.periodicity_near(t_, t_, 2.0 * f_);
    }
    double near_folded(double folded_hz) override {
        return signals_.periodicity_near(c_, t_, folded_hz);
    }

  private:
    const AnalysisSignals& signals_;
    std::uint64_t c_;
    std::uint64_t t_;
    double f_;
    double reference_;
    double ceiling_hz_;
};

// The clean check's correlations at f0 / 2 (0 below 40 Hz), 2 f0 and 3 f0 (0 above 1000 Hz).
class FrameCleanMeasures final : public CleanMeasures {
  public:
    FrameCleanMeasures(const AnalysisSignals& signals, std::uint64_t c, std::uint64_t t, double f)
        : signals_(signals), c_(c), t_(t), f_(f) {}
    // The huge upper limit switches off the ceiling here, leaving only the 40 Hz floor of near_at.
    double half_periodicity() override { return near_at(f_ / 2.0, 1e300); }
    double double_periodicity() override { return near_at(2.0 * f_, 1000.0); }
    double triple_periodicity() override { return near_at(3.0 * f_, 1000.0); }

  private:
    double near_at(double hz, double highest) const {
        // An out-of-range frequency counts as no correlation and nothing is measured. With f0 at
        // 400 Hz the double (800 Hz) is measured and the triple (1200 Hz) gives 0; with f0 at 70
        // Hz the half (35 Hz) gives 0.
        return hz < 40.0 || hz > highest ? 0.0 : signals_.periodicity_near(c_, t_, hz);
    }

    const AnalysisSignals& signals_;
    std::uint64_t c_;
    std::uint64_t t_;
    double f_;
};

// Uses periodicity_at, the measure that also produces the candidates' scores, so the subharmonic
// test compares like with like.
class FrameCandidateMeasures final : public CandidateMeasures {
  public:
    FrameCandidateMeasures(const AnalysisSignals& signals, std::uint64_t c, std::uint64_t t)
        : signals_(signals), c_(c), t_(t) {}
    double periodicity_at(double f0_hz) override { return signals_.periodicity_at(c_, t_, f0_hz); }

  private:
    const AnalysisSignals& signals_;
    std::uint64_t c_;
    std::uint64_t t_;
};

}  // namespace

WorldAnalyzer::WorldAnalyzer(const WorldAnalyzerConfig& config, bool has_speaker_median,
                             float speaker_median_hz)
    : config_(config),
      signals_(config.near_lag_fraction, 480),
      dio_(48000, config.dio_f0_floor_hz, config.f0_ceiling_hz, config.dio_channels_in_octave,
           config.dio_speed, kDioWindow),
      stone_mask_(48000, 3603),
      cheap_trick_(48000, config.fft_size, -0.15, 0.0),
      d4c_(48000, config.fft_size, config.love_train_threshold),
      low_floor_(
          static_cast<std::uint64_t>(config.noise_window_s * 1000.0 / config.frame_period_ms),
          config.noise_percentile, config.noise_max_rise_db_s * config.frame_period_ms / 1000.0),
      full_floor_(
          static_cast<std::uint64_t>(config.noise_window_s * 1000.0 / config.frame_period_ms),
          config.noise_percentile, config.noise_max_rise_db_s * config.frame_period_ms / 1000.0) {
    const double given = widen_shortest(speaker_median_hz);
    // Only a median from 50 to 1000 Hz is accepted. Anything else, NaN included, fails the
    // comparisons and the analyzer starts as if none had been given.
    speaker_median_given_ = has_speaker_median && given >= 50.0 && given <= 1000.0;
    initial_median_hz_ = speaker_median_given_ ? given : config.default_median_hz;
    prior_bin_ = pitch_bin(initial_median_hz_);
    // Converts the prior's weight from seconds to frames, the unit of histogram entries: 2 s at 5
    // ms per frame would weigh as much as 400 entries.
    prior_weight_ =
        speaker_median_given_ ? config.prior_weight_s * 1000.0 / config.frame_period_ms : 0.0;
    // initial_frame_ is kept as the template that reset() copies from, so it must be complete
    // before frame_ is set from it.
    initial_frame_.spectrum.assign(kBins, 0.0);
    initial_frame_.aperiodicity.assign(kBins, kNoise);
    initial_frame_.median_hz = initial_median_hz_;
    initial_frame_.median_known = speaker_median_given_;
    frame_ = initial_frame_;
    // Has to come last, because it reads initial_median_hz_ and speaker_median_given_.
    reset_decisions();
}

// Puts all decision state back to the start of a stream, without touching the signal histories or
// the noise floors. The constructor and reset() share it, so a new persistent member of this kind
// belongs here.
void WorldAnalyzer::reset_decisions() noexcept {
    long_histogram_.fill(0.0);
    long_total_ = 0.0;
    quick_histogram_.fill(0.0);
    quick_total_ = 0.0;
    voice_seconds_ = 0.0;
    median_hz_ = initial_median_hz_;
    hold_back_count_ = 0;
    previous_f0_ = 0.0;
    last_good_f0_ = 0.0;
    // -1 means that no voiced frame has occurred yet. Age computations using it are guarded by a
    // >= 0 test.
    last_voiced_frame_ = -1;
    last_good_frame_ = 0;
    // Far enough before frame 0 that the octave guard's 20 ms test cannot take it for a recent f0
    // (5000 ms at 5 ms per frame).
    last_good_f0_frame_ = -1000;
    established_frame_ = -1;
    run_frames_ = 0;
    pending_jump_count_ = 0;
    pending_jump_f0_ = 0.0;
    peak_db_ = -200.0;
    smooth_count_ = 0;
    log_history_.fill(0.0);
    smoothed_log_f0_ = 0.0;
    smoothed_f0_ = 0.0;
    instability_f0_ = 0.0;
    instability_.clear();
    unstable_breath_env_ = 0.0;
    unstable_drift_ = 0.0;
    misses_ = 0;
    previous_f0_life_ = 0;
    establishment_.clear();
    love_train_fails_ = 0;
    untrusted_frames_ = 0;
    fast_frames_left_ = 0;
    median_known_ = speaker_median_given_;
    median_seeded_ = false;
    voiced_ = false;
    established_ = false;
    continuation_ = false;
    jump_accepted_ = false;
    pitch_unstable_ = false;
}

void WorldAnalyzer::reset() noexcept {
    signals_.reset();
    band_candidates_.fill(0.0);
    band_ratios_.fill(0.0);
    cheap_trick_.reset();
    d4c_.reset();
    low_floor_.reset();
    full_floor_.reset();
    // The frame counter and the sample count in signals_ must restart together, since analyze()
    // derives the next due sample from one and compares it with the other.
    frames_ = 0;
    reset_decisions();
    // Copies into the buffers already held, which need to have the template's size, so that no
    // allocation happens in this noexcept method.
    std::ranges::copy(initial_frame_.spectrum, frame_.spectrum.begin());
    std::ranges::copy(initial_frame_.aperiodicity, frame_.aperiodicity.begin());
    // The two buffers are moved out and back around the assignment, which resets the remaining
    // fields to their defaults without giving up the storage.
    auto spectrum = std::move(frame_.spectrum);
    auto aperiodicity = std::move(frame_.aperiodicity);
    frame_ = BabyAnalysisFrame{};
    frame_.spectrum = std::move(spectrum);
    frame_.aperiodicity = std::move(aperiodicity);
    frame_.median_hz = initial_frame_.median_hz;
    frame_.median_known = initial_frame_.median_known;
}

// Returns the last frame completed during this call, or null when none was. A call with more than
// one hop of input may complete several frames, and only the last can be seen. The pointer refers
// to frame_, which later calls overwrite. From a fresh start, 1024 samples complete frame 0 after
// 1019, and the other 5 count toward frame 1, due at 1259.
const BabyAnalysisFrame* WorldAnalyzer::analyze(std::span<const float> input) noexcept {
    bool completed = false;
    while (!input.empty()) {
        // Up to the sample that completes the next frame, at once.
        const std::uint64_t due = kHop * frames_ + kLookahead + 1;
        const std::uint64_t total = signals_.total_samples();
        // Stopping exactly at the due sample keeps the newest sample at a fixed distance from the
        // centre, whatever the size of the input chunks. The test before the subtraction avoids
        // unsigned wrap-around, and the lower bound of 1 guarantees progress.
        const std::size_t run = static_cast<std::size_t>(
            std::clamp<std::uint64_t>(due > total ? due - total : 1, 1, input.size()));
        signals_.push(input.first(run));
        input = input.subspan(run);
        if (signals_.total_samples() > kHop * frames_ + kLookahead) {
            analyse_frame();
            ++frames_;
            completed = true;
        }
    }
    return completed ? &frame_ : nullptr;
}

// Takes block indices, not sample positions.
double WorldAnalyzer::low_level(std::int64_t first, std::int64_t end) const noexcept {
    return signals_.mean_level_db(Band::Low, first, end);
}

// Gathers f0 candidates, scores each by its correlation at the frame centre, marks subharmonics
// and lets pick_candidate decide. Returns 0 when there is no candidate. The band candidates must
// already be those of this frame.
double WorldAnalyzer::choose_candidate(std::uint64_t c, std::uint64_t t, bool dio_found,
                                       double dio_f0) noexcept {
    const WorldAnalyzerConfig& k = config_;
    candidates_.count = 0;
    candidates_.ceiling_hz = k.f0_ceiling_hz;
    if (dio_found && dio_f0 > 0.0) {
        // DIO may report a multiple or a fraction of the true pitch, so its neighbours compete
        // too: 200 Hz also enters 100, 400, 66.7 and 50 Hz.
        for (const double f : {dio_f0, dio_f0 / 2.0, dio_f0 * 2.0, dio_f0 / 3.0, dio_f0 / 4.0}) {
            candidates_.add(f);
        }
        if (median_known_) {
            candidates_.add(fold_to(dio_f0, median_hz_));
        }
    }
    for (const double band : band_candidates_) {
        if (band > 0.0) {
            candidates_.add(band);
        }
    }
    // previous_f0_ survives pauses, so the last voiced pitch still competes at the next onset;
    // previous_f0_life_ tells the choice how fresh it is.
    if (previous_f0_ > 0.0) {
        candidates_.add(previous_f0_);
    }
    const std::uint32_t n = candidates_.count;
    if (n == 0) {
        return 0.0;
    }
    // Fixed arrays keep this free of allocation. They are indexed up to candidates_.count, which
    // therefore must not exceed 32.
    std::array<double, 32> score{};
    std::array<bool, 32> marked{};
    CandidateContext context{.best_score = -1.0,
                             .previous_f0_hz = previous_f0_,
                             .previous_f0_life = previous_f0_life_,
                             .median_known = median_known_,
                             .median_hz = median_hz_};
    // The best score has to be known over all candidates before the choice is made, hence a
    // separate pass.
    for (std::uint32_t i = 0; i < n; ++i) {
        score[i] = signals_.periodicity_at(c, t, candidates_.f0[i]);
        context.best_score = std::max(context.best_score, score[i]);
    }
    FrameCandidateMeasures measures(signals_, c, t);
    const double limit = subharmonic_limit_hz(median_known_, median_hz_, k);
    for (std::uint32_t i = 0; i < n; ++i) {
        marked[i] = is_subharmonic(candidates_.f0[i], score[i], limit, measures, k);
    }
    return candidates_
        .f0[pick_candidate(std::span(candidates_.f0).first(n), std::span(score).first(n),
                           std::span(marked).first(n), context, k)];
}

// Adds one f0 to the long-term histogram. Bins and total decay by the same factor, so the total
// stays equal to the sum of the bins, as the quantile lookup needs. voice_seconds_ advances 5 ms
// per entry and so measures accepted voice, not elapsed time: 200 entries make one second.
void WorldAnalyzer::enter_long(double f) noexcept {
    for (double& bin : long_histogram_) {
        bin *= kHistogramDecay;
    }
    long_total_ = long_total_ * kHistogramDecay + 1.0;
    long_histogram_[static_cast<std::size_t>(pitch_bin(f))] += 1.0;
    voice_seconds_ += 0.005;
}

// Runs once per frame, voiced or not. While the median is unknown, a provisional value comes from
// the quick histogram, or from the onset's f0 before any clean frame. Once it is known, it only
// slews toward the long histogram's quantile.
void WorldAnalyzer::update_median(bool voiced, bool onset, bool clean, double f) noexcept {
    const WorldAnalyzerConfig& k = config_;
    // Without a given median the quantile climbs by 0.2 as voice accumulates: from 0.3, for
    // example, it reaches 0.4 halfway through the ramp and 0.5 at its end. A given median uses 0.5
    // throughout.
    const double q =
        speaker_median_given_
            ? 0.5
            : k.initial_quantile + std::min(voice_seconds_ / k.quantile_ramp_s, 1.0) * 0.2;
    const double prior = speaker_median_given_ ? prior_weight_ : 0.0;
    // An empty histogram has no quantile, so the target is the current median and nothing moves.
    const double m = long_total_ == 0.0 ? median_hz_
                                        : pitch_quantile(long_histogram_, long_total_, q,
                                                         prior_bin_, prior, 300.0);
    if (median_known_) {
        median_hz_ = median_slew_step(median_hz_, m, voiced, voice_seconds_, k);
        return;
    }
    // Takes clean frames at once, without the speech_like test or the start-of-run delay of the
    // long histogram, so a first estimate is available early.
    if (clean) {
        for (double& bin : quick_histogram_) {
            bin *= kHistogramDecay;
        }
        quick_total_ = quick_total_ * kHistogramDecay + 1.0;
        quick_histogram_[static_cast<std::size_t>(pitch_bin(f))] += 1.0;
    }
    if (quick_total_ > 0.0) {
        // After the first seed the provisional median is recomputed only in unvoiced frames, so it
        // does not shift in the middle of a voiced stretch.
        if (!median_seeded_ || !voiced) {
            median_hz_ = std::clamp(pitch_quantile(quick_histogram_, quick_total_, 0.3, prior_bin_,
                                                   0.0, 794.2445763930152),
                                    70.0, 300.0);
            median_seeded_ = true;
        }
    } else if (onset) {
        median_hz_ = std::clamp(f, 70.0, 300.0);
    }
    // The change to the long histogram waits for an unvoiced frame as well, because the median may
    // step here instead of slewing.
    if (!voiced && voice_seconds_ >= k.median_known_s) {
        median_known_ = true;
        median_hz_ = m;
    }
}

// Advances the smoothed log f0 by one voiced frame. It reads frame_.f0_trusted, pitch_unstable_
// and jump_accepted_, so analyse_frame() must set them first. The route is a short median, then
// either fast mode or a one-pole step whose time constant depends on the run's age, reliability
// and stability.
void WorldAnalyzer::smooth(double f, bool was_voiced, double periodicity,
                           std::uint64_t t) noexcept {
    const WorldAnalyzerConfig& k = config_;
    // With a known median, values cannot fall below f0_floor_ratio times it: a ratio of 0.5 and a
    // median of 200 Hz would turn 80 Hz into 100 Hz.
    const auto raised = [&](double log_f) {
        return median_known_ ? std::max(log_f, std::log(k.f0_floor_ratio * median_hz_)) : log_f;
    };
    const bool trusted = frame_.f0_trusted;
    double u = raised(std::log(f));

    // Needs the count of untrusted frames before this one, so the counter is updated only
    // afterwards.
    if (is_detected_jump(trusted, untrusted_frames_, periodicity, was_voiced, u, smoothed_log_f0_,
                         k)) {
        jump_accepted_ = true;
    }
    untrusted_frames_ = trusted ? 0 : untrusted_frames_ + 1;

    const bool continuing = continuation_ || was_voiced;
    // An accepted jump overwrites the history; otherwise the old values would outvote it. After
    // 200, 200 a new 100 Hz would still give a median of 200 for one more frame.
    if (jump_accepted_ && continuing && smooth_count_ > 0) {
        log_history_.fill(u);
        fast_frames_left_ = static_cast<std::int32_t>(k.fast_frames);
    }
    log_history_ = {u, log_history_[0], log_history_[1]};
    smooth_count_ = continuing ? smooth_count_ + 1 : 1;
    // Uses only values of the current run, as counted by smooth_count_: one value as it is, the
    // mean of two, then the median of three. Older entries left from an earlier run are thereby
    // ignored.
    const auto target = [&] {
        if (smooth_count_ == 2) {
            return (log_history_[0] + log_history_[1]) / 2.0;
        }
        if (smooth_count_ >= 3) {
            std::array<double, 3> sorted = log_history_;
            std::ranges::sort(sorted);
            return sorted[1];
        }
        return log_history_[0];
    };
    double s = target();

    // Early in a run the newest sample may already show a lower pitch than the centre, which lies
    // about 21 ms behind it. A match that passes the test replaces the newest history entry, so
    // the target must be computed again.
    if (smooth_count_ <= k.start_refine_frames && trusted && f > 0.0) {
        const PeriodMatch match = signals_.refine_period(t, t, f, k.start_refine_st);
        if (match.f0_hz > 0.0) {
            const double lowered = raised(std::log(match.f0_hz));
            if (takes_run_start_period(periodicity, lowered, match.correlation, u, k)) {
                u = lowered;
                log_history_[0] = lowered;
                s = target();
            }
        }
    }
    // A new run starts at its own value instead of gliding from the previous run's pitch.
    if (smooth_count_ == 1) {
        smoothed_log_f0_ = s;
    }

    if (fast_frames_left_ == 0 && starts_fast_mode({.held_values = smooth_count_,
                                                    .newest_log_f0 = log_history_[0],
                                                    .older_log_f0 = log_history_[1],
                                                    .oldest_log_f0 = log_history_[2],
                                                    .smoothed_log_f0 = smoothed_log_f0_,
                                                    .trusted = trusted,
                                                    .periodicity = periodicity,
                                                    .unstable = pitch_unstable_},
                                                   k)) {
        fast_frames_left_ = static_cast<std::int32_t>(k.fast_frames);
    }
    // Fast mode replaces the one-pole step with bounded steps, and ends on landing or when its
    // frame budget runs out.
    if (fast_frames_left_ > 0) {
        const FastStep step = fast_mode_step(smoothed_log_f0_, s, k);
        smoothed_log_f0_ = step.smoothed_log_f0;
        fast_frames_left_ = step.landed ? 0 : fast_frames_left_ - 1;
    } else {
        double tau = 0.0;
        if (in_young_smoothing_span(smooth_count_, k)) {
            // The mean of the newest two values follows a moving onset sooner than the median of
            // three.
            s = smooth_count_ >= 2 ? (log_history_[0] + log_history_[1]) / 2.0 : log_history_[0];
            tau = young_smoothing_tau_ms(smoothed_log_f0_, s, k);
        } else {
            const double w = smoothing_reliability(periodicity, trusted, k);
            tau = smoothing_tau_ms(smoothed_log_f0_, w, false, k);
            if (pitch_unstable_) {
                // Hold the current value, drifting by a fixed step up to a total (off when 0).
                double shift = 0.0;
                // With a step of 0.1 and a limit of 0.25 semitones, the drift reaches 0.1, then
                // 0.2, and stops there because 0.3 would pass the limit.
                if (std::abs(unstable_drift_ + k.unstable_drift_st) <= k.unstable_drift_max_st) {
                    unstable_drift_ += k.unstable_drift_st;
                    shift = k.unstable_drift_st;
                }
                s = smoothed_log_f0_ + shift * kSemitoneLog;
                // The smoothing time is divided by reliability, so the lowest reliability gives
                // the slowest movement.
                tau = smoothing_tau_ms(smoothed_log_f0_, k.min_reliability, false, k);
            } else if (trusted && f > 0.0) {
                const PeriodMatch match = signals_.refine_period(t, t, f, k.lookahead_refine_st);
                if (match.f0_hz > 0.0 && match.correlation >= k.lookahead_refine_corr) {
                    // The blend is made on logs, so it is a weighted geometric mean: 200 and 220
                    // Hz at weight 0.5 give about 209.8 Hz.
                    s = k.lookahead_weight * raised(std::log(match.f0_hz)) +
                        (1.0 - k.lookahead_weight) * s;
                    tau = smoothing_tau_ms(smoothed_log_f0_, w, true, k);
                }
            }
        }
        smoothed_log_f0_ = smoothing_step(smoothed_log_f0_, s, tau, k);
    }
    smoothed_f0_ = std::exp(smoothed_log_f0_);
}

// Computes spectrum and aperiodicity from at most the newest 400 ms. It first settles two
// frequencies: envelope_f0 for the spectrum, and source_f0 for the aperiodicity, which stays 0 in
// unvoiced frames except the one right after a run. It needs the finished frame_ fields,
// smoothed_f0_ and previous_f0_.
void WorldAnalyzer::estimate_envelopes(std::uint64_t c, std::uint64_t t, bool was_voiced,
                                       double f) noexcept {
    const WorldAnalyzerConfig& k = config_;
    const std::uint64_t start = t > kAnalysisWindow ? t - kAnalysisWindow : 0;
    const std::span<const double> window = signals_.raw(start, t);
    const double position = static_cast<double>(c - start) / kFs;
    const auto envelope_clamp = [&](double value) {
        return std::clamp(value, k.min_envelope_f0_hz, 800.0);
    };

    double envelope_f0 = 0.0;
    double source_f0 = 0.0;
    // The first unvoiced frame after a run is still analysed as pitched, at the f0 of the last
    // voiced frame; previous_f0_ was not updated in this frame.
    if (frame_.voiced || (was_voiced && !frame_.voiced)) {
        // An untrusted f0 gives way to the smoothed value when there is one.
        const double voiced_f0 = frame_.f0_trusted || !(smoothed_f0_ > 0.0) ? f : smoothed_f0_;
        const double chosen = frame_.voiced ? voiced_f0 : previous_f0_;
        envelope_f0 = envelope_clamp(chosen);
        source_f0 = envelope_f0;
    } else if (frame_.low_snr_db >= k.snr_threshold_db) {
        double reference = 0.0;
        const auto age_ms =
            static_cast<double>(static_cast<std::int64_t>(frames_) - last_voiced_frame_) *
            k.frame_period_ms;
        // Within 300 ms of voice the last f0 is the best guide to the speaker's pitch; later the
        // median stands in, if it is known or was given.
        if (last_voiced_frame_ >= 0 && previous_f0_ > 0.0 && age_ms <= 300.0) {
            reference = previous_f0_;
        } else if (median_known_ || speaker_median_given_) {
            reference = median_hz_;
        }
        if (reference > 0.0) {
            const double r = std::max(envelope_clamp(reference), k.unvoiced_envelope_f0_hz);
            const auto centre = static_cast<std::int64_t>(c);
            // Looks 1.5 periods ahead, 360 samples at 200 Hz. A block there that is transient_db
            // or more above the level around the centre marks a sudden attack, and the spectrum is
            // then estimated with an f0 of 0.
            const auto reach = static_cast<std::int64_t>(1.5 * kFs / r);
            const double peak = signals_.max_block_level_db(Band::Low, centre / kBlock,
                                                            (centre + reach) / kBlock + 1);
            const double mean = low_level((centre - kBlock) / kBlock, (centre + kBlock) / kBlock);
            envelope_f0 = peak - mean >= k.transient_db ? 0.0 : r;
        }
    }
    frame_.envelope_f0_hz = envelope_f0;
    cheap_trick_.estimate(window, position, envelope_f0, frame_.spectrum);

    frame_.love_train_result = 1.0;
    frame_.love_train_score = 0.0;
    frame_.source_f0_hz = source_f0;
    if (source_f0 > 0.0) {
        const double score = d4c_.love_train(window, position, source_f0);
        frame_.love_train_score = score;
        // Counts consecutive frames at or below the threshold. The noise override further down
        // waits for love_train_frames of them, so a single low score does not turn a voiced frame
        // into noise.
        love_train_fails_ = score <= k.love_train_threshold ? love_train_fails_ + 1 : 0;
        // Despite its name this is in samples; the division by kFs below makes it seconds. The
        // position is kept at least 2.25 periods before the window's end. With a full window this
        // moves it for f0 below about 106 Hz: at 100 Hz, 22.5 ms are needed and only about 21.2
        // are there, so it goes back about 1.3 ms.
        const double length_s = static_cast<double>(window.size()) - 1.0;
        const double d4c_position =
            std::min(position, length_s / kFs - 2.25 / std::max(source_f0, 47.0));
        d4c_.estimate(window, d4c_position, source_f0, frame_.aperiodicity);
        if (score <= k.love_train_threshold && love_train_fails_ >= k.love_train_frames) {
            std::ranges::fill(frame_.aperiodicity, kNoise);
            frame_.love_train_result = score;
        }
        if (unstable_breath_env_ > 0.0) {
            const double lift = unstable_breath_env_ * k.unstable_breath;
            for (double& ap : frame_.aperiodicity) {
                // Scales down the periodic share, so the result cannot pass 1: a lift of 0.2 takes
                // 0.5 to 0.6.
                ap = 1.0 - (1.0 - lift) * (1.0 - ap);
            }
        }
    } else {
        love_train_fails_ = 0;
        std::ranges::fill(frame_.aperiodicity, kNoise);
    }
}

// Decides everything about one frame. Later steps rely on earlier ones: voicing comes before the
// octave guard, the guard before the run's bookkeeping, and that before the median and smoothing.
void WorldAnalyzer::analyse_frame() noexcept {
    const WorldAnalyzerConfig& k = config_;
    const auto frame_number = static_cast<std::int64_t>(frames_);
    const std::uint64_t c = kHop * frames_;
    const std::uint64_t t = signals_.total_samples();
    // Signed on purpose: at frame 0 the block before the centre has index -1, which unsigned
    // arithmetic would wrap.
    const auto centre = static_cast<std::int64_t>(c);
    const auto ms = [&](std::int64_t frame_count) {
        return static_cast<double>(frame_count) * k.frame_period_ms;
    };
    const bool was_voiced = voiced_;

    // DIO on the newest 100 ms.
    const std::uint64_t dio_start = t > kDioWindow ? t - kDioWindow : 0;
    const std::span<const double> dio_window = signals_.raw(dio_start, t);
    dsp::world::DioCandidate dio{};
    // Cleared first so that choose_candidate() cannot pick up the previous frame's bands when DIO
    // does not run.
    band_candidates_.fill(0.0);
    band_ratios_.fill(1e17);
    if (!dio_window.empty()) {
        dio = dio_.estimate(dio_window, static_cast<double>(c - dio_start) / kFs, band_candidates_,
                            band_ratios_);
    }
    const double dio_f0 = dio.found ? dio.f0 : 0.0;

    // Candidate choice and refinement. The refinement window is moved back where a low f0's
    // window would reach past the newest sample.
    const double chosen = choose_candidate(c, t, dio.found, dio_f0);
    double f = chosen;
    if (chosen > 0.0) {
        const std::uint64_t start = t > kAnalysisWindow ? t - kAnalysisWindow : 0;
        const std::span<const double> window = signals_.raw(start, t);
        const double position = static_cast<double>(c - start) / kFs;
        const double refined = stone_mask_.refine(
            window, stone_mask_.fitted_position(window.size(), position, chosen), chosen);
        // A refinement without a positive result leaves the chosen candidate in place.
        if (refined > 0.0) {
            f = refined;
        }
    }

    // Levels over the noise floors and periodicity.
    const double low = signals_.band_level_db(Band::Low, c);
    const double full = signals_.band_level_db(Band::Full, c);
    const double mid = signals_.band_level_db(Band::Mid, c);
    // The floors are stateful and limit their rise per update, so each must be updated exactly
    // once per frame, in unvoiced frames too.
    const double low_snr = low_floor_.update(low);
    const double full_snr = full_floor_.update(full);
    double periodicity = 0.0;
    double end_periodicity = 0.0;
    if (f > 0.0) {
        periodicity = signals_.periodicity_near(c, t, f);
        end_periodicity = signals_.periodicity_near(t, t, f);
    }

    // Band balance of speech.
    peak_db_ -= k.peak_decay_db_s * 0.005;
    bool speech_like = is_speech_like(
        {.low_snr_db = low_snr, .low_db = low, .full_db = full, .mid_db = mid, .peak_db = peak_db_},
        k);
    // Reads f at the time of the call, but periodicity keeps the value measured for the refined
    // f0. After f has been replaced below, this says nothing about the new f, so later steps test
    // trusted with it.
    const auto periodic = [&] { return periodicity >= k.periodic_corr && f > 0.0; };
    const double centre_level = low_level((centre - kBlock) / kBlock, (centre + kBlock) / kBlock);

    bool voiced = was_voiced;
    bool trusted = true;
    bool onset = false;
    std::uint32_t octave_code = 0;
    jump_accepted_ = false;

    if (was_voiced) {
        if (low_snr >= k.snr_threshold_db && periodic()) {
            last_good_frame_ = frame_number;
        }
        VoicedFrameFacts facts;
        facts.low_snr_db = low_snr;
        facts.speech_like = speech_like;
        facts.periodic = periodic();
        facts.periodicity = periodicity;
        facts.drop =
            is_level_drop({.centre_db = centre_level,
                           .ahead_peak_db = signals_.max_block_level_db(
                               Band::Low, centre / kBlock,
                               (centre + drop_reach_samples(last_good_f0_, k)) / kBlock + 1),
                           .next_db = low_level((centre + 240) / kBlock, (centre + 480) / kBlock),
                           .peak_db = peak_db_},
                          k);
        facts.strong = is_strong_periodicity(periodicity, end_periodicity, k);
        facts.run_ms = ms(static_cast<std::int64_t>(run_frames_));
        facts.established = established_;
        facts.recently_established =
            established_frame_ >= 0 && ms(frame_number - established_frame_) <= k.re_establish_ms;
        facts.good_frame_age_ms = ms(frame_number - last_good_frame_);
        facts.near_peak = low >= peak_db_ - k.drop_db;
        const bool miss = is_voicing_miss(facts, k);
        // Done after the miss decision, which therefore saw the original speech_like. The cleared
        // flag affects the octave tolerance and the histogram entry.
        if (facts.drop && !facts.strong) {
            speech_like = false;
        }
        // Only consecutive misses count, as a single good frame sets the counter back to 0.
        if (miss) {
            ++misses_;
            if (misses_ >= k.end_misses) {
                voiced = false;
            }
        } else {
            misses_ = 0;
        }
    } else {
        const double pause_ms = ms(frame_number - last_voiced_frame_);
        const bool resume = last_voiced_frame_ >= 0 && pause_ms <= k.resume_window_ms;
        // At an onset the newest sample may have a slightly different pitch from the centre, so a
        // weak end correlation gets a second chance over a range of end_search_st.
        if (f > 0.0 && end_periodicity < k.onset_corr) {
            end_periodicity = std::max(
                end_periodicity, signals_.search_period(t, t, f, k.end_search_st).correlation);
        }
        const auto newest = static_cast<std::int64_t>(t) - 1;
        onset = is_voicing_onset(
            {.f0_hz = f,
             .periodicity = periodicity,
             .end_periodicity = end_periodicity,
             .low_snr_db = low_snr,
             .rise_db = low_level((newest - 240) / kBlock, newest / kBlock) - centre_level,
             .speech_like = speech_like,
             .resume = resume},
            k);
        if (onset) {
            voiced = true;
            last_good_frame_ = frame_number;
            pending_jump_count_ = 0;
            pending_jump_f0_ = 0.0;
            const double reference = last_good_f0_ > 0.0 ? last_good_f0_ : previous_f0_;
            // The -1 counts only the unvoiced frames between: with the last voiced frame 10 and an
            // onset at 13, the pause is 2 frames, or 10 ms.
            continuation_ =
                last_voiced_frame_ >= 0 &&
                is_run_continuation(ms(frame_number - last_voiced_frame_ - 1), f, reference, k);
            // A continuation keeps run length and establishment, so a brief gap does not put the
            // run back into its stricter early phase.
            if (!continuation_) {
                run_frames_ = 0;
                established_ = false;
                establishment_.clear();
            }
            misses_ = 0;
        }
    }

    // The frame's f0 while voiced.
    if (voiced) {
        // A weakly periodic frame inside a run takes its f0 from a search around the last good
        // pitch, or that pitch itself when the search finds too little. Either way it is
        // untrusted, which keeps it from becoming a reference.
        if (!periodic() && previous_f0_ > 0.0 && was_voiced) {
            const double reference = last_good_f0_ > 0.0 ? last_good_f0_ : previous_f0_;
            const PeriodMatch match = signals_.search_period(c, t, reference, 2.0);
            f = match.correlation >= k.search_min_corr ? match.f0_hz : reference;
            trusted = false;
        } else {
            trusted = f > 0.0;
            if (f <= 0.0) {
                f = previous_f0_;
            }
        }
        // Without any f0, past or present, the frame cannot be voiced, and trusted returns to its
        // unvoiced default.
        if (!(f > 0.0)) {
            voiced = false;
            trusted = true;
        }
    }

    // Octave guard.
    if (voiced) {
        const bool recent =
            was_voiced && last_good_f0_ > 0.0 && ms(frame_number - last_good_f0_frame_) <= 20.0;
        double reference = 0.0;
        // The reference is the last good f0 if recent, then the median once known, then an f0 from
        // the last 150 ms. If none applies it stays 0 and the guard is skipped.
        if (recent) {
            reference = last_good_f0_;
        } else if (previous_f0_ > 0.0 && last_voiced_frame_ >= 0) {
            if (median_known_) {
                reference = median_hz_;
            } else if (ms(frame_number - last_voiced_frame_) <= 150.0) {
                reference = last_good_f0_ > 0.0 ? last_good_f0_ : previous_f0_;
            }
        } else if (median_known_) {
            reference = median_hz_;
        }
        if (reference > 0.0 && trusted) {
            const double tolerance = octave_tolerance_st(recent, low_snr, speech_like, k);
            const double jump = 12.0 * std::log2(f / reference);
            const auto clear_pending = [&] {
                pending_jump_count_ = 0;
                pending_jump_f0_ = 0.0;
            };
            OctaveFacts facts{.f0_hz = f,
                              .reference_hz = reference,
                              .recent_reference = recent,
                              .periodic = periodic(),
                              .periodicity = periodicity,
                              .end_periodicity = end_periodicity,
                              // A new run's onset has just restarted the count.
                              .run_ms = ms(static_cast<std::int64_t>(run_frames_)),
                              .median_known = median_known_,
                              .median_hz = median_hz_,
                              .pending_frames = 0};
            FrameOctaveMeasures measures(signals_, c, t, f, reference, k.f0_ceiling_hz);
            if (is_young_octave_jump(facts, measures, k)) {
                octave_code = 1;
                jump_accepted_ = true;
                clear_pending();
            } else if (std::abs(jump) <= tolerance) {
                clear_pending();
            } else {
                // A jump persists while new values stay within 1.5 semitones of the first one; a
                // different value starts a new count. The count must be updated before
                // octave_jump_rule reads it.
                if (pending_jump_f0_ > 0.0 && std::abs(semitones(f, pending_jump_f0_)) <= 1.5) {
                    ++pending_jump_count_;
                } else {
                    pending_jump_f0_ = f;
                    pending_jump_count_ = 1;
                }
                facts.pending_frames = pending_jump_count_;
                octave_code = octave_jump_rule(facts, measures, k);
                jump_accepted_ = octave_code == 2 || octave_code == 3;
                const double folded = fold_to(f, reference);
                // A rejected jump keeps its pending count, so the same pitch can still win by
                // persisting over the next frames.
                if (octave_code != 5) {
                    clear_pending();
                } else {
                    const PeriodMatch match = signals_.search_period(c, t, reference, 2.0);
                    // Folding is preferred when it lands near a recent reference and correlates
                    // almost as well as the best nearby match. With a reference of 200 Hz, 410
                    // folds to 205, about 0.4 semitones away.
                    if (recent && std::abs(semitones(folded, reference)) <= 2.0 &&
                        signals_.periodicity_at(c, t, folded) >= match.correlation - 0.05) {
                        f = folded;
                    } else {
                        f = match.correlation >= k.search_min_corr ? match.f0_hz : reference;
                    }
                    trusted = false;
                }
            }
        }
    }

    // Establishment.
    if (voiced && !established_ && establishment_.count(periodic() && trusted, f, k)) {
        established_ = true;
    }
    // Refreshed through the whole established run, so recently_established measures the time since
    // its last voiced frame, not since the moment it was established.
    if (voiced && established_) {
        established_frame_ = frame_number;
    }

    // Bookkeeping.
    if (voiced) {
        // Only trusted, periodic frames set the reference pitch and raise the peak level, so
        // replaced values cannot feed back into the guard.
        if (trusted && periodic()) {
            last_good_f0_ = f;
            last_good_f0_frame_ = frame_number;
            peak_db_ = std::max(peak_db_, low);
        }
        ++run_frames_;
        previous_f0_ = f;
        // Lasts 100 ms, 20 frames at 5 ms, counting down in unvoiced frames.
        previous_f0_life_ = static_cast<std::int32_t>(100.0 / k.frame_period_ms);
        last_voiced_frame_ = frame_number;
    } else if (last_voiced_frame_ >= 0) {
        if (ms(frame_number - last_voiced_frame_) > 150.0) {
            last_good_f0_ = 0.0;
        }
        previous_f0_life_ = std::max(previous_f0_life_ - 1, 0);
    }

    // Median.
    FrameCleanMeasures clean_measures(signals_, c, t, f);
    const bool clean = voiced && trusted && is_clean_frame(periodicity, low_snr, clean_measures, k);
    if (!voiced) {
        hold_back_count_ = 0;
    } else if (clean && speech_like) {
        // Early frames of a run are held back and enter the histogram only if the run lasts; when
        // it ends first, they are dropped. With a delay of 100 ms at 5 ms per frame, run frames 1
        // to 19 are held and frame 20 releases them. Frames beyond the buffer's capacity are not
        // kept.
        if (ms(static_cast<std::int64_t>(run_frames_)) < k.histogram_delay_ms) {
            if (hold_back_count_ < hold_back_.size()) {
                hold_back_[hold_back_count_++] = f;
            }
        } else {
            for (std::uint32_t i = 0; i < hold_back_count_; ++i) {
                enter_long(hold_back_[i]);
            }
            hold_back_count_ = 0;
            enter_long(f);
        }
    }
    update_median(voiced, onset, clean, f);

    // Instability.
    const auto f32 = static_cast<double>(static_cast<float>(f));
    // The measure compares neighbouring voiced frames, so an onset does not update it. A
    // continuation keeps the level reached before the pause; other onsets and unvoiced frames
    // clear it.
    if (voiced && was_voiced) {
        instability_.update(periodicity, trusted, f32, instability_f0_, k);
    } else if (!(onset && continuation_)) {
        instability_.clear();
    }
    pitch_unstable_ = instability_.unstable;
    instability_f0_ = f32;
    // Must precede smooth(), which would otherwise jump to an erratic pitch.
    if (pitch_unstable_) {
        jump_accepted_ = false;
    }
    if (voiced) {
        // The envelope runs from 0 to 1 and is later multiplied by unstable_breath, so dividing
        // here makes the actual lift change by at most unstable_breath_rate per frame. With 0.02
        // and a lift of 0.2, the envelope moves 0.1 per frame and takes 10 frames. The lower bound
        // avoids dividing by zero.
        const double rate = k.unstable_breath_rate / std::max(k.unstable_breath, 1e-6);
        const double goal = pitch_unstable_ ? 1.0 : 0.0;
        unstable_breath_env_ += std::clamp(goal - unstable_breath_env_, -rate, rate);
    } else {
        unstable_breath_env_ = 0.0;
    }

    // The record, then the smoothed f0 and the envelopes.
    frame_.frame_index = frames_;
    frame_.dio_f0 = dio_f0;
    frame_.chosen_f0 = chosen;
    frame_.f0_hz = voiced ? f : 0.0;
    frame_.periodicity = periodicity;
    frame_.low_snr_db = low_snr;
    frame_.full_snr_db = full_snr;
    frame_.end_periodicity = end_periodicity;
    frame_.candidate_count = candidates_.count;
    frame_.voiced_or_was = voiced || was_voiced;
    frame_.speech_like = speech_like;
    frame_.f0_trusted = voiced ? trusted : true;
    frame_.voiced = voiced;
    frame_.voicing_ended = was_voiced && !voiced;
    frame_.octave_code = voiced ? octave_code : 0;
    if (voiced) {
        smooth(f, was_voiced, periodicity, t);
    }
    voiced_ = voiced;
    // Recorded after smooth(), which can itself accept a jump.
    frame_.jump_accepted = jump_accepted_;
    frame_.pitch_unstable = pitch_unstable_;
    frame_.median_hz = median_hz_;
    frame_.median_known = median_known_;
    // Keeps the last voiced value through unvoiced frames, as smooth() does not run there.
    frame_.log_f0 = smoothed_log_f0_;
    estimate_envelopes(c, t, was_voiced, f);
}

}  // namespace qm::effects::baby
