#pragma once

#include <algorithm>
#include <cmath>

namespace qm::effects {

// sin(2 pi phase) for a phase in [0, 1), within 3e-11, without branches: the phase is folded
// onto the quarter wave y in [0, 1/4], where sin(2 pi y) = y p(y^2) with p of degree 5 fitted
// at the Chebyshev nodes of [0, 1/16] (interpolation: close to the minimax polynomial). It
// costs a fraction of a general sine, vectorises, and the bubble voices take one each per
// sample.
inline double sine_of_cycles(double phase) noexcept {
    const double r = phase - 0.5;  // sin(2 pi phase) = -sin(2 pi r), r in [-0.5, 0.5)
    const double a = std::fabs(r);
    const double y = std::min(a, 0.5 - a);  // sin(2 pi a) = sin(2 pi (0.5 - a))
    const double t = y * y;
    constexpr double c0 = 6.283185307072264;
    constexpr double c1 = -41.341702116744;
    constexpr double c2 = 81.60522617402967;
    constexpr double c3 = -76.70427987604262;
    constexpr double c4 = 42.009779303153906;
    constexpr double c5 = -14.393966295455941;
    const double s = y * (c0 + t * (c1 + t * (c2 + t * (c3 + t * (c4 + t * c5)))));
    return std::copysign(s, -r);  // the sign is as good as random: a branch would mispredict
}

}  // namespace qm::effects
