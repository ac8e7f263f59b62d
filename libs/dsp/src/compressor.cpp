/*
 * Compresses a signal with look-ahead. The constructor solves the static curve once; process then
 * reads a target gain from the undelayed input, follows it with a fast detector, and smooths the
 * result in an arcsine-warped domain before applying it to the delayed input. The smoothing target
 * and coefficient change at control points, while the detector and the gain itself move on each
 * sample.
 */
#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <numbers>

#include <quillmarsh/base/numeric.hpp>
#include <quillmarsh/dsp/biquad.hpp>
#include <quillmarsh/dsp/compressor.hpp>
#include <quillmarsh/dsp/numeric.hpp>

namespace qm::dsp {

namespace {

// The rate a compressor is built for: `rate` if finite and positive, otherwise 1 Hz.
float usable_rate(float rate) noexcept {
    return (std::isfinite(rate) && rate > 0.0f) ? rate : 1.0f;
}

constexpr float kInfinity = std::numeric_limits<float>::infinity();
constexpr float kHalfPi = std::numbers::pi_v<float> / 2.0f;
// The single-precision 1 + 2^-24 and 0.6, widened.
constexpr double kAboveFullScale = 1.0000000596046448;
constexpr double kMakeupShare = 0.6000000238418579;

// NaN takes the fallback, while an infinity is clamped to the nearer limit.
float sanitise(float value, float fallback, float lo, float hi) noexcept {
    return std::clamp(std::isnan(value) ? fallback : value, lo, hi);
}

// The knee: slope 1 at the threshold t, bending down with curvature k.
template <class T>
T knee(T a, T t, T k) noexcept {
    // The derivative is exp(-k (a - t)), so for positive k the output levels off at t + 1/k
    // however large a gets. k must not be zero.
    return (T(1) - std::exp(-k * (a - t))) / k + t;
}

}  // namespace

CompressorSettings CompressorSettings::sanitised() const noexcept {
    const CompressorSettings defaults;
    return {sanitise(threshold_db, defaults.threshold_db, -100.0f, 0.0f),
            sanitise(knee_db, defaults.knee_db, 0.0f, 40.0f),
            sanitise(ratio, defaults.ratio, 1.0f, 20.0f),
            sanitise(attack_s, defaults.attack_s, 0.0f, 1.0f),
            sanitise(release_s, defaults.release_s, 0.0f, 1.0f)};
}

// Finds the curvature k that joins the knee to the straight ratio line without a change of slope,
// then derives the make-up gain. The slope at the knee's end is measured in dB between k_end and a
// point 0.1 % above it.
KneeCurve solve_knee_constant(float threshold_db, float knee_db, float ratio) noexcept {
    const double t = std::pow(10.0, threshold_db / 20.0);
    const double end_db = std::max(static_cast<double>(knee_db), 0.0) + threshold_db;
    const double k_end = std::pow(10.0, end_db / 20.0);
    const double k_probe = 1.001 * k_end;
    const double slope = 1.0 / std::max(static_cast<double>(ratio), 1.0);

    // Geometric bisection of the curvature: the knee's dB slope at its end must match 1/ratio.
    double lo = 0.1;
    double hi = 10000.0;
    double k = 5.0;
    for (int step = 0; step < 15; ++step) {
        if (step > 0) {
            k = std::sqrt(lo * hi);
        }
        const double s =
            (20.0 * std::log10(knee(k_probe, t, k)) - 20.0 * std::log10(knee(k_end, t, k))) /
            (20.0 * std::log10(k_probe) - 20.0 * std::log10(k_end));
        // A larger k bends the knee more and lowers s, so a slope that is too flat makes k the new
        // upper bound. If the first guess of 5 is too large, the next trial is sqrt(0.1 · 5) ≈
        // 0.71.
        if (slope > s) {
            hi = k;
        } else {
            lo = k;
        }
    }
    k = std::sqrt(lo * hi);
    const double end_out_db = 20.0 * std::log10(knee(k_end, t, k));

    // The gain at full scale, of which 60 % (in dB) is made up.
    double full_scale_gain = 1.0;
    // Full scale can lie below the threshold, inside the knee or on the ratio line beyond it; each
    // case needs its own part of the curve.
    if (t > kAboveFullScale) {
        full_scale_gain = 1.0;
    } else if (k_end > kAboveFullScale) {
        full_scale_gain = static_cast<float>(knee(1.0, t, k));
    } else {
        full_scale_gain = std::pow(10.0, ((0.0 - end_db) * slope + end_out_db) / 20.0);
    }
    const double makeup = std::pow(1.0 / full_scale_gain, kMakeupShare);

    return {static_cast<float>(t),      static_cast<float>(k),          static_cast<float>(k_end),
            static_cast<float>(end_db), static_cast<float>(end_out_db), static_cast<float>(slope),
            static_cast<float>(makeup)};
}

// ring_ is sized from lookahead_ and curve_ is solved from settings_, so the class must declare
// lookahead_ and settings_ before them. At 48 kHz the look-ahead is about 288 samples.
Compressor::Compressor(float sample_rate, CompressorSettings settings)
    : lookahead_(saturating_cast<std::uint64_t>(0.006f * usable_rate(sample_rate))),
      ring_(lookahead_),
      settings_(settings.sanitised()),
      curve_(solve_knee_constant(settings_.threshold_db, settings_.knee_db, settings_.ratio)),
      sample_rate_(usable_rate(sample_rate)),
      overshoot_db_(-kInfinity) {
    attack_samples_ = std::max(settings_.attack_s, 0.001f) * sample_rate_;
    const float release_samples = sample_rate_ * settings_.release_s;
    // A per-sample factor that raises the warped gain by 10 dB over release_s. A release of zero
    // uses the largest float, and the cap at 1 in process then reopens the gain in one step.
    release_step_ = release_samples > 0.0f
                        ? static_cast<float>(std::pow(10.0, (10.0 / release_samples) / 20.0))
                        : std::numeric_limits<float>::max();
    detector_span_ = 0.0025f * sample_rate_;
}

float Compressor::static_gain(float a) const noexcept {
    // The level floor of 1e-4 is -80 dB, so with a threshold of -100 dB, inputs between the two
    // still pass at unity.
    if (a <= 1e-4f || a < curve_.thr_lin) {
        return 1.0f;
    }
    if (a < curve_.knee_end_lin) {
        return knee(a, curve_.thr_lin, curve_.knee_k) / a;
    }
    const float out_db =
        (amplitude_db(a) - curve_.knee_end_db) * curve_.slope + curve_.knee_end_out_db;
    return out_db == -kInfinity ? 0.0f : std::pow(10.0f, out_db / 20.0f) / a;
}

float Compressor::process(std::uint64_t position, float x_in) noexcept {
    if (is_control_point(position)) {
        // Inverse of the sine applied at the end: a gain of 0.5 becomes 1/3. The floor keeps the
        // division by t below away from zero.
        const float t = std::max(std::asin(detector_gain_) / kHalfPi, 1.1754944e-38f);
        if (t > warped_gain_) {
            overshoot_db_ = -kInfinity;
            coef_ = release_step_;
        } else {
            const float diff = amplitude_db(warped_gain_ / t);
            overshoot_db_ = std::max(overshoot_db_, std::isfinite(diff) ? diff : 1.0f);
            // The larger the overshoot since the fall began, the faster the approach.
            coef_ = 1.0f - std::pow(0.25f / std::max(overshoot_db_, 0.5f), 1.0f / attack_samples_);
        }
        warped_target_ = t;
    }

    const float x = std::isfinite(x_in) ? x_in : 0.0f;
    ring_.push(x);
    const float delayed = ring_.at(lookahead_);

    // Detector on the undelayed input: falls at once, recovers faster from deeper reduction.
    const float h = detector_gain_;
    const float g = static_gain(std::fabs(x));
    float next = g;
    if (g > h) {
        // A target 2 dB or less below unity recovers at the base rate.
        const float m =
            std::pow(10.0f, (std::max(-amplitude_db(g), 2.0f) / detector_span_) / 20.0f) - 1.0f;
        // A falling target is taken at once; a rising one is approached by the fraction m. At 48
        // kHz the span is 120 samples, so the base rate of 2 dB gives m ≈ 0.0019 per sample.
        next = h + (g - h) * m;
    }
    next = std::min(next, 1.0f);
    detector_gain_ = std::isfinite(next) ? next : 1.0f;

    // The coefficient also selects the mode: below 1 it interpolates towards the target, otherwise
    // it multiplies the gain up to at most 1.
    float u = coef_ < 1.0f ? warped_gain_ + coef_ * (warped_target_ - warped_gain_)
                           : std::min(warped_gain_ * coef_, 1.0f);
    if (!std::isfinite(u)) {
        u = 1.0f;
    }
    warped_gain_ = u;

    const float v = std::sin(u * kHalfPi);
    reduction_db_ = std::min(amplitude_db(v), 0.0f);
    return delayed * curve_.makeup * v;
}

// A coefficient of 1 with a warped gain of 1 holds unity until the next control point picks a new
// one. Settings, curve and time constants are kept.
void Compressor::reset() noexcept {
    ring_.clear();
    detector_gain_ = 1.0f;
    warped_gain_ = 1.0f;
    coef_ = 1.0f;
    warped_target_ = 1.0f;
    overshoot_db_ = -kInfinity;
    reduction_db_ = 0.0f;
}

}  // namespace qm::dsp
