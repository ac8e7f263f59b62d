#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include <quillmarsh/dsp/biquad.hpp>
#include <quillmarsh/dsp/xorshift.hpp>

namespace qm::dsp {

// A 32 ms burst of band-limited noise (300 Hz to 3 kHz, then 450 Hz and a one-pole smoother)
// rendered into a buffer at a level normalised against a one-second calibration, and played
// back through a fixed envelope: 1 ms fade-in, hold to 3 ms, -15 dB by 8 ms, -45 dB by 30 ms,
// then a linear fade to silence. Silent until rendered.
class SquelchBurst {
  public:
    // A rate that is not finite and positive is taken as 48000. Warms up and calibrates the
    // noise path (about 1.1 s of noise), so it is built off the audio thread.
    SquelchBurst(float sample_rate, std::uint32_t seed);

    // Renders fresh noise at `level` (the RMS of the hold segment; not finite or not positive:
    // 0) and restarts playback.
    void render(float level) noexcept;
    float next_sample() noexcept;
    // Back to the state right after calibration, silent.
    void reset() noexcept;

    std::uint32_t fade_in() const noexcept { return fade_in_; }
    std::uint32_t hold_end() const noexcept { return hold_end_; }
    std::uint32_t decay1_end() const noexcept { return decay1_end_; }
    std::uint32_t decay2_end() const noexcept { return decay2_end_; }
    std::uint32_t total() const noexcept { return total_; }
    float inv_rms_cal() const noexcept { return inv_rms_cal_; }
    float gain() const noexcept { return gain_; }

  private:
    using Filters = std::array<RampedBiquad, 5>;
    struct Snapshot {
        Filters filters;
        XorShift32 noise;
        float smooth_coef;
        float smooth_state;
    };

    float noise_step() noexcept;
    float envelope(std::uint32_t p) const noexcept;

    Filters filters_;
    std::unique_ptr<Snapshot> snapshot_;
    std::vector<float> buffer_;
    XorShift32 noise_;
    float smooth_coef_;
    float smooth_state_ = 0.0f;
    std::uint32_t hold_end_;
    std::uint32_t decay1_end_;
    std::uint32_t decay2_end_;
    float inv_rms_cal_ = 0.0f;
    float gain_ = 0.0f;
    std::uint32_t fade_in_;
    std::uint32_t total_;
    std::uint32_t pos_;  // equal to total_ while idle
    float level_ = 0.0f;
};

}  // namespace qm::dsp
