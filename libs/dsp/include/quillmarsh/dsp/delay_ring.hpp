#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <vector>

#include <quillmarsh/dsp/numeric.hpp>

namespace qm::dsp {

// The delay line of the signal blocks: a ring of floats, a power of two long so that a read
// wraps with a mask. Ages count back from the newest sample (age 0). Sized once at creation;
// pushing and reading never allocate.
//
//     DelayRing line(288);            // keeps ages 0 to at least 288
//     line.push(x);
//     const float delayed = line.at(288);  // x from 288 pushes ago (0 before that)
class DelayRing {
  public:
    // Storage for ages 0 to `max_age_samples` (the storage may keep more). A length no vector
    // can hold throws std::length_error.
    explicit DelayRing(std::size_t max_age_samples)
        : samples_(std::bit_ceil(checked_float_length(max_age_samples, "delay ring too long") + 1),
                   0.0f),
          mask_(samples_.size() - 1) {}

    // Makes `x` the newest sample.
    void push(float x) noexcept {
        newest_ = (newest_ + 1) & mask_;
        samples_[newest_] = x;
    }
    // The sample pushed `age` pushes before the newest; ages wrap at size().
    float at(std::uint64_t age) const noexcept { return samples_[(newest_ - age) & mask_]; }

    // Back to silence.
    void clear() noexcept {
        std::fill(samples_.begin(), samples_.end(), 0.0f);
        newest_ = 0;
    }
    std::size_t size() const noexcept { return samples_.size(); }

  private:
    std::vector<float> samples_;
    std::uint64_t mask_;
    std::uint64_t newest_ = 0;
};

}  // namespace qm::dsp
