#pragma once

#include <cstdint>

#include <quillmarsh/dsp/delay_ring.hpp>

namespace qm::dsp {

// A delay line read at a fractional delay with four-point cubic (Catmull-Rom) interpolation.
// The ring is a power of two long, sized once for the largest delay.
class FractionalDelay {
  public:
    // `max_delay_samples` is replaced by 1 unless it is finite and above 1; a delay no memory
    // can hold throws std::length_error.
    explicit FractionalDelay(float max_delay_samples);

    // Writes x, then reads `delay_samples` behind it; the delay is clamped to [1, max_delay]
    // (NaN reads as 1), so a delay of 1 returns the previous call's input.
    float process(float x, float delay_samples) noexcept;
    void reset() noexcept;

    float max_delay() const noexcept { return max_delay_; }
    std::size_t ring_size() const noexcept { return ring_.size(); }

  private:
    float max_delay_;
    DelayRing ring_;
};

}  // namespace qm::dsp
