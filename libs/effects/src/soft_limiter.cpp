// Peak limiter with a tanh soft knee between the threshold and the ceiling.
#include "soft_limiter.hpp"

#include <cmath>

#include <quillmarsh/dsp/envelope_follower.hpp>

namespace qm::effects {

SoftLimiter::SoftLimiter(float sample_rate, Mode mode) noexcept
    : attack_(dsp::one_pole_coefficient(0.0005, sample_rate)),
      release_(dsp::one_pole_coefficient(0.08, sample_rate)),
      mode_(mode) {}

float SoftLimiter::process(float x) noexcept {
    float s = mode_ == Mode::Power ? x * x : std::fabs(x);
    // An infinite level would stay in the envelope for good. It counts as 0 instead, and the knee
    // below still holds the sample itself to the ceiling.
    if (std::isinf(s)) {
        s = 0.0f;
    }
    const float c = s > envelope_ ? attack_ : release_;
    const float e = (1.0f - c) * s + c * envelope_;
    float level = mode_ == Mode::Power ? std::sqrt(e) : e;
    if (level < 1e-12f) {
        level = 0.0f;
        envelope_ = 0.0f;
    } else {
        envelope_ = e;
    }
    last_gain_ = level > kThreshold ? kThreshold / level : 1.0f;
    const float z = x * last_gain_;
    const float magnitude = std::fabs(z);
    if (!(magnitude > kThreshold)) {
        return z;
    }
    const float knee = kCeiling - kThreshold;
    // Catches peaks the follower has not yet reacted to: at a gain of 1, a sample of 1.0 lies
    // 0.292 over the threshold and comes out near 0.877. fmin guards against rounding past the
    // ceiling.
    const float bent =
        std::fmin(kCeiling, kThreshold + knee * std::tanh((magnitude - kThreshold) / knee));
    return std::copysign(bent, z);
}

void SoftLimiter::reset() noexcept {
    envelope_ = 0.0f;
    last_gain_ = 1.0f;
}

}  // namespace qm::effects
