#pragma once

#include <cmath>
#include <cstdint>
#include <limits>
#include <stdexcept>
#include <vector>

namespace qm::dsp {

// Recursive states smaller than this are set to 0 so that decaying filters reach exact silence
// instead of crawling through denormal numbers.
inline constexpr float kFlushBelow = 1e-25f;

inline float flush_tiny(float value) noexcept {
    return std::fabs(value) < kFlushBelow ? 0.0f : value;
}

// flush_tiny that also sets a state that is no longer finite (NaN, an overflow to infinity) to
// 0, at the cost of one more comparison.
inline float flush_tiny_or_broken(float value) noexcept {
    const float magnitude = std::fabs(value);
    return (magnitude < kFlushBelow || !(magnitude <= std::numeric_limits<float>::max())) ? 0.0f
                                                                                          : value;
}

// A buffer length a block derived from its arguments, checked: a length no vector of floats
// can hold (from an absurd rate, size or delay) is refused with std::length_error at
// construction instead of wrapping round to a small buffer.
inline std::uint64_t checked_float_length(std::uint64_t length, const char* what) {
    if (length > std::vector<float>().max_size()) {
        throw std::length_error(what);
    }
    return length;
}

// Blocks that guard their input process a sample that is not finite as silence.
inline float finite_or_zero(float x) noexcept {
    return std::isfinite(x) ? x : 0.0f;
}

// The sample rate a block is built for: `rate` if finite and positive, otherwise 48000.
inline float rate_or_default(float rate) noexcept {
    return (std::isfinite(rate) && rate > 0.0f) ? rate : 48000.0f;
}

// tanh through one exponential: within 3e-7 of std::tanh everywhere (absolute), exactly 0 at 0
// and ±1 in the limits, and a few times faster than the library's tanh. For saturators in
// per-sample paths.
inline float tanh_fast(float x) noexcept {
    return 1.0f - 2.0f / (std::exp(2.0f * x) + 1.0f);
}

// A linear amplitude in decibels; 0 (silence) and below read negative infinity.
inline float amplitude_db(float amplitude) noexcept {
    return amplitude > 0.0f ? 20.0f * std::log10(amplitude)
                            : -std::numeric_limits<float>::infinity();
}

}  // namespace qm::dsp
