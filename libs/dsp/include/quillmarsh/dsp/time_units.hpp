#pragma once

#include <concepts>

#include <quillmarsh/base/numeric.hpp>

namespace qm::dsp {

// A duration in milliseconds as a whole number of samples at `sample_rate`: rate × ms / 1000,
// rounded half away from zero and saturated to the result type (NaN gives 0). The arithmetic
// runs in the floating type of the arguments.
//
//     const auto fade = ms_to_samples<std::uint32_t>(15.0, 48000.0);  // 720
template <std::integral I, std::floating_point F>
constexpr I ms_to_samples(F ms, F sample_rate) noexcept {
    return round_to<I>(sample_rate * ms / F(1000));
}

}  // namespace qm::dsp
