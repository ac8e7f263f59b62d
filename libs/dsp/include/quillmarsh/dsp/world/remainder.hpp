#pragma once

#include <cmath>

namespace qm::dsp::world {

// std::fmod(x, y) for y > 0, bit for bit, at the cost of a division and one or two fused
// multiply-adds instead of the bit-serial long division libm uses for a large quotient (a
// running phase after minutes of output). While x / y < 2^52, q = trunc(x / y) is the true
// quotient Q or Q + 1 (rounding is monotonic and Q is representable). For Q, x - q·y is the
// remainder, always representable, so a fused multiply-add gives it exactly; for Q + 1 it is
// negative, and the second one, with Q, is exact. Zero, negative, non-finite and larger
// arguments go to std::fmod.
//
//   const double wrapped = fmod_positive(phase, 2.0 * std::numbers::pi);
inline double fmod_positive(double x, double y) noexcept {
    constexpr double kExactQuotientLimit = 4503599627370496.0;  // 2^52
    const double quotient = std::trunc(x / y);
    if (!(x > 0.0 && y > 0.0 && quotient < kExactQuotientLimit) || !std::isfinite(y)) {
        return std::fmod(x, y);
    }
    const double r = std::fma(-quotient, y, x);
    return r < 0.0 ? std::fma(-(quotient - 1.0), y, x) : r;
}

}  // namespace qm::dsp::world
