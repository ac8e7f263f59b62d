#pragma once

#include <cstdint>

namespace qm::dsp {

// A 32-bit value that glides linearly to a target in a fixed number of steps. The unit of a step
// is the owner's: one sample for the engine's gains, one control period for filter parameters.
// A glide of n steps lands exactly on its target at its n-th step.
struct LinearRamp {
    float current = 0.0f;
    float target = 0.0f;
    float start = 0.0f;
    std::uint32_t length = 0;
    std::uint32_t remaining = 0;  // 0: at rest

    // A ramp at rest on `value`.
    static constexpr LinearRamp at_rest(float value) noexcept {
        return {value, value, value, 0, 0};
    }

    // Starts a glide of `steps` steps from the current value to `value`; 0 steps jumps at once.
    constexpr void glide_to(float value, std::uint32_t steps) noexcept {
        if (steps == 0) {
            *this = at_rest(value);
            return;
        }
        start = current;
        target = value;
        length = steps;
        remaining = steps;
    }

    // Jumps to the target and ends the glide.
    constexpr void snap() noexcept { *this = at_rest(target); }

    constexpr bool is_moving() const noexcept { return remaining > 0; }

    // One step of the glide (nothing at rest); returns the value after the step.
    constexpr float step() noexcept {
        if (remaining > 0) {
            --remaining;
            if (remaining == 0) {
                current = target;
            } else {
                const double done = static_cast<double>(length - remaining) / length;
                current = static_cast<float>(static_cast<double>(start) +
                                             (static_cast<double>(target) - start) * done);
            }
        }
        return current;
    }
};

}  // namespace qm::dsp
