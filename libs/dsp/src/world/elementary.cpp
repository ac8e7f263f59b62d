// Fast elementary functions for the WORLD stages.
// Follows WORLD by Masanori Morise (modified BSD licence; see THIRD_PARTY_NOTICES.md).

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

#include <quillmarsh/dsp/world/elementary.hpp>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace qm::dsp::world {

namespace {

// Two doubles and their bits as one vector (GCC and Clang vector extensions: SSE2 on x86-64,
// plain scalar code on targets without vectors).
using Double2 = double __attribute__((vector_size(16)));
using Bits2 = std::uint64_t __attribute__((vector_size(16)));

}  // namespace

void square_roots(std::span<const double> x, std::span<double> out) noexcept {
    const std::size_t n = std::min(x.size(), out.size());
    std::size_t i = 0;
#if defined(__SSE2__)
    // One packed square root costs about as much as one scalar one; both are correctly
    // rounded, so the values are the same.
    for (; i + 2 <= n; i += 2) {
        _mm_storeu_pd(out.data() + i, _mm_sqrt_pd(_mm_loadu_pd(x.data() + i)));
    }
#endif
    for (; i < n; ++i) {
        out[i] = std::sqrt(x[i]);
    }
}

void sin_cos(std::span<const double> angles, std::span<double> sines,
             std::span<double> cosines) noexcept {
    const std::size_t n = std::min({angles.size(), sines.size(), cosines.size()});
    std::size_t i = 0;
    for (; i + 2 <= n; i += 2) {
        Double2 x;
        std::memcpy(&x, angles.data() + i, sizeof x);
        constexpr std::uint64_t kNoSign = ~std::uint64_t{0} >> 1;
        const auto magnitude = std::bit_cast<Double2>(std::bit_cast<Bits2>(x) & kNoSign);
        const auto in_range = magnitude < 1e5;  // false for NaN
        if (in_range[0] != 0 && in_range[1] != 0) [[likely]] {
            Double2 s;
            Double2 c;
            detail::sin_cos_kernel<Double2, Bits2>(x, s, c);
            std::memcpy(sines.data() + i, &s, sizeof s);
            std::memcpy(cosines.data() + i, &c, sizeof c);
        } else {
            for (std::size_t j = i; j < i + 2; ++j) {
                const SinCos sc = sin_cos(angles[j]);
                sines[j] = sc.sin;
                cosines[j] = sc.cos;
            }
        }
    }
    for (; i < n; ++i) {
        const SinCos sc = sin_cos(angles[i]);
        sines[i] = sc.sin;
        cosines[i] = sc.cos;
    }
}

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
