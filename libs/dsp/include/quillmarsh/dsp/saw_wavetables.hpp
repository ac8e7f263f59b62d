#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace qm::dsp {

// Band-limited sawtooth tables: twelve levels of detail, one period of 4096 samples each.
// Level 0 holds harmonics 1 to 2047, level n (1 to 11) harmonics 1 to 2^(11 - n). The wave is 0
// at phase 0, rises to its maximum just before phase 1/2, jumps to its minimum and rises back.
struct SawTables {
    static constexpr std::size_t kLevels = 12;
    static constexpr std::size_t kLength = 4096;

    std::vector<float> samples;  // level-major, kLevels x kLength
    double peak = 0.0;           // largest magnitude of level 0 before normalisation

    std::span<const float> level(std::uint64_t n) const noexcept {
        return std::span<const float>(samples).subspan(n * kLength, kLength);
    }
};

// Harmonic count of a level.
constexpr std::uint32_t saw_level_harmonics(std::uint64_t level) noexcept {
    return level == 0 ? 2047u : (1u << (11 - level));
}

// Builds the tables, every level divided by the peak of level 0 (so level 0 spans [-1, 1]).
SawTables build_saw_wavetables();

}  // namespace qm::dsp
