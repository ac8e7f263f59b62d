#pragma once

#include <cmath>

#include <quillmarsh/dsp/numeric.hpp>

namespace qm::dsp {

// The one-pole coefficient of a smoother with time constant `seconds`: e^(-1 / (seconds x rate)),
// 0 (no smoothing) when seconds x rate is not positive.
inline float one_pole_coefficient(double seconds, double rate) noexcept {
    const double samples = seconds * rate;
    return samples > 0.0 ? static_cast<float>(std::exp(-1.0 / samples)) : 0.0f;
}

// A level follower with separate rise and fall coefficients. In power mode it follows the
// squared signal and reports the square root (an RMS level); otherwise it follows |x|.
struct EnvelopeFollower {
    float rise = 0.0f;
    float fall = 0.0f;
    float env = 0.0f;
    bool rms_mode = false;

    // Follows one sample and returns the level. A sample that is not finite counts as silence.
    float process(float x) noexcept {
        float d = rms_mode ? x * x : std::fabs(x);
        if (!std::isfinite(d)) {
            d = 0.0f;
        }
        const float c = d > env ? rise : fall;
        env = flush_tiny((1.0f - c) * d + c * env);
        return level();
    }

    float level() const noexcept { return rms_mode ? std::sqrt(env) : env; }
};

}  // namespace qm::dsp
