#include <algorithm>
#include <array>

#include <quillmarsh/dsp/world/elementary.hpp>

namespace qm::dsp::world {

void sin_cos_progression(double start, double step, std::span<double> sines,
                         std::span<double> cosines) noexcept {
    // Each block starts from an exactly evaluated angle, so rotation errors never accumulate
    // beyond one block.
    constexpr std::size_t kBlock = 32;
    std::array<double, kBlock> block_sin{};
    std::array<double, kBlock> block_cos{};
    const std::size_t n = cosines.size();
    for (std::size_t j = 0; j < std::min(n, kBlock); ++j) {
        const SinCos sc = sin_cos(static_cast<double>(j) * step);
        block_sin[j] = sc.sin;
        block_cos[j] = sc.cos;
    }
    const std::size_t with_sines = std::min(sines.size(), n);
    for (std::size_t b = 0; b < n; b += kBlock) {
        const SinCos base = sin_cos(start + static_cast<double>(b) * step);
        const std::size_t end = std::min(n, b + kBlock);
        for (std::size_t k = b; k < end; ++k) {
            cosines[k] = base.cos * block_cos[k - b] - base.sin * block_sin[k - b];
        }
        for (std::size_t k = b; k < std::min(end, with_sines); ++k) {
            sines[k] = base.sin * block_cos[k - b] + base.cos * block_sin[k - b];
        }
    }
}

}  // namespace qm::dsp::world
