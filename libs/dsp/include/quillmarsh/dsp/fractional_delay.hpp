#pragma once

#include <cstdint>
#include <vector>

namespace qm::dsp {

// A delay line read at a fractional delay with four-point cubic (Catmull-Rom) interpolation.
// The ring is a power of two long, sized once for the largest delay.
class FractionalDelay {
  public:
    // `max_delay` is replaced by 1 unless it is finite and above 1.
    explicit FractionalDelay(float max_delay);

    // Writes x, then reads `delay` samples behind it; the delay is clamped to [1, max_delay]
    // (NaN reads as 1), so a delay of 1 returns the previous call's input.
    float process(float x, float delay) noexcept;
    void reset() noexcept;

    float max_delay() const noexcept { return max_delay_; }
    std::size_t ring_size() const noexcept { return ring_.size(); }

  private:
    std::vector<float> ring_;
    std::uint64_t mask_;
    std::uint64_t write_pos_ = 0;  // index of the newest sample
    float max_delay_;
};

}  // namespace qm::dsp
