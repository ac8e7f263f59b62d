#pragma once

#include <cstdint>

namespace qm::dsp {

// The noise generator of the signal blocks: a 32-bit xorshift (shifts 13, 17, 5). The seed is
// kept so that a reset restarts the same sequence; a seed of 0 (which would stay 0 forever) is
// replaced by 0x9e3779b9.
struct XorShift32 {
    std::uint32_t seed;
    std::uint32_t state;

    explicit constexpr XorShift32(std::uint32_t seed_in) noexcept
        : seed(seed_in == 0 ? 0x9e3779b9u : seed_in), state(seed) {}

    constexpr std::uint32_t next_u32() noexcept {
        std::uint32_t x = state;
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        state = x;
        return x;
    }

    // Uniform in [-1, 1), from the top 24 bits (exact in single precision).
    constexpr float next_sample() noexcept {
        return static_cast<float>(next_u32() >> 8) * (1.0f / 16777216.0f) * 2.0f - 1.0f;
    }

    constexpr void reset() noexcept { state = seed; }
};

}  // namespace qm::dsp
