// Feed-forward automatic gain control: one-pole power envelope, a static compression curve in
// decibels and one-pole gain smoothing, with a gate that holds the gain in pauses.
#include "radio/leveller.hpp"

#include <algorithm>
#include <cmath>

#include <quillmarsh/dsp/numeric.hpp>

namespace qm::effects {
namespace {

constexpr float kWeightFloor = 1e-4f;

// The share of the distance a one-pole with time constant `ms` covers per sample.
float one_pole_step(float ms, float rate) noexcept {
    return static_cast<float>(1.0 - std::exp(-1000.0 / (static_cast<double>(ms) * rate)));
}

constexpr float kLn10Over20 = 0.11512925f;
constexpr float kTenOverLn10 = 4.3429448f;

float db_to_gain(float db) noexcept {
    return std::exp(db * kLn10Over20);
}

}  // namespace

Leveller::Leveller(float sample_rate, const LevellerSettings& settings) noexcept
    : settings_(settings),
      envelope_coef_(one_pole_step(settings.envelope_ms, dsp::rate_or_default(sample_rate))),
      gain_coef_(one_pole_step(settings.gain_ms, dsp::rate_or_default(sample_rate))),
      override_coef_(one_pole_step(settings.override_ms, dsp::rate_or_default(sample_rate))) {}

float Leveller::process(float x) noexcept {
    envelope_ = dsp::flush_tiny(envelope_ + envelope_coef_ * (x * x - envelope_));
    const float level_db = kTenOverLn10 * std::log(std::max(envelope_, 1e-12f));
    if (level_db > settings_.gate_db) {
        const float wanted =
            std::clamp((1.0f - 1.0f / settings_.ratio) * (settings_.threshold_db - level_db),
                       settings_.min_gain_db, settings_.max_gain_db);
        gain_db_ += gain_coef_ * (wanted - gain_db_);
    }
    weight_ -= override_coef_ * weight_;
    float db = gain_db_;
    if (weight_ < kWeightFloor) {
        weight_ = 0.0f;
    } else {
        db = gain_db_ + weight_ * (target_db_ - gain_db_);
    }
    return x * db_to_gain(db);
}

float Leveller::process_overridden(float x, float target_db) noexcept {
    target_db_ = target_db;
    weight_ += override_coef_ * (1.0f - weight_);
    if (weight_ < kWeightFloor) {
        weight_ = 0.0f;
    }
    return x * db_to_gain(gain_db_ + weight_ * (target_db_ - gain_db_));
}

void Leveller::reset() noexcept {
    envelope_ = 0.0f;
    gain_db_ = 0.0f;
    weight_ = 0.0f;
    target_db_ = 0.0f;
}

}  // namespace qm::effects
