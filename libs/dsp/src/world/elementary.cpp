// Fast elementary functions for the WORLD stages.
// Follows WORLD by Masanori Morise (modified BSD licence; see THIRD_PARTY_NOTICES.md).

// The loops over many angles and over many logarithms are also compiled for AVX2 where the build
// makes clones (see cpu_clones.hpp). Their vectors of four (passed between inlined functions only)
// would change the calling convention if they ever crossed a call, which g++ reports however they
// are used.
#include <quillmarsh/base/cpu_clones.hpp>
#if QM_HAS_AVX2_CLONES
#pragma GCC diagnostic ignored "-Wpsabi"
#endif

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>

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

// The range checks of the kernels below, on bit patterns so a whole block costs no branch per
// value. For a positive finite limit, |x| - limit (as bit patterns, both below 2^63) has its sign
// bit set exactly when |x| < limit; NaN, whose pattern lies above every finite one, is outside.
template <class Bits>
[[gnu::always_inline]] inline Bits below_limit_flags(const Bits& bits, double limit) noexcept {
    constexpr std::uint64_t kNoSign = ~std::uint64_t{0} >> 1;
    return (bits & kNoSign) - std::bit_cast<std::uint64_t>(limit);
}

// Whether every lane of `flags` (from below_limit_flags, possibly and-ed over many vectors) has
// its sign bit set.
template <class Bits>
[[gnu::always_inline]] inline bool all_flagged(const Bits& flags) noexcept {
    std::uint64_t all = ~std::uint64_t{0};
    for (std::size_t lane = 0; lane < sizeof(Bits) / sizeof(std::uint64_t); ++lane) {
        all &= flags[lane];
    }
    return (all >> 63) != 0;
}

// Whether any lane of `flags` has its sign bit set: not every lane of the complement is clear.
template <class Bits>
[[gnu::always_inline]] inline bool any_flagged(const Bits& flags) noexcept {
    return !all_flagged<Bits>(~flags);
}

// Whether every angle in x[0 … count) lies within ±1e5, the sine and cosine kernel's range.
template <class Bits>
[[gnu::always_inline]] inline bool all_within_kernel_range(const double* x,
                                                           std::size_t count) noexcept {
    constexpr std::size_t kLanes = sizeof(Bits) / sizeof(std::uint64_t);
    Bits flags = ~Bits{};
    for (std::size_t i = 0; i < count; i += kLanes) {
        Bits bits;
        std::memcpy(&bits, x + i, sizeof bits);
        flags &= below_limit_flags(bits, detail::kSinCosKernelLimit);
    }
    return all_flagged(flags);
}

// sin_cos of angles[0 … n) in blocks of vectors of `Real` (lanes of the scalar kernel); the
// values left over are returned to the caller. A block is checked first, so the kernel's loops
// have no branch; a block with an angle beyond the kernel's range (rare) goes angle by angle. The
// reduction and the polynomials run as two passes over the block, each a short chain of
// dependent operations, so the processor overlaps many more vectors than in one long chain.
template <class Real, class Bits>
[[gnu::always_inline]] inline std::size_t sin_cos_vectors(std::span<const double> angles,
                                                          std::span<double> sines,
                                                          std::span<double> cosines,
                                                          std::size_t n) noexcept {
    constexpr std::size_t kLanes = sizeof(Real) / sizeof(double);
    constexpr std::size_t kVectors = 16;
    std::size_t i = 0;
    while (i + kLanes <= n) {
        const std::size_t count = std::min(kVectors * kLanes, (n - i) / kLanes * kLanes);
        if (all_within_kernel_range<Bits>(angles.data() + i, count)) [[likely]] {
            std::array<detail::ReducedAngle<Real>, kVectors> reduced;
            for (std::size_t j = 0; j < count / kLanes; ++j) {
                Real x;
                std::memcpy(&x, angles.data() + i + j * kLanes, sizeof x);
                reduced[j] = detail::reduce_angle(x);
            }
            for (std::size_t j = 0; j < count / kLanes; ++j) {
                Real s;
                Real c;
                detail::sin_cos_of_reduced<Real, Bits>(reduced[j].r, reduced[j].shifted, s, c);
                std::memcpy(sines.data() + i + j * kLanes, &s, sizeof s);
                std::memcpy(cosines.data() + i + j * kLanes, &c, sizeof c);
            }
        } else {
            for (std::size_t j = i; j < i + count; ++j) {
                const SinCos sc = sin_cos(angles[j]);
                sines[j] = sc.sin;
                cosines[j] = sc.cos;
            }
        }
        i += count;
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

// ---- Natural logarithms of many values ----

namespace {

// ln 2 as a head of 32 significant bits (k × it is exact for the exponents k of a double) and
// the rest, for the logarithm's and the exponential's reductions.
constexpr double kLn2Head = 6.93147180369123816490e-01;
constexpr double kLn2Rest = 1.90821492927058770002e-10;

// ln x for positive normal x, on one double or on a vector of them (the same operations in the
// same order in every lane). fdlibm's method: x = 2^k m with √2/2 ≤ m < √2, f = m - 1,
// s = f / (2 + f), ln m = 2 artanh s = f - f²/2 + s (f²/2 + R(s²)); below an ulp from the exact
// value. The split is integer arithmetic on the bits: adding 1 - √2/2 to the exponent field
// carries into it exactly when m would reach √2. The kernel comes in two halves, so loops over
// many values can run them as separate passes: each is a short chain of dependent operations.
template <class Real>
struct LogSplit {
    Real f;  // m - 1
    Real s;  // f / (2 + f)
    Real k;
};

template <class Real, class Bits>
[[gnu::always_inline]] inline LogSplit<Real> natural_log_split(const Real& x) noexcept {
    constexpr std::uint64_t kHalfRoot2Bits = 0x3fe6a09e667f3bcd;  // √2/2
    constexpr std::uint64_t kOneBits = 0x3ff0000000000000;
    constexpr std::uint64_t kMantissa = (std::uint64_t{1} << 52) - 1;
    const auto bits = std::bit_cast<Bits>(x);
    const Bits shifted = bits + (kOneBits - kHalfRoot2Bits);
    const Bits biased_k = shifted >> 52;  // k + 1023
    const auto m = std::bit_cast<Real>((shifted & kMantissa) + kHalfRoot2Bits);
    // k as a double: the biased exponent in the low mantissa bits of 2^52, less 2^52 + 1023.
    constexpr std::uint64_t kTwo52Bits = 0x4330000000000000;
    const Real k =
        std::bit_cast<Real>(biased_k | kTwo52Bits) - detail::splat<Real>(4503599627371519.0);
    const Real f = m - detail::splat<Real>(1.0);
    return {f, f / (detail::splat<Real>(2.0) + f), k};
}

template <class Real>
[[gnu::always_inline]] inline Real natural_log_finish(const Real& f, const Real& s,
                                                      const Real& k) noexcept {
    constexpr Real Lg1 = detail::splat<Real>(6.666666666666735130e-01);
    constexpr Real Lg2 = detail::splat<Real>(3.999999999940941908e-01);
    constexpr Real Lg3 = detail::splat<Real>(2.857142874366239149e-01);
    constexpr Real Lg4 = detail::splat<Real>(2.222219843214978396e-01);
    constexpr Real Lg5 = detail::splat<Real>(1.818357216161805012e-01);
    constexpr Real Lg6 = detail::splat<Real>(1.531383769920937332e-01);
    constexpr Real Lg7 = detail::splat<Real>(1.479819860511658591e-01);
    constexpr Real kLn2High = detail::splat<Real>(kLn2Head);
    constexpr Real kLn2Low = detail::splat<Real>(kLn2Rest);
    const Real half_f_squared = detail::splat<Real>(0.5) * f * f;
    // R(z) = Lg1 z + Lg2 z² + … + Lg7 z⁷ in pairs of terms (Estrin's scheme), so the additions
    // need not wait for each other.
    const Real z = s * s;
    const Real w = z * z;
    const Real zw = z * w;
    const Real zw2 = zw * w;
    // The powers of z multiply each pair of terms separately, so no multiplication waits for
    // the whole sum.
    const Real r = (z * (Lg1 + z * Lg2) + zw * (Lg3 + z * Lg4)) + zw2 * ((Lg5 + z * Lg6) + w * Lg7);
    return s * (half_f_squared + r) + k * kLn2Low - half_f_squared + f + k * kLn2High;
}

template <class Real, class Bits>
[[gnu::always_inline]] inline Real natural_log_kernel(const Real& x) noexcept {
    const LogSplit<Real> split = natural_log_split<Real, Bits>(x);
    return natural_log_finish(split.f, split.s, split.k);
}

double natural_log(double x) noexcept {
    if (!(x >= std::numeric_limits<double>::min() && x <= std::numeric_limits<double>::max()))
        [[unlikely]] {
        return std::log(x);
    }
    return natural_log_kernel<double, std::uint64_t>(x);
}

// Flags the values that are not positive normal numbers (so not for the kernel): the sign bit of
// a lane is set for them. On the bit patterns, t = x - DBL_MIN must lie below DBL_MAX - DBL_MIN +
// 1 = 2^63 - 2^53 as an unsigned number; it does exactly when neither t nor t + 2^53 has its sign
// bit set. Integer arithmetic, so a whole block is checked without a branch per value.
template <class Bits>
[[gnu::always_inline]] inline Bits not_normal_flags(const Bits& bits) noexcept {
    constexpr std::uint64_t kSmallestBits = 0x0010000000000000;
    constexpr std::uint64_t kTwo53 = 0x0020000000000000;
    const Bits t = bits - kSmallestBits;
    return t | (t + kTwo53);
}

// natural_log of x[0 … n) in blocks of vectors of `Real`; the values left over are returned to
// the caller. The first pass over a block also flags the values outside the kernel's range (its
// integer work fits beside the divisions, which bound that pass); a block with such a value
// (rare) is then redone value by value, so the kernel's loops have no branch.
template <class Real, class Bits>
[[gnu::always_inline]] inline std::size_t natural_log_vectors(std::span<const double> x,
                                                              std::span<double> out,
                                                              std::size_t n) noexcept {
    constexpr std::size_t kLanes = sizeof(Real) / sizeof(double);
    constexpr std::size_t kBlock = 16 * kLanes;
    std::size_t i = 0;
    for (; i + kLanes <= n; i += kBlock) {
        const std::size_t count = std::min(kBlock, (n - i) / kLanes * kLanes);
        std::array<LogSplit<Real>, kBlock / kLanes> splits;
        Bits flags{};
        for (std::size_t j = 0; j < count / kLanes; ++j) {
            Real v;
            std::memcpy(&v, x.data() + i + j * kLanes, sizeof v);
            // Other values split into finite garbage (m - 1 lies in [-0.3, 0.42] whatever the
            // bits), which is never used.
            flags |= not_normal_flags(std::bit_cast<Bits>(v));
            splits[j] = natural_log_split<Real, Bits>(v);
        }
        if (!any_flagged(flags)) [[likely]] {
            for (std::size_t j = 0; j < count / kLanes; ++j) {
                const Real logs = natural_log_finish(splits[j].f, splits[j].s, splits[j].k);
                std::memcpy(out.data() + i + j * kLanes, &logs, sizeof logs);
            }
        } else {
            for (std::size_t j = i; j < i + count; ++j) {
                out[j] = natural_log(x[j]);
            }
        }
        if (count < kBlock) {
            return i + count;
        }
    }
    return i;
}

}  // namespace

QM_AVX2_CLONES void natural_logs(std::span<const double> x, std::span<double> out) noexcept {
    const std::size_t n = std::min(x.size(), out.size());
#if QM_HAS_AVX2_CLONES
    std::size_t i = natural_log_vectors<Double4, Bits4>(x, out, n);
#else
    std::size_t i = natural_log_vectors<Double2, Bits2>(x, out, n);
#endif
    for (; i < n; ++i) {
        out[i] = natural_log(x[i]);
    }
}

// ---- Spectra from power and phase ----

namespace {

// The square roots of two values: SSE2's (correctly rounded, as std::sqrt) where the target has
// it.
[[gnu::always_inline]] inline Double2 square_roots_of_pair(const Double2& x) noexcept {
#if defined(__SSE2__)
    return std::bit_cast<Double2>(_mm_sqrt_pd(std::bit_cast<__m128d>(x)));
#else
    return Double2{std::sqrt(x[0]), std::sqrt(x[1])};
#endif
}

// The square roots of a vector's worth of values at x, a pair at a time, joined in registers.
template <class Real>
[[gnu::always_inline]] inline Real load_square_roots(const double* x) noexcept {
    Double2 low;
    std::memcpy(&low, x, sizeof low);
    if constexpr (sizeof(Real) == sizeof(Double2)) {
        return square_roots_of_pair(low);
    } else {
        static_assert(sizeof(Real) == 2 * sizeof(Double2));
        Double2 high;
        std::memcpy(&high, x + 2, sizeof high);
        return __builtin_shufflevector(square_roots_of_pair(low), square_roots_of_pair(high), 0, 1,
                                       2, 3);
    }
}

// Stores the complex values (re[lane], im[lane]) at out, an array of (re, im) pairs as
// std::complex guarantees.
template <class Real>
[[gnu::always_inline]] inline void store_interleaved(const Real& re, const Real& im,
                                                     std::complex<double>* complex_out) noexcept {
    auto* out = reinterpret_cast<double*>(complex_out);
    if constexpr (sizeof(Real) == 4 * sizeof(double)) {
        // Pairs within each 128-bit half (cheap shuffles), stored a half at a time.
        const Real even = __builtin_shufflevector(re, im, 0, 4, 2, 6);
        const Real odd = __builtin_shufflevector(re, im, 1, 5, 3, 7);
        constexpr std::size_t kHalf = sizeof(Real) / 2;
        const auto* even_bytes = reinterpret_cast<const char*>(&even);
        const auto* odd_bytes = reinterpret_cast<const char*>(&odd);
        std::memcpy(out, even_bytes, kHalf);
        std::memcpy(out + 2, odd_bytes, kHalf);
        std::memcpy(out + 4, even_bytes + kHalf, kHalf);
        std::memcpy(out + 6, odd_bytes + kHalf, kHalf);
    } else {
        static_assert(sizeof(Real) == 2 * sizeof(double));
        const Real low = __builtin_shufflevector(re, im, 0, 2);
        const Real high = __builtin_shufflevector(re, im, 1, 3);
        std::memcpy(out, &low, sizeof low);
        std::memcpy(out + 2, &high, sizeof high);
    }
}

// Loads the complex values at `in` as their real parts and their imaginary parts, the reverse of
// store_interleaved.
template <class Real>
[[gnu::always_inline]] inline void load_deinterleaved(const std::complex<double>* complex_in,
                                                      Real& re, Real& im) noexcept {
    const auto* in = reinterpret_cast<const double*>(complex_in);
    std::array<Double2, sizeof(Real) / sizeof(double)> values;  // one complex value each
    for (std::size_t k = 0; k < values.size(); ++k) {
        std::memcpy(&values[k], in + 2 * k, sizeof values[k]);
    }
    if constexpr (sizeof(Real) == 4 * sizeof(double)) {
        // Pairs within each 128-bit half, as they are stored.
        const Real even = __builtin_shufflevector(values[0], values[2], 0, 1, 2, 3);
        const Real odd = __builtin_shufflevector(values[1], values[3], 0, 1, 2, 3);
        re = __builtin_shufflevector(even, odd, 0, 4, 2, 6);
        im = __builtin_shufflevector(even, odd, 1, 5, 3, 7);
    } else {
        static_assert(sizeof(Real) == 2 * sizeof(double));
        re = __builtin_shufflevector(values[0], values[1], 0, 2);
        im = __builtin_shufflevector(values[0], values[1], 1, 3);
    }
}

// One value of polar_from_power, times `factor` if there is one (the plain complex product).
std::complex<double> polar_value(double power, double angle,
                                 const std::complex<double>* factor) noexcept {
    const SinCos sc = sin_cos(angle);
    const double magnitude = std::sqrt(power);
    const double re = magnitude * sc.cos;
    const double im = magnitude * sc.sin;
    if (factor == nullptr) {
        return {re, im};
    }
    return {re * factor->real() - im * factor->imag(), re * factor->imag() + im * factor->real()};
}

// polar_from_power over [0 … n) in blocks of vectors, as sin_cos_vectors: the angles are scaled
// and reduced in a first pass, which also checks them; the polynomials follow in a second and
// the quadrants, roots and products in a third. A block with an angle beyond the kernel's range
// goes value by value.
template <class Real, class Bits, bool kWithFactors>
[[gnu::always_inline]] inline std::size_t polar_vectors(std::span<const double> power,
                                                        std::span<const double> angles,
                                                        double angle_scale,
                                                        const std::complex<double>* factors,
                                                        std::span<std::complex<double>> out,
                                                        std::size_t n) noexcept {
    constexpr std::size_t kLanes = sizeof(Real) / sizeof(double);
    constexpr std::size_t kVectors = 16;
    const Real scale = detail::splat<Real>(angle_scale);
    std::size_t i = 0;
    while (i + kLanes <= n) {
        const std::size_t vectors = std::min(kVectors, (n - i) / kLanes);
        std::array<detail::ReducedAngle<Real>, kVectors> reduced;
        Bits in_range = ~Bits{};  // sign bits stay set while every angle is within ±1e5
        for (std::size_t j = 0; j < vectors; ++j) {
            Real x;
            std::memcpy(&x, angles.data() + i + j * kLanes, sizeof x);
            x *= scale;
            in_range &= below_limit_flags(std::bit_cast<Bits>(x), detail::kSinCosKernelLimit);
            reduced[j] = detail::reduce_angle(x);
        }
        if (all_flagged(in_range)) [[likely]] {
            // The polynomials' pass holds nothing else: the quadrants and the square roots
            // follow with the products, so more angles fit in the processor's window while
            // their chains of dependent operations run.
            std::array<Real, kVectors> sines;
            std::array<Real, kVectors> cosines;
            for (std::size_t j = 0; j < vectors; ++j) {
                detail::sin_cos_polynomials(reduced[j].r, sines[j], cosines[j]);
            }
            for (std::size_t j = 0; j < vectors; ++j) {
                Real sine;
                Real cosine;
                detail::apply_quadrant<Real, Bits>(sines[j], cosines[j], reduced[j].shifted, sine,
                                                   cosine);
                const Real magnitude = load_square_roots<Real>(power.data() + i + j * kLanes);
                const Real re = magnitude * cosine;
                const Real im = magnitude * sine;
                if constexpr (kWithFactors) {
                    Real factor_re;
                    Real factor_im;
                    load_deinterleaved(factors + i + j * kLanes, factor_re, factor_im);
                    store_interleaved(re * factor_re - im * factor_im,
                                      re * factor_im + im * factor_re, out.data() + i + j * kLanes);
                } else {
                    store_interleaved(re, im, out.data() + i + j * kLanes);
                }
            }
        } else {
            for (std::size_t j = i; j < i + vectors * kLanes; ++j) {
                out[j] = polar_value(power[j], angle_scale * angles[j],
                                     kWithFactors ? factors + j : nullptr);
            }
        }
        i += vectors * kLanes;
    }
    return i;
}

template <bool kWithFactors>
[[gnu::always_inline]] inline void polar_values(std::span<const double> power,
                                                std::span<const double> angles, double angle_scale,
                                                const std::complex<double>* factors,
                                                std::span<std::complex<double>> out,
                                                std::size_t n) noexcept {
#if QM_HAS_AVX2_CLONES
    std::size_t i =
        polar_vectors<Double4, Bits4, kWithFactors>(power, angles, angle_scale, factors, out, n);
#else
    std::size_t i =
        polar_vectors<Double2, Bits2, kWithFactors>(power, angles, angle_scale, factors, out, n);
#endif
    for (; i < n; ++i) {
        out[i] =
            polar_value(power[i], angle_scale * angles[i], kWithFactors ? factors + i : nullptr);
    }
}

}  // namespace

QM_AVX2_CLONES void polar_from_power(std::span<const double> power, std::span<const double> angles,
                                     double angle_scale,
                                     std::span<std::complex<double>> out) noexcept {
    const std::size_t n = std::min({power.size(), angles.size(), out.size()});
    polar_values<false>(power, angles, angle_scale, nullptr, out, n);
}

QM_AVX2_CLONES void polar_from_power(std::span<const double> power, std::span<const double> angles,
                                     double angle_scale,
                                     std::span<const std::complex<double>> factors,
                                     std::span<std::complex<double>> out) noexcept {
    const std::size_t n = std::min({power.size(), angles.size(), factors.size(), out.size()});
    polar_values<true>(power, angles, angle_scale, factors.data(), out, n);
}

// ---- Exponentials of many values ----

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
    static constexpr Real kLn2Hi = splat<Real>(kLn2Head);
    static constexpr Real kLn2Lo = splat<Real>(kLn2Rest);
    static constexpr Real kRound = splat<Real>(detail::kRoundToInteger);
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
    if (all_flagged(below_limit_flags(std::bit_cast<Bits>(hi), 700.0))) [[likely]] {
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
