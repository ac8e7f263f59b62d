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

// Three ages beyond the longest delay: the interpolation reads two older samples, and one
// more is kept spare.
std::uint64_t max_age_for(float max_delay) noexcept {
    return saturating_add<std::uint64_t>(saturating_cast<std::uint64_t>(std::ceil(max_delay)), 3);
}

}  // namespace

FractionalDelay::FractionalDelay(float max_delay_samples)
    : max_delay_(usable_max_delay(max_delay_samples)), ring_(max_age_for(max_delay_)) {}

float FractionalDelay::process(float x, float delay_samples) noexcept {
    ring_.push(x);

    float d = delay_samples >= 1.0f ? delay_samples : 1.0f;  // NaN reads as 1 too
    if (d > max_delay_) {
        d = max_delay_;
    }
    const auto whole = static_cast<std::uint64_t>(d);  // d >= 1, so this is floor(d)
    const float t = d - static_cast<float>(whole);
    const float newer = ring_.at(whole - 1);
    const float s0 = ring_.at(whole);
    const float s1 = ring_.at(whole + 1);
    const float s2 = ring_.at(whole + 2);

    const float c0 = s0;
    const float c1 = 0.5f * (s1 - newer);
    const float c2 = 2.0f * s1 + (newer - 2.5f * s0) - 0.5f * s2;
    const float c3 = 1.5f * (s0 - s1) + 0.5f * (s2 - newer);
    return ((c3 * t + c2) * t + c1) * t + c0;
}

void FractionalDelay::reset() noexcept {
    ring_.clear();
}

}  // namespace qm::dsp
