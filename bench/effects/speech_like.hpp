#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

namespace qm::bench {

// Speech-like input at 48 kHz for the baby voice's benchmarks: syllables (three a second) of a
// voiced tone at `f0` with falling 1/k harmonics up to 8 kHz and a slight vibrato, with short
// pauses over a faint noise floor.
inline std::vector<float> speech_like(double f0, std::size_t length) {
    std::vector<float> x(length);
    std::uint32_t state = 22222u;
    double phase = 0.0;
    for (std::size_t i = 0; i < length; ++i) {
        const double t = static_cast<double>(i) / 48000.0;
        const double syllable = std::max(0.0, std::sin(2.0 * std::numbers::pi * 3.0 * t));
        phase += 2.0 * std::numbers::pi * f0 *
                 (1.0 + 0.02 * std::sin(2.0 * std::numbers::pi * 5.0 * t)) / 48000.0;
        double tone = 0.0;
        for (int k = 1; f0 * k < 8000.0; ++k) {
            tone += std::sin(phase * k) / k;
        }
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        const double noise = static_cast<double>(state) / 4294967296.0 - 0.5;
        x[i] = static_cast<float>(0.2 * syllable * tone + 1e-3 * noise);
    }
    return x;
}

}  // namespace qm::bench
