#pragma once

#include <cmath>
#include <concepts>
#include <numbers>

namespace qm::dsp {

// The equal-power fade curve: sin(t·π/2) for the fraction t in [0, 1] of a fade done. A signal
// fading in with gain(t) and one fading out with gain(1 - t) (or cos(t·π/2), see
// equal_power_gains) keep their summed power at 1. Computed in the precision of `fraction`.
//
//     const float in = equal_power_gain(done / length);  // 0 at the start, 1 at the end
template <std::floating_point F>
F equal_power_gain(F fraction) noexcept {
    return std::sin(fraction * (std::numbers::pi_v<F> / F(2)));
}

// The two gains of an equal-power crossfade at `fraction` done: the outgoing cos(t·π/2) and
// the incoming sin(t·π/2) of the same angle.
//
//     const auto [old_gain, new_gain] = equal_power_gains(0.25f);
struct EqualPowerGains {
    float fading_out;
    float fading_in;
};

inline EqualPowerGains equal_power_gains(float fraction) noexcept {
    const float angle = fraction * (std::numbers::pi_v<float> / 2.0f);
    return {std::cos(angle), std::sin(angle)};
}

}  // namespace qm::dsp
