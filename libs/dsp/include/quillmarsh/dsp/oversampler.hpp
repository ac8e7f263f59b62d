#pragma once

#include <algorithm>
#include <cstdint>
#include <span>
#include <vector>

#include <quillmarsh/dsp/halfband.hpp>

namespace qm::dsp {

// Runs a per-sample process at 1, 2 or 4 times the sample rate through polyphase half-band
// stages (63 taps between 1x and 2x, 23 taps between 2x and 4x). The round trip delays the
// signal by 0 samples at 1x, 31 at 2x and 37 at 4x.
class Oversampler {
  public:
    enum Mode : std::uint32_t { Times1 = 0, Times2 = 1, Times4 = 2 };

    // `max_block_samples` is the chunk size (0 is taken as 1); the buffers never grow, and a
    // size whose buffers no memory can hold throws std::length_error. A mode above 2 runs at 1x.
    Oversampler(std::uint32_t mode, std::uint64_t max_block_samples);

    // Processes `block` in place; `f(position, x)` is called once per oversampled sample with
    // the oversampled running position, which starts at factor x `position`.
    template <class F>
    void process(std::uint64_t position, std::span<float> block, F&& f);
    void reset() noexcept;

    std::uint32_t mode() const noexcept { return mode_; }
    std::uint32_t factor() const noexcept;
    std::uint64_t max_block() const noexcept { return max_block_; }
    // Samples by which the round trip delays the signal at the base rate.
    std::uint32_t latency() const noexcept;

  private:
    void delay_one_sample(std::span<float> samples) noexcept;

    HalfbandStage stage1_;
    HalfbandStage stage2_;
    std::vector<float> buf2x_;
    std::vector<float> buf4x_;
    std::uint64_t max_block_;
    float carry_ = 0.0f;
    std::uint32_t mode_;
};

template <class F>
void Oversampler::process(std::uint64_t position, std::span<float> block, F&& f) {
    std::uint64_t pos = position * factor();
    for (std::size_t start = 0; start < block.size(); start += max_block_) {
        const std::span<float> chunk =
            block.subspan(start, std::min<std::size_t>(max_block_, block.size() - start));
        const std::size_t n = chunk.size();
        if (mode_ == Times2) {
            const std::span<float> up(buf2x_.data(), 2 * n);
            stage1_.upsample(chunk, up);
            for (float& x : up) {
                x = f(pos++, x);
            }
            stage1_.downsample(up, chunk);
        } else if (mode_ == Times4) {
            const std::span<float> up2(buf2x_.data(), 2 * n);
            const std::span<float> up4(buf4x_.data(), 4 * n);
            stage1_.upsample(chunk, up2);
            stage2_.upsample(up2, up4);
            for (float& x : up4) {
                x = f(pos++, x);
            }
            stage2_.downsample(up4, up2);
            delay_one_sample(up2);
            stage1_.downsample(up2, chunk);
        } else {
            for (float& x : chunk) {
                x = f(pos++, x);
            }
        }
    }
}

}  // namespace qm::dsp
