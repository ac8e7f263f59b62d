#pragma once

#include <cstdint>
#include <span>

namespace qm::effects {

// Where a stream stands inside the fixed 16-sample blocks a spectral shifter is run on. After a
// reset the next block starts at the next position that is a multiple of 16, so the blocks (and
// with them the output) never depend on how the host cuts its buffers.
//
//     blocks.run(context.position, samples, [&](std::uint32_t slot, std::uint64_t p, float& x) {
//         ...  // read output[slot], write input[slot]
//     }, [&] { shifter.process(input, output); });
class ShifterBlocks {
  public:
    static constexpr std::uint32_t kBlock = 16;

    void restart() noexcept { valid_ = false; }

    // `per_sample(slot, position, sample)` for each sample, then `block_done()` after the
    // sample in the last slot of a block.
    template <class PerSample, class BlockDone>
    void run(std::uint64_t position, std::span<float> samples, PerSample&& per_sample,
             BlockDone&& block_done) {
        std::uint32_t slot = valid_ ? slot_ : static_cast<std::uint32_t>(position % kBlock);
        for (float& sample : samples) {
            per_sample(slot, position, sample);
            if (slot == kBlock - 1) {
                block_done();
                slot = 0;
            } else {
                ++slot;
            }
            ++position;
        }
        slot_ = slot;
        valid_ = true;
    }

  private:
    std::uint32_t slot_ = 0;
    bool valid_ = false;
};

}  // namespace qm::effects
