#pragma once

#include <cstdint>

#include <quillmarsh/dsp/equal_power.hpp>

namespace qm::engine {

// Equal-power crossfade gain of a counter between 0 and `length`, with t the fraction done, so
// two counters moving in opposite directions keep the summed power at 1.
inline float crossfade_gain(std::uint32_t counter, std::uint32_t length) noexcept {
    if (counter == 0) {
        return 0.0f;
    }
    if (counter >= length) {
        return 1.0f;
    }
    const float t = static_cast<float>(static_cast<double>(counter) / length);
    return dsp::equal_power_gain(t);
}

}  // namespace qm::engine
