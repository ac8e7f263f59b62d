// Fast elementary functions for the WORLD stages.
// Follows WORLD by Masanori Morise (modified BSD licence; see THIRD_PARTY_NOTICES.md).

// The loop over many angles is also compiled for AVX2 where the build makes clones (see
// cpu_clones.hpp). Its vectors of four (passed between inlined functions only) would change the
// calling convention if they ever crossed a call, which g++ reports however they are used.
#include <quillmarsh/base/cpu_clones.hpp>
#if QM_HAS_AVX2_CLONES
#pragma GCC diagnostic ignored "-Wpsabi"
#endif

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
// Four of them, for the sine and cosine of many angles: two SSE2 registers, or one AVX2 register
// in the AVX2 build of that loop.
using Double4 = double __attribute__((vector_size(32)));
using Bits4 = std::uint64_t __attribute__((vector_size(32)));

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

namespace {

// sin_cos of angles[0 … n) in vectors of `Real` (lanes of the scalar kernel); the values left
// over are returned to the caller.
template <class Real, class Bits>
[[gnu::always_inline]] inline std::size_t sin_cos_vectors(std::span<const double> angles,
                                                          std::span<double> sines,
                                                          std::span<double> cosines,
                                                          std::size_t n) noexcept {
    constexpr std::size_t kLanes = sizeof(Real) / sizeof(double);
    std::size_t i = 0;
    for (; i + kLanes <= n; i += kLanes) {
        Real x;
        std::memcpy(&x, angles.data() + i, sizeof x);
        constexpr std::uint64_t kNoSign = ~std::uint64_t{0} >> 1;
        const auto magnitude = std::bit_cast<Real>(std::bit_cast<Bits>(x) & kNoSign);
        const auto in_range = magnitude < 1e5;  // false for NaN
        bool all_in_range = true;
        for (std::size_t lane = 0; lane < kLanes; ++lane) {
            all_in_range = all_in_range && in_range[lane] != 0;
        }
        if (all_in_range) [[likely]] {
            Real s;
            Real c;
            detail::sin_cos_kernel<Real, Bits>(x, s, c);
            std::memcpy(sines.data() + i, &s, sizeof s);
            std::memcpy(cosines.data() + i, &c, sizeof c);
        } else {
            for (std::size_t j = i; j < i + kLanes; ++j) {
                const SinCos sc = sin_cos(angles[j]);
                sines[j] = sc.sin;
                cosines[j] = sc.cos;
            }
        }
    }
    return i;
}

}  // namespace

QM_AVX2_CLONES void sin_cos(std::span<const double> angles, std::span<double> sines,
                            std::span<double> cosines) noexcept {
    const std::size_t n = std::min({angles.size(), sines.size(), cosines.size()});
#if QM_HAS_AVX2_CLONES
    std::size_t i = sin_cos_vectors<Double4, Bits4>(angles, sines, cosines, n);
#else
    std::size_t i = sin_cos_vectors<Double2, Bits2>(angles, sines, cosines, n);
#endif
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
