#include <algorithm>
#include <bit>
#include <cmath>

#include <quillmarsh/base/numeric.hpp>
#include <quillmarsh/dsp/fractional_delay.hpp>

namespace qm::dsp {

namespace {

float usable_max_delay(float max_delay) noexcept {
    return (std::isfinite(max_delay) && max_delay > 1.0f) ? max_delay : 1.0f;
}

// Four samples beyond the longest delay: the interpolation reads one newer and two older ones.
std::size_t ring_length_for(float max_delay) noexcept {
    const auto whole = saturating_cast<std::uint64_t>(std::ceil(max_delay));
    return std::bit_ceil(whole + 4);
}

}  // namespace

FractionalDelay::FractionalDelay(float max_delay)
    : ring_(ring_length_for(usable_max_delay(max_delay)), 0.0f),
      mask_(ring_.size() - 1),
      max_delay_(usable_max_delay(max_delay)) {}

float FractionalDelay::process(float x, float delay) noexcept {
    write_pos_ = (write_pos_ + 1) & mask_;
    ring_[write_pos_] = x;

    float d = delay >= 1.0f ? delay : 1.0f;  // NaN reads as 1 too
    if (d > max_delay_) {
        d = max_delay_;
    }
    const auto whole = static_cast<std::uint64_t>(d);  // d >= 1, so this is floor(d)
    const float t = d - static_cast<float>(whole);
    const std::uint64_t p = write_pos_ - whole;
    const float newer = ring_[(p + 1) & mask_];
    const float s0 = ring_[p & mask_];
    const float s1 = ring_[(p - 1) & mask_];
    const float s2 = ring_[(p - 2) & mask_];

    const float c0 = s0;
    const float c1 = 0.5f * (s1 - newer);
    const float c2 = 2.0f * s1 + (newer - 2.5f * s0) - 0.5f * s2;
    const float c3 = 1.5f * (s0 - s1) + 0.5f * (s2 - newer);
    return ((c3 * t + c2) * t + c1) * t + c0;
}

void FractionalDelay::reset() noexcept {
    std::fill(ring_.begin(), ring_.end(), 0.0f);
    write_pos_ = 0;
}

}  // namespace qm::dsp
