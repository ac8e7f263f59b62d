#pragma once

#include <cstdint>

#include <quillmarsh/dsp/biquad.hpp>
#include <quillmarsh/dsp/xorshift.hpp>

namespace qm::dsp {

// Every field is meant to be given.
struct BandNoiseSettings {
    float low_hz = 0.0f;   // high-pass corner
    float high_hz = 0.0f;  // low-pass corner
    float burst_ms = 0.0f;
    std::uint32_t seed = 0;
};

// A crackle generator: each trigger starts a short burst of band-limited white noise that
// decays exponentially to silence. Silent until triggered.
class BandNoise {
  public:
    // A rate that is not finite and positive is taken as 48000.
    BandNoise(float sample_rate, const BandNoiseSettings& settings);

    // Starts a burst at `amplitude` (negative or not finite: 0).
    void trigger(float amplitude) noexcept;
    float next_sample() noexcept;

    std::uint32_t burst_len() const noexcept { return burst_len_; }
    float gain() const noexcept { return gain_; }

  private:
    XorShift32 noise_;
    RampedBiquad hp_;
    RampedBiquad lp_;
    float gain_;  // roughly normalises the band's level
    std::uint32_t burst_len_;
    std::uint32_t burst_pos_;  // equal to burst_len_ while idle
    float amplitude_ = 0.0f;
    // e^(-5 t) kept as a running product, which saves an exponential per sample.
    double decay_ = 1.0;
    double decay_step_;
};

}  // namespace qm::dsp
