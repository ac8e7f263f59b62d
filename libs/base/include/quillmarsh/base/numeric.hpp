#pragma once

#include <cmath>
#include <concepts>
#include <limits>

namespace qm {

// Converts a float to an integer type, saturating at the type's bounds: NaN gives 0, values
// beyond the range (infinities included) give the nearest bound, everything else is truncated
// toward zero.
template <std::integral I, std::floating_point F>
constexpr I saturating_cast(F value) noexcept {
    if (std::isnan(value)) {
        return 0;
    }
    // The bounds as floats: the lower one is exact (0 or a power of two), the upper one is
    // max + 1, which is also exact, so a value is in range when it is strictly below it.
    constexpr F lower = static_cast<F>(std::numeric_limits<I>::min());
    constexpr F upper_exclusive = static_cast<F>(std::numeric_limits<I>::max() / 2 + 1) * F(2);
    if (value <= lower) {
        return std::numeric_limits<I>::min();
    }
    if (value >= upper_exclusive) {
        return std::numeric_limits<I>::max();
    }
    return static_cast<I>(value);
}

// Rounds half away from zero (2.5 → 3, −2.5 → −3), then converts with saturation.
template <std::integral I, std::floating_point F>
constexpr I round_to(F value) noexcept {
    return saturating_cast<I>(std::round(value));
}

// Unsigned addition pinned at the type's maximum instead of wrapping.
template <std::unsigned_integral U>
constexpr U saturating_add(U a, U b) noexcept {
    const U sum = static_cast<U>(a + b);
    return sum < a ? std::numeric_limits<U>::max() : sum;
}

// Signed arithmetic pinned at the type's bounds instead of overflowing.
//
//     saturating_add<std::int64_t>(INT64_MAX, 1);     // INT64_MAX
//     saturating_sub<std::int64_t>(INT64_MIN, 1);     // INT64_MIN
//     saturating_mul<std::int64_t>(INT64_MAX, -2);    // INT64_MIN
template <std::signed_integral I>
constexpr I saturating_add(I a, I b) noexcept {
    I out{};
    if (__builtin_add_overflow(a, b, &out)) {
        return b > 0 ? std::numeric_limits<I>::max() : std::numeric_limits<I>::min();
    }
    return out;
}

template <std::signed_integral I>
constexpr I saturating_sub(I a, I b) noexcept {
    I out{};
    if (__builtin_sub_overflow(a, b, &out)) {
        return b < 0 ? std::numeric_limits<I>::max() : std::numeric_limits<I>::min();
    }
    return out;
}

template <std::signed_integral I>
constexpr I saturating_mul(I a, I b) noexcept {
    I out{};
    if (__builtin_mul_overflow(a, b, &out)) {
        return (a < 0) == (b < 0) ? std::numeric_limits<I>::max() : std::numeric_limits<I>::min();
    }
    return out;
}

}  // namespace qm
