#pragma once

namespace qm::effects {

// The output limiter that ends most effects: a fast peak (or power) follower brings the level
// down to -3 dB, and whatever still rises above it is bent by a tanh knee that never passes
// -1 dB. Quiet signals pass bit for bit.
//
//     SoftLimiter limiter(48000.0f);
//     sample = limiter.process(sample);
class SoftLimiter {
  public:
    static constexpr float kThreshold = 0.70794576f;  // -3 dB
    static constexpr float kCeiling = 0.8912509f;     // -1 dB

    enum class Mode { Peak, Power };

    // 0.5 ms attack and 80 ms release at `sample_rate`; a rate that is not positive gives
    // coefficients of 0 (no smoothing).
    explicit SoftLimiter(float sample_rate, Mode mode = Mode::Peak) noexcept;

    float process(float x) noexcept;
    void reset() noexcept;

    float last_gain() const noexcept { return last_gain_; }

  private:
    float attack_;
    float release_;
    float envelope_ = 0.0f;
    float last_gain_ = 1.0f;
    Mode mode_;
};

}  // namespace qm::effects
