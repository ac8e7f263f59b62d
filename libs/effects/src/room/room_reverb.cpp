// Early reflections from a tapped delay line, a pre-delayed eight-line feedback delay network
// for the late reverb, and an equal-power dry/wet crossfade.
#include "room_reverb.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

#include <quillmarsh/dsp/equal_power.hpp>
#include <quillmarsh/dsp/numeric.hpp>
#include <quillmarsh/dsp/time_units.hpp>

namespace qm::effects {
namespace {

// Length of the early delay line and the upper limit for each tap; it has to cover the longest
// reflection of any preset.
constexpr float kEarlyWindowMs = 400.0f;

std::uint64_t duration_samples(float ms, float rate) noexcept {
    return std::isfinite(ms) ? dsp::ms_to_samples<std::uint64_t>(ms, rate) : 0;
}

float decibels_to_gain(float db) noexcept {
    return std::isfinite(db) ? std::pow(10.0f, db / 20.0f) : 0.0f;
}

}  // namespace

// The smoothing coefficient is exp(-2 pi f / rate): the cave's 4000 Hz at 48000 Hz gives about
// 0.59. A higher corner gives a smaller coefficient and brighter reflections; 0 means no
// smoothing.
RoomReverb::RoomReverb(RoomSpace space, float rate)
    : predelay_ring_(duration_samples(room_preset(space).predelay_ms, rate)),
      predelay_(duration_samples(room_preset(space).predelay_ms, rate)),
      early_ring_(duration_samples(kEarlyWindowMs, rate)),
      early_coef_(rate > 0.0f ? std::exp(-2.0f * std::numbers::pi_v<float> *
                                         room_preset(space).early_damping_hz / rate)
                              : 0.0f),
      wet_gain_(decibels_to_gain(room_preset(space).wet_gain_db)),
      limiter_(rate) {
    const RoomPreset& preset = room_preset(space);
    const std::uint64_t longest = duration_samples(kEarlyWindowMs, rate);
    tap_count_ = std::min(preset.reflection_count, taps_.size());
    for (std::size_t i = 0; i < tap_count_; ++i) {
        const EarlyReflection& reflection = preset.reflections[i];
        const std::uint64_t delay = duration_samples(reflection.delay_ms, rate);
        // Keeps each delay between one sample and the ring's length. The bathroom's 7.5 ms at
        // 48000 Hz becomes 360 samples.
        taps_[i] = {.delay = std::min(std::max<std::uint64_t>(delay, 1), longest),
                    .gain = decibels_to_gain(reflection.level_db)};
    }
    fdn_ = std::make_unique<dsp::FdnReverb>(rate, preset.reverb_size);
    fdn_->set_decay(preset.reverb_size, preset.low_decay_s, preset.high_decay_s);
    // Only the stadium owns a PA chain; for the other spaces the null pointer makes process and
    // reset skip it.
    if (space == RoomSpace::Stadium) {
        pa_ = std::make_unique<StadiumChain>(rate);
    }
}

float RoomReverb::process(float x, float mix) noexcept {
    // The PA colours the signal before it splits, so the stadium's dry share carries it too.
    const float dry = pa_ ? pa_->process(dsp::finite_or_zero(x)) : dsp::finite_or_zero(x);
    // Checked again after the PA, because a value that is not finite would keep circulating in the
    // feedback network and the early smoothing state.
    const float w = dsp::finite_or_zero(dry);

    early_ring_.push(w);
    float early = 0.0f;
    for (std::size_t i = 0; i < tap_count_; ++i) {
        early += taps_[i].gain * early_ring_.at(taps_[i].delay);
    }
    // One-pole low-pass over the summed taps, so all reflections share one filter and one state.
    early_state_ = dsp::flush_tiny(early + (early_state_ - early) * early_coef_);

    predelay_ring_.push(w);
    const float late = fdn_->process(predelay_ring_.at(predelay_));

    const auto [dry_gain, wet_gain] = dsp::equal_power_gains(mix);
    // The preset's wet gain scales only the late reverb; the reflections already carry their own
    // levels.
    const float y = wet_gain * (late * wet_gain_ + early_state_) + dry_gain * dry;
    return limiter_.process(dsp::finite_or_zero(y));
}

// Clears the signal memory but keeps taps, coefficients and decay settings, so the room can go on
// without being rebuilt.
void RoomReverb::reset() noexcept {
    if (pa_) {
        pa_->reset();
    }
    predelay_ring_.clear();
    early_ring_.clear();
    early_state_ = 0.0f;
    fdn_->reset();
    limiter_.reset();
}

}  // namespace qm::effects
