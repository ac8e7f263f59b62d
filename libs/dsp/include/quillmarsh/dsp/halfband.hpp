#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace qm::dsp {

// The newest `length` samples of a delay line kept contiguous, newest first: every sample is
// written twice, at p and p + length, while p moves downwards.
class MirroredLine {
  public:
    explicit MirroredLine(std::size_t length) : data_(2 * length, 0.0f), length_(length) {}

    void push(float x) noexcept {
        pos_ = (pos_ == 0 ? length_ : pos_) - 1;
        data_[pos_] = x;
        data_[pos_ + length_] = x;
    }
    // Sample `age` (0 = newest, up to length - 1).
    float operator[](std::size_t age) const noexcept { return data_[pos_ + age]; }
    const float* newest() const noexcept { return data_.data() + pos_; }
    void clear() noexcept;

  private:
    std::vector<float> data_;
    std::size_t length_;
    std::size_t pos_ = 0;
};

// A half-band FIR of odd length N (centre c = (N - 1) / 2) run as a polyphase interpolator or
// decimator by two: only the (N + 1) / 2 taps at even indices are non-zero besides the centre,
// which is 0.5.
class HalfbandStage {
  public:
    // `taps` are h[0], h[2], ..., h[N - 1].
    HalfbandStage(std::vector<float> taps, std::uint64_t length);

    // Two outputs per input, for min(input size, output size / 2) inputs.
    void upsample(std::span<const float> input, std::span<float> output) noexcept;
    // One output per input pair, for min(input size / 2, output size) pairs.
    void downsample(std::span<const float> input, std::span<float> output) noexcept;
    void reset() noexcept;

    std::span<const float> taps() const noexcept { return taps_; }
    std::uint64_t length() const noexcept { return length_; }
    std::uint64_t centre_delay() const noexcept { return centre_delay_; }

  private:
    std::vector<float> taps_;
    std::vector<float> taps2_;  // doubled: interpolation by two has a gain of 2
    MirroredLine up_line_;
    MirroredLine down_line_;
    MirroredLine centre_line_;
    std::uint64_t centre_delay_;
    std::uint64_t length_;
};

// Designs a Kaiser-windowed (beta 8) half-band filter of odd length n >= 3, normalised to a DC
// gain of exactly 1. A length below 3 is taken as 3 and an even one as the next odd one.
HalfbandStage design_halfband_fir(std::uint64_t n);

}  // namespace qm::dsp
