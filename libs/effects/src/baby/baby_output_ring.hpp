#pragma once

#include <algorithm>
#include <cstdint>
#include <span>
#include <vector>

namespace qm::effects::baby {

// The fixed delay ring between the baby chain and the hop output. It is primed with zeros so
// that a hop can always be taken before the chain has produced it; what the chain produces
// while the ring is full is dropped and counted.
//
//     BabyOutputRing ring(2229);
//     ring.prime(1626);
//     ring.push(samples);
//     const std::size_t taken = ring.pop(hop_output);
class BabyOutputRing {
  public:
    explicit BabyOutputRing(std::size_t capacity) : buffer_(capacity, 0.0f) {}

    // Zeros the buffer and holds min(capacity, zeros) zero samples.
    void prime(std::size_t zeros) noexcept {
        std::ranges::fill(buffer_, 0.0f);
        head_ = 0;
        len_ = std::min(zeros, buffer_.size());
        overflow_count_ = 0;
    }

    // Appends `samples`; each sample that finds the ring full is dropped.
    void push(std::span<const float> samples) noexcept {
        const std::size_t n = std::min(samples.size(), buffer_.size() - len_);
        overflow_count_ += samples.size() - n;
        std::size_t tail = head_ + len_;
        if (tail >= buffer_.size()) {
            tail -= buffer_.size();
        }
        for (std::size_t i = 0; i < n; ++i) {
            buffer_[tail] = samples[i];
            tail = tail + 1 == buffer_.size() ? 0 : tail + 1;
        }
        len_ += n;
    }

    // Moves the oldest min(out.size(), size()) samples to the front of `out`; returns how many.
    std::size_t pop(std::span<float> out) noexcept {
        const std::size_t n = std::min(out.size(), len_);
        for (std::size_t i = 0; i < n; ++i) {
            out[i] = buffer_[head_];
            head_ = head_ + 1 == buffer_.size() ? 0 : head_ + 1;
        }
        len_ -= n;
        return n;
    }

    std::size_t size() const noexcept { return len_; }
    std::size_t capacity() const noexcept { return buffer_.size(); }
    std::uint64_t overflow_count() const noexcept { return overflow_count_; }

  private:
    std::vector<float> buffer_;
    std::size_t head_ = 0;
    std::size_t len_ = 0;
    std::uint64_t overflow_count_ = 0;
};

}  // namespace qm::effects::baby
