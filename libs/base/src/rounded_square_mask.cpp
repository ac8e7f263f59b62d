// The avatar's rounded corners: a signed-distance test against a rounded square (the distance
// function of a box with rounded corners), turned into coverage over a one-pixel edge.
#include <algorithm>
#include <cmath>

#include <quillmarsh/base/numeric.hpp>
#include <quillmarsh/base/rounded_square_mask.hpp>

namespace qm {

bool rounded_square_mask(std::uint32_t side, std::span<std::uint8_t> rgba) {
    if (side == 0 || side >= (std::uint32_t{1} << 31) ||
        rgba.size() != std::uint64_t{side} * side * 4) {
        return false;
    }
    const float s = static_cast<float>(side);
    const float radius = 0.3f * s;
    const float half = 0.5f * s;
    const float inner = half - radius;  // half the side of the square the corners are cut from
    for (std::uint32_t y = 0; y < side; ++y) {
        const float py = std::abs(static_cast<float>(y) + 0.5f - half) - inner;
        for (std::uint32_t x = 0; x < side; ++x) {
            const float px = std::abs(static_cast<float>(x) + 0.5f - half) - inner;
            const float distance = std::min(std::max(px, py), 0.0f) +
                                   std::hypot(std::max(px, 0.0f), std::max(py, 0.0f)) - radius;
            const float coverage = std::clamp(0.5f - distance, 0.0f, 1.0f);
            std::uint8_t& alpha = rgba[(std::size_t{y} * side + x) * 4 + 3];
            alpha = round_to<std::uint8_t>(static_cast<float>(alpha) * coverage);
        }
    }
    return true;
}

}  // namespace qm
