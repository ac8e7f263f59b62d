// Acoustic feedback howls: a seeded event scheduler driven by a phrase detector and a peak
// loudness tracker, and a synthesised howl (sine with vibrato and smoothed-noise jitter plus a
// band-passed noise partial).
#include "radio/feedback_howl.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

#include <quillmarsh/base/numeric.hpp>
#include <quillmarsh/dsp/numeric.hpp>

#include "effect_setup.hpp"

namespace qm::effects {
namespace {

using dsp::BiquadKind;

// Decides when a howl sounds and synthesises it. Each sample feeds the phrase detector and a
// loudness envelope; on control positions the envelope becomes a loud or quiet state, whose
// changes trigger schedule(). A scheduled howl waits in pending_, moves to active_ at its start
// position and is played by howl_sample() until it runs out or has decayed. At most one howl is
// pending or active at a time, and triggering does not depend on the feedback amount.
constexpr double kTwoPi = 2.0 * std::numbers::pi;
constexpr std::uint32_t kSchedulerSeed = 0x7a110007;
constexpr std::uint32_t kHowlSeed = 0xfeed0008;
constexpr float kToneHz = 1500.0f;
constexpr float kEndLevel = 0.0056234132f;    // -45 dB
constexpr float kEarlyLevel = 0.0079432823f;  // -42 dB
constexpr float kNoiseMix = 0.19952623f;      // -14 dB
constexpr float kEndAttack = 0.8f;

float samples_f(double rate, double ms) noexcept {
    return static_cast<float>(round_to<std::uint32_t>(rate * ms / 1000.0));
}

// Converts a time to control steps of 16 samples, rounding down but never to 0: 100 ms at 48 kHz
// is 4800 / 16 = 300 steps.
std::uint32_t control_steps(double rate, double ms) noexcept {
    return std::max<std::uint32_t>(1, round_to<std::uint32_t>(rate * ms / 1000.0) / 16);
}

}  // namespace

// Fixes the rate-dependent values. The envelope rises in 1 ms and falls in 10 ms; the held peak
// drops 96 / rate dB per control step, about 6 dB a second. jitter_scale_ undoes the level lost in
// the one-pole smoothing, with sqrt(3) as the inverse RMS of uniform noise in -1..1. In
// noise_scale_, 196.34955 is pi / 2 * 1500 / 12, the noise bandwidth of the band-pass at 1500 Hz
// and Q 12, compared with half the sample rate.
FeedbackHowl::FeedbackHowl(float sample_rate)
    : rate_(sample_rate),
      loud_hp_(sample_rate, {.kind = BiquadKind::HighPass, .freq_hz = 300.0f}),
      loud_lp_(sample_rate, {.kind = BiquadKind::LowPass, .freq_hz = 3500.0f}),
      attack_coef_(static_cast<float>(std::exp(-1.0 / (0.001 * sample_rate)))),
      release_coef_(static_cast<float>(std::exp(-1.0 / (0.01 * sample_rate)))),
      peak_fall_db_(96.0f / sample_rate),
      phrases_(sample_rate),
      scheduler_(kSchedulerSeed),
      early_offset_min_(samples_f(rate_, 10.0)),
      early_offset_max_(samples_f(rate_, 50.0)),
      early_length_min_(samples_f(rate_, 200.0)),
      early_length_max_(samples_f(rate_, 700.0)),
      end_length_min_(samples_f(rate_, 400.0)),
      end_length_max_(samples_f(rate_, 700.0)),
      due_delay_min_(samples_f(rate_, 1500.0)),
      due_delay_max_(samples_f(rate_, 4500.0)),
      fade_out_samples_(std::max<std::uint32_t>(1, round_to<std::uint32_t>(0.06 * rate_))),
      quiet_hold_steps_(control_steps(rate_, 100.0)),
      min_loud_steps_(control_steps(rate_, 80.0)),
      long_talk_limit_steps_(control_steps(rate_, 2000.0)),
      duck_decay_(std::pow(10.0f, (-60.0f / static_cast<float>(std::max<std::uint32_t>(
                                                1, round_to<std::uint32_t>(0.3 * rate_)))) /
                                      20.0f)),
      howl_noise_(kHowlSeed),
      band_(sample_rate, {.kind = BiquadKind::BandPass, .freq_hz = kToneHz, .q = 12.0f}),
      jitter_coef_(static_cast<float>(std::exp(-kTwoPi * 12.0 / sample_rate))),
      jitter_scale_(std::sqrt(3.0f) * std::sqrt((1.0f + jitter_coef_) / (1.0f - jitter_coef_))),
      noise_scale_(std::sqrt(3.0f) / std::sqrt(196.34955f / (sample_rate / 2.0f))) {}

float FeedbackHowl::draw() noexcept {
    return static_cast<float>(scheduler_.next_u32() >> 8) * 0x1p-24f;
}

void FeedbackHowl::schedule(std::uint64_t position, float feedback, bool at_end,
                            bool ducks) noexcept {
    float d[9];
    // All nine numbers are drawn up front, whichever kind of howl follows and even if none does.
    // Feedback settings therefore cannot shift later due times or coins.
    for (float& v : d) {
        v = draw();
    }
    const float length_f = at_end
                               ? end_length_min_ + d[0] * (end_length_max_ - end_length_min_)
                               : early_length_min_ + d[0] * (early_length_max_ - early_length_min_);
    const auto length = saturating_cast<std::uint32_t>(length_f);
    const std::uint64_t offset =
        at_end ? 0
               : saturating_cast<std::uint64_t>(early_offset_min_ +
                                                d[2] * (early_offset_max_ - early_offset_min_));
    // An early howl rises for 20 to 60 ms, stored as a share of its length: 40 ms of 450 ms is
    // about 0.09.
    const float attack = at_end ? kEndAttack
                                : static_cast<float>(rate_ * (d[1] * 40.0f + 20.0f) / 1000.0 /
                                                     static_cast<double>(length_f));
    const float level = at_end ? kEndLevel : kEarlyLevel;

    // Squaring the draw favours short waits: d[7] = 0.5 gives 1500 + 3000 * 0.25 = 2250 ms, not
    // the middle value of 3000.
    due_ = position + offset +
           saturating_cast<std::uint64_t>(due_delay_min_ +
                                          (due_delay_max_ - due_delay_min_) * d[7] * d[7]);
    coin_ = d[8] >= 0.5f;
    long_talk_steps_ = 0;

    if (feedback > 0.0f && !pending_ && !active_) {
        // One draw sets both vibrato values, so a faster one is shallower: 4.5 Hz at a depth of
        // 0.006 up to 7.5 Hz at 0.002. The square root makes a feedback of 0.25 half as loud as 1.
        pending_ = HowlSpec{.start = position + offset,
                            .vibrato_hz = 4.5 + 3.0 * d[5],
                            .vibrato_depth = 0.002 + 0.004 * (1.0 - d[5]),
                            .length_samples = length,
                            .tone_hz = kToneHz * (1.0f + 0.04f * (2.0f * d[4] - 1.0f)),
                            .rise = 0.02f + 0.04f * d[6],
                            .attack_fraction = attack,
                            .level = level * std::sqrt(feedback),
                            .at_end = at_end,
                            .ducks = ducks};
    }
}

void FeedbackHowl::control_step(std::uint64_t position, float feedback) noexcept {
    const float level_db = 20.0f * std::log10(std::max(envelope_, 1e-6f));
    peak_db_ = std::max(peak_db_ - peak_fall_db_, level_db);
    const float above_floor = phrases_.floor_db() + 12.0f;
    // The phrase detector's floor may be NaN; the threshold then rests on the peak alone.
    const float loose =
        std::isnan(above_floor) ? peak_db_ - 24.0f : std::max(peak_db_ - 24.0f, above_floor);
    // Example: with a peak of -10 dB and a floor of -50 dB, loose is max(-34, -38) = -34 dB and
    // stands. With a floor of -25 dB it would be -13 dB, and is pulled down to -22 so that the
    // speaker can still count as loud.
    const float threshold = std::max(std::min(loose, peak_db_ - 12.0f), -60.0f);
    const bool due = due_ && *due_ <= position;

    if (!loud_) {
        // Turning loud takes 3 dB more than staying loud, which stops flicker around the
        // threshold.
        if (level_db > threshold + 3.0f) {
            loud_ = true;
            quiet_steps_ = loud_steps_ = long_talk_steps_ = 0;
            if (active_ && active_->ducks) {
                decay_factor_ = duck_decay_;
            }
            if (due && !coin_) {
                schedule(position, feedback, false, false);
            }
        }
        return;
    }
    ++loud_steps_;
    if (level_db >= threshold) {
        quiet_steps_ = 0;
        // Steps count only once a howl is due. A dip too short to end the loud state adds nothing
        // but does not restart the count.
        if (due && ++long_talk_steps_ >= long_talk_limit_steps_) {
            schedule(position, feedback, false, true);
        }
        return;
    }
    // The quiet steps must be consecutive, since a single step back at the threshold clears the
    // count.
    if (++quiet_steps_ >= quiet_hold_steps_) {
        loud_ = false;
        if (due && coin_ && loud_steps_ >= min_loud_steps_) {
            schedule(position, feedback, true, false);
        }
    }
}

// Needs pending_ set. It cannot cut off a playing howl, because schedule() queues one only while
// none is active.
void FeedbackHowl::activate() noexcept {
    active_ = pending_;
    pending_.reset();
    played_ = 0;
    phase_ = 0.0;
    band_.q.snap();
    band_.gain_db.snap();
    band_.resonance_db.snap();
    // Starts the band at the new tone, without a glide from the previous howl's pitch.
    band_.freq_hz = dsp::LinearRamp::at_rest(active_->tone_hz);
    band_.reset();
    decay_ = 1.0f;
    decay_factor_ = (loud_ && active_->ducks) ? duck_decay_ : 1.0f;
}

// Needs an active howl of nonzero length, as the length is a divisor; process() checks both first.
float FeedbackHowl::howl_sample(std::uint64_t position) noexcept {
    const HowlSpec& howl = *active_;
    const std::uint32_t i = played_;
    const std::uint32_t length = howl.length_samples;
    const float r = static_cast<float>(i) / static_cast<float>(length);
    float envelope = 1.0f;
    if (r < howl.attack_fraction) {
        // The rise is linear in decibels: halfway through the attack the gain is -12 dB, about
        // 0.25.
        envelope = std::pow(10.0f, (1.0f - r / howl.attack_fraction) * -24.0f / 20.0f);
    } else if (static_cast<std::uint64_t>(i) + fade_out_samples_ > length) {
        const float s =
            std::sin(static_cast<float>(length - i) / static_cast<float>(fade_out_samples_) *
                     std::numbers::pi_v<float> / 2.0f);
        // The squared sine falls smoothly from 1 towards 0 and passes 0.5 in the middle of the
        // fade.
        envelope = s * s;
    }
    const double vibrato = std::sin(kTwoPi * howl.vibrato_hz * i / rate_);
    decay_ *= decay_factor_;

    const auto freq_hz = static_cast<float>(howl.tone_hz * (howl.rise * r + 1.0f) *
                                            (howl.vibrato_depth * vibrato + 1.0));
    if (is_control_position(position)) {
        band_.freq_hz.glide_to(freq_hz, 16);
        band_.dirty = true;
    }
    const float w1 = howl_noise_.next_sample();
    const float w2 = howl_noise_.next_sample();
    const float w3 = howl_noise_.next_sample();
    jitter1_ = dsp::flush_tiny(jitter_coef_ * (jitter1_ - w1) + w1);
    jitter2_ = dsp::flush_tiny(jitter_coef_ * (jitter2_ - w2) + w2);

    const auto tone = static_cast<float>(std::sin(kTwoPi * phase_));
    // The smoothed noise moves the pitch by about 0.4% RMS; jitter2_ moves the level by about 1.5
    // dB RMS in the same way.
    phase_ += freq_hz * (1.0 + jitter_scale_ * 0.004 * jitter1_) / rate_;
    phase_ -= std::floor(phase_);
    const float noise = band_.process(position, w3) * noise_scale_;
    const float wobble = std::pow(10.0f, jitter_scale_ * 1.5f * jitter2_ / 20.0f);
    const float raw = (noise * kNoiseMix + tone) * wobble / (1.0f + kNoiseMix);

    // Copied because howl refers into active_, which may be cleared before the return.
    const float level = howl.level;
    ++played_;
    // A howl that has decayed by 60 dB ends early, which frees the slot for the next one.
    if (played_ >= length || decay_ < 0.001f) {
        active_.reset();
        decay_factor_ = 1.0f;
    }
    return level * decay_ * envelope * raw;
}

float FeedbackHowl::process(std::uint64_t position, float x, float feedback) noexcept {
    // The detector stands first in the condition so that it hears each sample even when due_ is
    // set. Since only reset() empties due_, this branch sets the first due time and later ones
    // come from schedule().
    if (phrases_.process(position, x).opened && !due_) {
        const float u1 = draw();
        const float u2 = draw();
        due_ = position + saturating_cast<std::uint64_t>(
                              due_delay_min_ + (due_delay_max_ - due_delay_min_) * u1 * u1);
        coin_ = u2 >= 0.5f;
        long_talk_steps_ = 0;
    }
    const float y = loud_lp_.process(position, loud_hp_.process(position, x));
    // A non-finite sample counts as silence; otherwise a NaN would stay in the envelope.
    const float a = std::isfinite(y) ? std::fabs(y) : 0.0f;
    const float c = a > envelope_ ? attack_coef_ : release_coef_;
    envelope_ = (1.0f - c) * a + c * envelope_;

    if (is_control_position(position)) {
        control_step(position, feedback);
    }
    // Checked after the control step, so an end howl, which has no offset, begins on the very
    // sample that triggered it.
    if (pending_ && pending_->start <= position) {
        activate();
    }
    if (!active_) {
        return 0.0f;
    }
    if (active_->length_samples == 0) {  // nothing to play at an absurdly low rate
        active_.reset();
        return 0.0f;
    }
    return howl_sample(position);
}

void FeedbackHowl::reset() noexcept {
    phrases_.reset();
    loud_hp_.reset();
    loud_lp_.reset();
    envelope_ = 0.0f;
    peak_db_ = -120.0f;
    loud_ = false;
    coin_ = true;
    quiet_steps_ = loud_steps_ = long_talk_steps_ = 0;
    played_ = 0;
    due_.reset();
    pending_.reset();
    active_.reset();
    scheduler_.reset();
    howl_noise_.reset();
    jitter1_ = jitter2_ = 0.0f;
    phase_ = 0.0;
    band_.reset();
    decay_ = 1.0f;
    decay_factor_ = 1.0f;
}

}  // namespace qm::effects
