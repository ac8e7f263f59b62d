#pragma once

namespace qm::ds {

// Tilts are given in degrees; the drawing's rotation takes radians.
//   frame.rotate(spec.tilt_degrees * kDegreesToRadians);
inline constexpr float kDegreesToRadians = 0.017453292f;

}  // namespace qm::ds
