#include <algorithm>
#include <limits>
#include <vector>

#include <quillmarsh/dsp/numeric.hpp>
#include <quillmarsh/dsp/oversampler.hpp>

namespace qm::dsp {

namespace {

// The chunk size (0 is taken as 1), refused when four times it cannot be allocated: the
// products below would otherwise wrap round to small buffers.
std::uint64_t usable_block(std::uint64_t max_block) {
    const std::uint64_t block = std::max<std::uint64_t>(max_block, 1);
    const std::uint64_t limit = std::vector<float>().max_size() / 4;
    const std::uint64_t widest =
        block > limit ? std::numeric_limits<std::uint64_t>::max() : block * 4;
    return checked_float_length(widest, "oversampler block too long") / 4;
}

}  // namespace

Oversampler::Oversampler(std::uint32_t mode, std::uint64_t max_block_samples)
    : stage1_(design_halfband_fir(63)),
      stage2_(design_halfband_fir(23)),
      buf2x_(2 * usable_block(max_block_samples), 0.0f),
      buf4x_(4 * usable_block(max_block_samples), 0.0f),
      max_block_(usable_block(max_block_samples)),
      mode_(mode) {}

std::uint32_t Oversampler::factor() const noexcept {
    switch (mode_) {
        case Times2:
            return 2;
        case Times4:
            return 4;
        default:
            return 1;
    }
}

std::uint32_t Oversampler::latency() const noexcept {
    switch (mode_) {
        case Times2:
            return 31;
        case Times4:
            return 37;
        default:
            return 0;
    }
}

// Aligns the inner stage's half-sample group delay (5.5 samples at 2x) to a whole sample at the
// base rate.
void Oversampler::delay_one_sample(std::span<float> samples) noexcept {
    for (float& x : samples) {
        std::swap(x, carry_);
    }
}

void Oversampler::reset() noexcept {
    stage1_.reset();
    stage2_.reset();
    carry_ = 0.0f;
}

}  // namespace qm::dsp
