// The baby voice's per-hop chain: WORLD analysis, contour and envelope transforms, WORLD
// synthesis (Morise, Yokomori and Ozawa, "WORLD: a vocoder-based high-quality speech synthesis
// system for real-time applications", IEICE Trans. Inf. & Syst. E99-D(7), 2016), level gate and
// output high-pass.
#include "baby/baby_chain.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include <quillmarsh/dsp/lane_sums.hpp>

namespace qm::effects::baby {
namespace {

constexpr double kRate = 48000.0;
constexpr double kNoise = 0.999999999999;      // aperiodicity of a frame without a measured one
constexpr double kKnee = 0.11552453009332421;  // two semitones in natural-log units
constexpr double kOpenGateDb = 99.0;           // level of a sample whose frame left the ring
// The two sections run in series as a fourth-order Butterworth high-pass: 0.541 × 1.307 ≈ 0.707,
// so the pair together is 3 dB down at the cutoff.
constexpr std::array<double, 2> kOutputHighpassQ = {0.541, 1.307};

// Rounds to the nearest sample: 5 ms gives 5 × 48000 / 1000 = 240. The cast needs a non-negative
// duration.
std::uint64_t round_samples(double ms) {
    return static_cast<std::uint64_t>(std::llround(ms * kRate / 1000.0));
}

}  // namespace

// The gate coefficients are one-pole smoothing factors: 2 ms is 96 samples, so exp(-1/96) ≈
// 0.9896, and the gain covers about 63% of a step in that time. hop_ is kept at 2 or more because
// render_blocks divides by it. output_block_ takes its size from render_buffer_, so it has to stay
// declared after it.
BabyChain::BabyChain(const WorldAnalyzerConfig& analyzer_config, const BabyChainConfig& config,
                     const BabyParams& params, std::optional<float> speaker_median_hz,
                     const BabyStyle& style)
    : analyzer_(analyzer_config, speaker_median_hz.has_value(), speaker_median_hz.value_or(0.0f)),
      synthesizer_(static_cast<std::uint32_t>(kRate), analyzer_config.frame_period_ms,
                   analyzer_config.fft_size, std::max<std::uint64_t>(config.synth_block, 1),
                   config.synth_queue),
      render_buffer_(std::max<std::uint64_t>(config.synth_block, 1), 0.0),
      output_block_(render_buffer_.size(), 0.0f),
      config_(config),
      params_(params),
      gate_threshold_db_(analyzer_config.snr_threshold_db),
      hop_(std::max<std::uint64_t>(round_samples(analyzer_config.frame_period_ms), 2)),
      first_frame_offset_(round_samples(analyzer_config.lookahead_ms)),
      bins_(analyzer_config.fft_size / 2 + 1),
      gate_attack_(std::exp(-1.0 / (config.gate_attack_ms * kRate / 1000.0))),
      gate_release_(std::exp(-1.0 / (config.gate_release_ms * kRate / 1000.0))) {
    previous_aperiodicity_.assign(bins_, 0.0);
    spectrum_.assign(bins_, 0.0);
    aperiodicity_.assign(bins_, 0.0);
    breath_ramp_.resize(bins_);
    const double bin_hz = kRate / static_cast<double>(analyzer_config.fft_size);
    for (std::uint64_t k = 0; k < bins_; ++k) {
        // 0 up to 500 Hz, rising to 1 at 4 kHz.
        breath_ramp_[k] = std::clamp((static_cast<double>(k) * bin_hz - 500.0) / 3500.0, 0.0, 1.0);
    }
    // Whether levers_ holds a value is what selects the child or the classic path everywhere
    // below; set_params leaves it unchanged.
    if (style.kind == BabyStyle::Kind::Child) {
        levers_.emplace(style.tuning);
    }
    if (config_.output_highpass_hz > 0.0) {
        for (std::size_t i = 0; i < output_highpass_.size(); ++i) {
            output_highpass_[i] =
                AnalysisBiquad::high_pass(config_.output_highpass_hz, kOutputHighpassQ[i], kRate);
        }
    }
    // Last, so that the levers created above are reset too and a new chain starts in the same
    // state as a reset one.
    reset();
}

// Clears the state of the stream only: parameters, settings, buffer sizes and the high-pass
// coefficients stay, so the chain can go straight on with new input.
void BabyChain::reset() noexcept {
    analyzer_.reset();
    // A negative latch makes the next frame set it, even when the stream begins inside a voiced
    // run.
    expression_latch_ = -1.0;
    previous_voiced_ = false;
    std::ranges::fill(previous_aperiodicity_, 0.0);
    previous_aperiodicity_valid_ = false;
    synthesizer_.reset();
    output_f0_ = 0.0;
    for (AnalysisBiquad& section : output_highpass_) {
        section.s1 = section.s2 = 0.0;
    }
    rendered_ = 0;
    overflow_count_ = 0;
    level_ring_.fill(0.0);
    level_count_ = 0;
    gate_gain_ = 1.0;
    unity_contour_ = true;
    if (levers_) {
        levers_->reset();
    }
    frames_ = consumed_ = voiced_frames_ = 0;
    median_hz_ = 0.0;
}

void BabyChain::process_hop(std::span<const float> input, BabyOutputRing& ring) noexcept {
    std::size_t at = 0;
    while (at < input.size()) {
        // Feed exactly up to the sample that completes the next frame, so that each frame is
        // transformed and synthesized as soon as it exists.
        const std::uint64_t due = first_frame_offset_ + hop_ * frames_ + 1;
        // The lower bound of 1 keeps the loop moving when a frame is due but not delivered yet.
        // With the first frame at 1019 samples, inputs of 512 are fed as 512, then 507, which
        // completes frame 0, then the 5 left over towards the frame due at 1259.
        const std::uint64_t need =
            std::clamp<std::uint64_t>(due > consumed_ ? due - consumed_ : 0, 1, input.size() - at);
        consumed_ += need;
        const BabyAnalysisFrame* frame = analyzer_.analyze(input.subspan(at, need));
        at += need;
        if (frame == nullptr) {
            continue;
        }
        // This has to come first: it fills output_f0_, spectrum_ and aperiodicity_, which
        // push_frame then takes. Rendering after each frame empties the queue as early as
        // possible, even for a long input.
        transform_frame(*frame);
        if (synthesizer_.push_frame(output_f0_, spectrum_, aperiodicity_)) {
            ++overflow_count_;
        }
        render_blocks(ring);
    }
}

// Turns one analysis frame into the pitch, envelope and aperiodicity to synthesize, and stores its
// level for the gate. It runs once per frame in stream order, since the latch, the smoothing and
// the release depend on the frame before.
void BabyChain::transform_frame(const BabyAnalysisFrame& frame) noexcept {
    ++frames_;
    if (frame.voiced) {
        ++voiced_frames_;
    }
    median_hz_ = frame.median_hz;
    // Read before it is overwritten: the onset flag and the release frame both need the change
    // from the previous frame.
    const bool was_voiced = previous_voiced_;
    previous_voiced_ = frame.voiced;

    // The intonation factor is latched for a whole voiced run.
    if (!frame.voiced || expression_latch_ < 0.0) {
        // Unvoiced frames refresh the latch, so a run uses the value from the frame just before
        // it. A median that becomes known mid-run, or a new expression in the classic style,
        // therefore causes no pitch jump until the next run.
        expression_latch_ = frame.median_known ? params_.expression : config_.neutral_expression;
        unity_contour_ = !frame.median_known;
    }

    double level_db = -200.0;
    double contour = 0.0;
    if (levers_) {
        if (!frame.spectrum.empty()) {
            // The 1e-20 floor puts a silent spectrum at -200 dB, the same level as a missing one.
            level_db = 10.0 * std::log10(dsp::sum_in_four_lanes(frame.spectrum) + 1e-20);
        }
        contour = levers_->warp_f0({.log_f0 = frame.log_f0,
                                    .median_hz = frame.median_hz,
                                    .expression = params_.expression,
                                    .level_db = level_db,
                                    .voiced = frame.voiced,
                                    .onset = frame.voiced && !was_voiced,
                                    .pitch_unstable = frame.pitch_unstable,
                                    .f0_trusted = frame.f0_trusted,
                                    .unity = unity_contour_});
    }

    bool release = false;
    if (frame.voiced) {
        const double log_pitch = std::log(params_.pitch);
        // x is the natural log of the output f0. In the classic style the distance from the
        // speaker's median is scaled and moved to the target pitch: with pitch 300, median 200, f0
        // 220 and expression 1 the result is 300 × 1.1 = 330 Hz.
        double x = levers_
                       ? log_pitch + contour
                       : log_pitch + expression_latch_ * (frame.log_f0 - std::log(frame.median_hz));
        // Soft limits: tanh knees two semitones wide inside the allowed band.
        const double hi = std::log(config_.max_pitch_ratio * params_.pitch) - kKnee;
        const double lo = std::log(config_.min_pitch_ratio * params_.pitch) + kKnee;
        // The tanh starts with slope 1, so the curve has no corner at the knee, and it can't pass
        // the limit. For pitch 300 and ratio 1.8 the limit is 540 Hz and the knee starts near 481
        // Hz; a contour asking for 600 Hz comes out near 537 Hz.
        if (x > hi) {
            x = hi + kKnee * std::tanh((x - hi) / kKnee);
        }
        if (x < lo) {
            x = lo - kKnee * std::tanh((lo - x) / kKnee);
        }
        output_f0_ = std::exp(x);
    } else if (was_voiced && output_f0_ > 0.0) {
        // Lasts one frame: output_f0_ is left as it was, and the next unvoiced frame finds
        // was_voiced false and sets it to 0.
        release = true;  // the run's last pitch, with the aperiodicity pulled toward noise
    } else {
        output_f0_ = 0.0;
    }

    const bool measured = frame.source_f0_hz > 0.0;
    if (measured) {
        smooth_aperiodicity(frame.aperiodicity, release);
    } else {
        std::ranges::fill(aperiodicity_, kNoise);
        // After a gap the next measured frame starts afresh instead of being mixed with values
        // from before it.
        previous_aperiodicity_valid_ = false;
    }

    // The envelope is a power spectrum, hence the division by 10 rather than 20: -6 dB multiplies
    // it by about 0.25.
    const double gain =
        !measured && frame.speech_like ? std::pow(10.0, config_.unvoiced_gain_db / 10.0) : 1.0;
    const std::span<const double> source = frame.spectrum;
    if (!levers_) {
        // A size above 1 moves every formant up by that factor.
        for (std::size_t j = 0; j < bins_; ++j) {
            if (source.empty()) {
                spectrum_[j] = 0.0;
                continue;
            }
            // Output bin j reads the source at j / size: with size 1.2, bin 120 takes source bin
            // 100. With a size below 1 the top bins would read past the end, so they repeat the
            // last source bin.
            const double s = static_cast<double>(j) / params_.size;
            const double floor_s = std::floor(s);
            const auto k = static_cast<std::size_t>(floor_s);
            if (k + 1 < source.size()) {
                const double frac = s - floor_s;
                spectrum_[j] = gain * (source[k] * (1.0 - frac) + source[k + 1] * frac);
            } else {
                spectrum_[j] = gain * source.back();
            }
        }
        // Breath shrinks the periodic share 1 - ap: with ap 0.2, breath 0.5 and a ramp of 1 the
        // result is 1 - 0.5 × 0.8 = 0.6. The smoothing history was saved before this step, so
        // breath doesn't build up from frame to frame.
        for (std::size_t j = 0; j < bins_; ++j) {
            aperiodicity_[j] =
                1.0 - (1.0 - breath_ramp_[j] * params_.breath) * (1.0 - aperiodicity_[j]);
        }
    } else {
        const BabyTuning& t = levers_->tuning();
        // Without a usable median the reference stands in, which makes the power term 1 and leaves
        // alpha as the clamped size.
        const double median = frame.median_hz > 0.0 && std::isfinite(frame.median_hz)
                                  ? frame.median_hz
                                  : t.median_ref_hz;
        const double alpha = std::clamp(params_.size * std::pow(t.median_ref_hz / median, t.size_k),
                                        t.alpha_min, t.alpha_max);
        // The order matters: the warp fills spectrum_, the shaping works on that result, and the
        // aperiodicity is shaped from the finished spectrum.
        levers_->warp_spectrum(alpha, source, gain, spectrum_);
        levers_->shape_spectrum(output_f0_, level_db, spectrum_);
        levers_->shape_aperiodicity(measured && output_f0_ > 0.0, params_.breath, spectrum_,
                                    aperiodicity_);
        // The cutoff is held to half the output f0, 200 Hz for 400 Hz, so that the fundamental
        // stays above it. Frames without a pitch leave the target where it was.
        if (output_f0_ > 0.0 && t.growl_ratio > 0.0) {
            levers_->set_highpass_target(
                std::clamp(std::min(median * t.growl_ratio, output_f0_ / 2.0), 40.0, 1000.0));
        }
    }

    // One entry per frame, at the frame's number modulo kLevelFrames; render_blocks finds it again
    // from the output sample's position.
    level_ring_[level_count_ % kLevelFrames] = std::max(frame.low_snr_db, frame.full_snr_db);
    ++level_count_;
}

void BabyChain::smooth_aperiodicity(std::span<const double> measured, bool release) noexcept {
    // The measured values, noise beyond them.
    const std::size_t n = std::min<std::size_t>(bins_, measured.size());
    std::copy_n(measured.begin(), n, aperiodicity_.begin());
    std::fill(aperiodicity_.begin() + static_cast<std::ptrdiff_t>(n), aperiodicity_.end(), kNoise);
    // Mixed with the previous frame's and kept for the next frame in one pass.
    const double w = config_.aperiodicity_smoothing;
    // The stored values are the mixed ones, so older frames fade geometrically: at w = 0.5 a frame
    // counts half, then a quarter, and so on.
    if (w > 0.0 && previous_aperiodicity_valid_) {
        for (std::size_t k = 0; k < bins_; ++k) {
            const double ap = aperiodicity_[k] * (1.0 - w) + previous_aperiodicity_[k] * w;
            aperiodicity_[k] = ap;
            previous_aperiodicity_[k] = ap;
        }
    } else {
        std::ranges::copy(aperiodicity_, previous_aperiodicity_.begin());
    }
    previous_aperiodicity_valid_ = true;
    // Applied after the history is saved, so the pull toward noise stays in this frame: 0.3
    // becomes 0.65.
    if (release) {
        for (double& ap : aperiodicity_) {
            ap = 1.0 - (1.0 - ap) * 0.5;
        }
    }
}

void BabyChain::output_highpass(std::span<double> block) noexcept {
    static_assert(std::tuple_size_v<decltype(output_highpass_)> == 2);
    const auto run = [](AnalysisBiquad& section, double x) {
        x = section.run(x);
        // In silence the state decays towards denormal numbers, which can be very slow to compute
        // with; tiny values are cut to zero before that.
        if (std::fabs(section.s1) < 1e-30) {
            section.s1 = 0.0;
        }
        if (std::fabs(section.s2) < 1e-30) {
            section.s2 = 0.0;
        }
        return x;
    };
    // The sections as local copies, so that their state can stay in registers.
    AnalysisBiquad first = output_highpass_[0];
    AnalysisBiquad second = output_highpass_[1];
    for (double& x : block) {
        x = run(second, run(first, x));
    }
    // Without this write-back the filter memory would be lost and each block would start with a
    // discontinuity.
    output_highpass_ = {first, second};
}

void BabyChain::render_blocks(BabyOutputRing& ring) noexcept {
    const bool tracking_highpass = levers_ && levers_->tuning().growl_ratio > 0.0;
    // The gate's target gain changes only with the level, once per frame of samples.
    double target_level = std::numeric_limits<double>::quiet_NaN();
    double target = 1.0;
    // Takes every block the synthesizer can render now, which may be none.
    while (synthesizer_.render(render_buffer_)) {
        const std::size_t block = render_buffer_.size();
        if (tracking_highpass) {
            levers_->advance_highpass(block);
        }
        // Filters and trim over the block, then the gate sample by sample.
        if (config_.output_highpass_hz > 0.0) {
            output_highpass(render_buffer_);
        }
        if (levers_) {
            if (tracking_highpass) {
                levers_->highpass(render_buffer_);
            }
            for (double& sample : render_buffer_) {
                sample *= levers_->trim_gain();
            }
        }
        // The frame of each sample, counted on from the block's first.
        std::uint64_t p = rendered_ / hop_;
        std::uint64_t into_frame = rendered_ % hop_;
        for (std::size_t j = 0; j < block; ++j) {
            // The first test also keeps the unsigned subtraction in the second from wrapping.
            const double level = p < level_count_ && level_count_ - p <= kLevelFrames
                                     ? level_ring_[p % kLevelFrames]
                                     : kOpenGateDb;
            // The initial NaN differs from every level, so the first sample always computes a
            // target. With the default ratio of 3, a level 4 dB below the threshold gives -12 dB,
            // a gain of about 0.25; from 10 dB below, the 30 dB range caps it.
            if (level != target_level) {
                target_level = level;
                const double target_db =
                    level >= gate_threshold_db_
                        ? 0.0
                        : std::max((level - gate_threshold_db_) * config_.gate_ratio,
                                   -config_.gate_range_db);
                target = std::pow(10.0, target_db / 20.0);
            }
            // The attack time applies while the gate opens, the slower default release while it
            // closes.
            const double c = target > gate_gain_ ? gate_attack_ : gate_release_;
            gate_gain_ = (1.0 - c) * target + c * gate_gain_;
            output_block_[j] = static_cast<float>(gate_gain_ * render_buffer_[j]);
            if (++into_frame == hop_) {
                into_frame = 0;
                ++p;
            }
        }
        rendered_ += block;
        ring.push(output_block_);
    }
    // A full queue that still renders nothing has stalled: start the synthesizer over.
    if (synthesizer_.queue_full()) {
        ++overflow_count_;
        synthesizer_.reset();
    }
}

}  // namespace qm::effects::baby
