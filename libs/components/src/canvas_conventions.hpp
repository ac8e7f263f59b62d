#pragma once

// What the drawings share: angles in degrees become radians by this factor (clockwise on
// screen, since y points down).

namespace qm::components {

inline constexpr float kDegreesToRadians = 0.017453292f;

}  // namespace qm::components
