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

// ---- Exponentials of many values ----

namespace qm::dsp::world {

namespace {

#if defined(__GNUC__)
// e^(hi + lo) (lo taken as 0 unless kWithLow) for |hi| < 708 and |lo| ≪ 1 on a vector of doubles:
// hi = k ln 2 + r with ln 2 in two parts (k × the first part is exact), so that |r| ≤ ln 2 / 2,
// then e^r from its Taylor series to r^13 (the rest is below 1e-17 of it) and 2^k added to the
// exponent bits. About an ulp from the correctly rounded value; no fused multiply-adds, so every
// build gives the same values.
template <class Real, class Bits, bool kWithLow>
[[gnu::always_inline]] inline Real exp_kernel(const Real& hi, const Real& lo) noexcept {
    using detail::splat;
    static constexpr Real kLog2E = splat<Real>(1.4426950408889634);
    static constexpr Real kLn2Hi = splat<Real>(6.93147180369123816490e-01);  // 32 significant bits
    static constexpr Real kLn2Lo = splat<Real>(1.90821492927058770002e-10);
    static constexpr Real kRound = splat<Real>(6755399441055744.0);  // 1.5 × 2^52
    const Real shifted = hi * kLog2E + kRound;
    const Real k = shifted - kRound;
    Real r = (hi - k * kLn2Hi) - k * kLn2Lo;
    if constexpr (kWithLow) {
        r += lo;
    }

    // e^r - 1 - r = r² (1/2! + r/3! + … + r^11/13!), evaluated in pairs (Estrin's scheme) so
    // the multiplications need not wait for each other.
    const Real r2 = r * r;
    const Real r4 = r2 * r2;
    const Real r8 = r4 * r4;
    static constexpr Real kInverseFactorials[12] = {
        splat<Real>(1.0 / 2),        splat<Real>(1.0 / 6),         splat<Real>(1.0 / 24),
        splat<Real>(1.0 / 120),      splat<Real>(1.0 / 720),       splat<Real>(1.0 / 5040),
        splat<Real>(1.0 / 40320),    splat<Real>(1.0 / 362880),    splat<Real>(1.0 / 3628800),
        splat<Real>(1.0 / 39916800), splat<Real>(1.0 / 479001600), splat<Real>(1.0 / 6227020800),
    };
    const auto pair = [&](std::size_t j) {
        return kInverseFactorials[j] + r * kInverseFactorials[j + 1];
    };
    const Real p01 = pair(0);
    const Real p23 = pair(2);
    const Real p45 = pair(4);
    const Real p67 = pair(6);
    const Real p89 = pair(8);
    const Real p1011 = pair(10);
    const Real p03 = p01 + r2 * p23;
    const Real p47 = p45 + r2 * p67;
    const Real p811 = p89 + r2 * p1011;
    const Real tail = (p03 + r4 * p47) + r8 * p811;
    static constexpr Real kOne = splat<Real>(1.0);
    const Real e_r = kOne + (r + r2 * tail);

    // k sits in the low bits of `shifted` (two's complement); moved to the exponent field it
    // scales by 2^k. The result stays normal for |hi| < 708.
    return std::bit_cast<Real>(std::bit_cast<Bits>(e_r) + (std::bit_cast<Bits>(shifted) << 52));
}

// Whether every lane of v lies strictly inside ±limit (false for NaN).
template <class Real, class Bits>
[[gnu::always_inline]] inline bool all_within(const Real& v, double limit) noexcept {
    constexpr std::uint64_t kNoSign = ~std::uint64_t{0} >> 1;
    const auto inside = std::bit_cast<Real>(std::bit_cast<Bits>(v) & kNoSign) < limit;
    bool all = true;
    for (std::size_t lane = 0; lane < sizeof(Real) / sizeof(double); ++lane) {
        all = all && inside[lane] != 0;
    }
    return all;
}

// e^v (kTen false) or 10^v (kTen true) of every lane; a vector with a lane out of the kernel's
// range takes the scalar functions.
template <class Real, class Bits, bool kTen>
[[gnu::always_inline]] inline Real exp_vector(const Real& v) noexcept {
    Real hi = v;
    Real lo = detail::splat<Real>(0.0);
    if constexpr (kTen) {
        // z ln 10 as the rounded product and its exact error (Dekker's product, each factor
        // split into halves of 26 bits), plus z times the rest of ln 10.
        static constexpr Real kLn10 = detail::splat<Real>(2.302585092994046);
        static constexpr Real kLn10Head = detail::splat<Real>(2.3025850653648376);
        static constexpr Real kLn10Tail = detail::splat<Real>(2.762920825460924e-08);
        static constexpr Real kLn10Rest = detail::splat<Real>(-2.1707562233822494e-16);
        static constexpr Real kSplit = detail::splat<Real>(134217729.0);  // 2^27 + 1
        hi = v * kLn10;
        const Real c = v * kSplit;
        const Real v_head = c - (c - v);
        const Real v_tail = v - v_head;
        const Real error = (((v_head * kLn10Head - hi) + v_head * kLn10Tail) + v_tail * kLn10Head) +
                           v_tail * kLn10Tail;
        lo = error + v * kLn10Rest;
    }
    if (all_within<Real, Bits>(hi, 700.0)) [[likely]] {
        return exp_kernel<Real, Bits, kTen>(hi, lo);
    }
    Real result;
    for (std::size_t lane = 0; lane < sizeof(Real) / sizeof(double); ++lane) {
        result[lane] = kTen ? ten_to_the(v[lane]) : std::exp(v[lane]);
    }
    return result;
}

// out[i] = exp_vector(x[i]) for i < n; the last values are padded to a whole vector, so every
// value comes from the same kernel wherever it stands.
template <class Real, class Bits, bool kTen>
[[gnu::always_inline]] inline void exp_vectors(const double* x, double* out,
                                               std::size_t n) noexcept {
    constexpr std::size_t kLanes = sizeof(Real) / sizeof(double);
    std::size_t i = 0;
    for (; i + kLanes <= n; i += kLanes) {
        Real v;
        std::memcpy(&v, x + i, sizeof v);
        const Real result = exp_vector<Real, Bits, kTen>(v);
        std::memcpy(out + i, &result, sizeof result);
    }
    if (i < n) {
        Real v = detail::splat<Real>(0.0);
        std::memcpy(&v, x + i, (n - i) * sizeof(double));
        const Real result = exp_vector<Real, Bits, kTen>(v);
        std::memcpy(out + i, &result, (n - i) * sizeof(double));
    }
}
#endif

template <bool kTen>
[[gnu::always_inline]] inline void exponentials_of(std::span<const double> x,
                                                   std::span<double> out) noexcept {
    const std::size_t n = std::min(x.size(), out.size());
#if QM_HAS_AVX2_CLONES
    exp_vectors<Double4, Bits4, kTen>(x.data(), out.data(), n);
#elif defined(__GNUC__)
    exp_vectors<Double2, Bits2, kTen>(x.data(), out.data(), n);
#else
    for (std::size_t i = 0; i < n; ++i) {
        out[i] = kTen ? ten_to_the(x[i]) : std::exp(x[i]);
    }
#endif
}

}  // namespace

QM_AVX2_CLONES void exponentials(std::span<const double> x, std::span<double> out) noexcept {
    exponentials_of<false>(x, out);
}

QM_AVX2_CLONES void powers_of_ten(std::span<const double> x, std::span<double> out) noexcept {
    exponentials_of<true>(x, out);
}

}  // namespace qm::dsp::world
