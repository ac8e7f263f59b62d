#pragma once

#include <bit>
#include <cmath>
#include <complex>
#include <cstdint>
#include <span>
#include <type_traits>

// Elementary functions for the WORLD stages where the C library's dominate a frame's cost: within
// an ulp or two of its values, and several times faster.

namespace qm::dsp::world {

struct SinCos {
    double sin;
    double cos;
};

namespace detail {

// Adding 1.5 × 2^52 to a double of magnitude below 2^51 rounds it to an integer, which then
// sits in the low mantissa bits (two's complement); subtracting it again gives that integer.
inline constexpr double kRoundToInteger = 6755399441055744.0;

// The sine and cosine kernel's arguments lie strictly within ±this; others go to the library.
inline constexpr double kSinCosKernelLimit = 1e5;

// A constant of the kernel's type: the value itself, or every lane of a vector set to it.
template <class Real>
constexpr Real splat(double v) noexcept {
    if constexpr (std::is_same_v<Real, double>) {
        return v;
    } else if constexpr (sizeof(Real) == 2 * sizeof(double)) {
        return Real{v, v};
    } else {
        static_assert(sizeof(Real) == 4 * sizeof(double));
        return Real{v, v, v, v};
    }
}

template <class Real>
struct ReducedAngle {
    Real r;        // x - k π/2, within [-π/4, π/4] up to rounding
    Real shifted;  // k + 1.5 × 2^52: k mod 4 in its lowest bits
};

// The first half of sin_cos_kernel, kept apart so loops over many angles can run the two halves
// as separate passes (shorter chains of dependent operations).
template <class Real>
inline ReducedAngle<Real> reduce_angle(const Real& x) noexcept {
    constexpr Real kTwoOverPi = splat<Real>(6.36619772367581382433e-01);
    // π/2 as 33 + 33 + 53 bits: k × the first two parts is exact for |k| < 2^20.
    constexpr Real kHalfPi1 = splat<Real>(1.57079632673412561417e+00);
    constexpr Real kHalfPi2 = splat<Real>(6.07710050630396597660e-11);
    constexpr Real kHalfPi2Tail = splat<Real>(2.02226624879595063154e-21);
    constexpr Real kRound = splat<Real>(kRoundToInteger);
    const Real shifted = x * kTwoOverPi + kRound;
    const Real k = shifted - kRound;
    return {((x - k * kHalfPi1) - k * kHalfPi2) - k * kHalfPi2Tail, shifted};
}

// The sine and cosine of a reduced angle r, before its quadrant is applied.
template <class Real>
inline void sin_cos_polynomials(const Real& r, Real& s, Real& c) noexcept {
    const Real z = r * r;
    const Real w = z * z;
    constexpr Real S1 = splat<Real>(-1.66666666666666324348e-01);
    constexpr Real S2 = splat<Real>(8.33333333332248946124e-03);
    constexpr Real S3 = splat<Real>(-1.98412698298579493134e-04);
    constexpr Real S4 = splat<Real>(2.75573137070700676789e-06);
    constexpr Real S5 = splat<Real>(-2.50507602534068634195e-08);
    constexpr Real S6 = splat<Real>(1.58969099521155010221e-10);
    // Both polynomials in pairs of terms (Estrin's scheme): a shorter chain of dependent
    // operations than Horner's rule, so more angles overlap in the processor's window.
    const Real w2 = w * w;
    const Real sin_poly = ((S1 + z * S2) + w * (S3 + z * S4)) + w2 * (S5 + z * S6);
    s = r + (z * r) * sin_poly;

    constexpr Real C1 = splat<Real>(4.16666666666666019037e-02);
    constexpr Real C2 = splat<Real>(-1.38888888888741095749e-03);
    constexpr Real C3 = splat<Real>(2.48015872894767294178e-05);
    constexpr Real C4 = splat<Real>(-2.75573143513906633035e-07);
    constexpr Real C5 = splat<Real>(2.08757232129817482790e-09);
    constexpr Real C6 = splat<Real>(-1.13596475577881948265e-11);
    const Real cos_poly = ((C1 + z * C2) + w * (C3 + z * C4)) + w2 * (C5 + z * C6);
    const Real half_z = splat<Real>(0.5) * z;
    const Real one_minus = splat<Real>(1.0) - half_z;
    c = one_minus + (((splat<Real>(1.0) - one_minus) - half_z) + w * cos_poly);
}

// The sine and cosine of k π/2 + r from those of r (s and c) and `shifted` of the reduction.
// Kept apart from the polynomials so a loop can apply it in a later pass, off their chain.
template <class Real, class Bits>
inline void apply_quadrant(const Real& s, const Real& c, const Real& shifted, Real& sin_out,
                           Real& cos_out) noexcept {
    // Quadrant q = k mod 4: (sin, cos) = (s, c), (c, -s), (-s, -c), (-c, s) for q = 0 … 3,
    // chosen without branches (successive arguments rarely share a pattern). For odd q the two
    // swap: each is xor-ed with s ^ c. The sine is negated for q = 2, 3 (bit 1 of q) and the
    // cosine for q = 1, 2 (bit 1 of q + 1, which is bit 1 xor bit 0 of q).
    const auto q = std::bit_cast<Bits>(shifted);
    const auto s_bits = std::bit_cast<Bits>(s);
    const auto c_bits = std::bit_cast<Bits>(c);
    const Bits swapped = (s_bits ^ c_bits) & (0 - (q & 1));
    const Bits sin_sign = (q << 62) & (std::uint64_t{1} << 63);
    const Bits cos_sign = sin_sign ^ (q << 63);
    sin_out = std::bit_cast<Real>(s_bits ^ (swapped ^ sin_sign));
    cos_out = std::bit_cast<Real>(c_bits ^ (swapped ^ cos_sign));
}

// The second half of sin_cos_kernel: the sine and cosine of the reduced angle.
template <class Real, class Bits>
inline void sin_cos_of_reduced(const Real& r, const Real& shifted, Real& sin_out,
                               Real& cos_out) noexcept {
    Real s;
    Real c;
    sin_cos_polynomials(r, s, c);
    apply_quadrant<Real, Bits>(s, c, shifted, sin_out, cos_out);
}

// The sine and cosine kernel for |x| < 1e5, on one double or on a vector of them (the same
// operations in the same order, so every lane gives the scalar result bit for bit). The argument
// is reduced by a three-part π/2 and the two kernels are the classic fdlibm polynomials on
// [-π/4, π/4]. `Bits` is the unsigned 64-bit integer type of the same shape as `Real`.
template <class Real, class Bits>
inline void sin_cos_kernel(const Real& x, Real& sin_out, Real& cos_out) noexcept {
    const ReducedAngle<Real> reduced = reduce_angle(x);
    sin_cos_of_reduced<Real, Bits>(reduced.r, reduced.shifted, sin_out, cos_out);
}

}  // namespace detail

// Sine and cosine together, within an ulp or so of the C library's, several times faster than
// it: the WORLD stages take thousands of them per frame (windows, lifters, minimum phases).
// Arguments beyond ±1e5, infinities and NaN go to the library.
inline SinCos sin_cos(double x) noexcept {
    if (!(std::abs(x) < detail::kSinCosKernelLimit)) [[unlikely]] {
        return {std::sin(x), std::cos(x)};
    }
    SinCos result;
    detail::sin_cos_kernel<double, std::uint64_t>(x, result.sin, result.cos);
    return result;
}

// sin_cos of every angle, two at a time (SSE2 lanes, or whatever the target offers): the
// values are exactly those of the scalar sin_cos. Writes as many as the shortest span holds.
void sin_cos(std::span<const double> angles, std::span<double> sines,
             std::span<double> cosines) noexcept;

inline double fast_cos(double x) noexcept {
    return sin_cos(x).cos;
}

// 10^z, within an ulp or two of std::pow(10, z) and about twice as fast: e^(z ln 10) with the
// rounding error of the product z × ln 10 carried along. Results near the ends of the double
// range, infinities and NaN come from std::pow.
inline double ten_to_the(double z) noexcept {
    constexpr double kLn10 = 2.302585092994046;            // nearest double to ln 10
    constexpr double kLn10Rest = -2.1707562233822494e-16;  // ln 10 - kLn10
    const double product = z * kLn10;
    if (!(std::abs(product) < 700.0)) [[unlikely]] {
        return std::pow(10.0, z);
    }
    const double error = std::fma(z, kLn10, -product) + z * kLn10Rest;
    return std::exp(product) * (1.0 + error);
}

// out[i] = sqrt(x[i]) (exactly std::sqrt's values), two at a time where the target has vectors.
// Writes as many as the shorter span holds; `out` may be `x`.
void square_roots(std::span<const double> x, std::span<double> out) noexcept;

// sin and cos of start + k × step for k < len cosines, within a few ulps of the library's values
// of those arguments: exact values every few steps, rotated in between by a small table, so most
// values cost a few multiplications. `sines` is written as far as it reaches (it may be empty).
void sin_cos_progression(double start, double step, std::span<double> sines,
                         std::span<double> cosines) noexcept;

// ---- Natural logarithms of many values ----

// out[i] = ln x[i], within an ulp of std::log (fdlibm's method, four values at a time where the
// target has vectors): nearly twice as fast over a spectrum's bins. Zero, negative,
// subnormal, infinite and NaN values get std::log's result. Writes as many as the shorter span
// holds; `out` may be `x`.
//
//     natural_logs(power, log_power);
void natural_logs(std::span<const double> x, std::span<double> out) noexcept;

// ---- Spectra from power and phase ----

// out[i] = √power[i] · (cos θ, sin θ) with θ = angle_scale × angles[i]: exactly the values of
// std::sqrt, sin_cos and the two products, in one pass (the square roots then cost no time of
// their own beside the polynomials). Writes as many as the shortest span holds.
//
//     polar_from_power(power, phase, -1.0 / n, spectrum);
void polar_from_power(std::span<const double> power, std::span<const double> angles,
                      double angle_scale, std::span<std::complex<double>> out) noexcept;
// As above, each value then multiplied by factors[i] (the plain complex product, without
// operator*'s recovery of infinities and NaN): one pass less over a spectrum that is filtered
// right away.
void polar_from_power(std::span<const double> power, std::span<const double> angles,
                      double angle_scale, std::span<const std::complex<double>> factors,
                      std::span<std::complex<double>> out) noexcept;

// ---- Exponentials of many values ----

// out[i] = e^x[i] and out[i] = 10^x[i], several values at a time (vectors of two or four where
// the build has them): within an ulp or two of std::exp and std::pow(10, x), and a few times
// faster over a whole spectrum. Arguments whose result would come near the ends of the double
// range, infinities and NaN go to the library. Write as many as the shorter span holds; `out`
// may be `x`.
//
//     powers_of_ten(decibels_over_20, amplitudes);
void exponentials(std::span<const double> x, std::span<double> out) noexcept;
void powers_of_ten(std::span<const double> x, std::span<double> out) noexcept;

}  // namespace qm::dsp::world
