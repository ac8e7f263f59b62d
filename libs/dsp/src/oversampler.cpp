#include <quillmarsh/dsp/oversampler.hpp>

namespace qm::dsp {

Oversampler::Oversampler(std::uint32_t mode, std::uint64_t max_block_samples)
    : stage1_(design_halfband_fir(63)),
      stage2_(design_halfband_fir(23)),
      buf2x_(2 * std::max<std::uint64_t>(max_block_samples, 1), 0.0f),
      buf4x_(4 * std::max<std::uint64_t>(max_block_samples, 1), 0.0f),
      max_block_(std::max<std::uint64_t>(max_block_samples, 1)),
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
