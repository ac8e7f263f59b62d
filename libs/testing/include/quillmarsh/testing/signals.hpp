#pragma once

#include <cmath>
#include <cstddef>
#include <numbers>
#include <vector>

namespace qm::testing {

// `count` samples of amplitude × sin(phase + 2π·hz·i / rate), computed in double precision.
//
//     const std::vector<float> tone = sine(440.0, 48000.0, 4800, 0.5);
inline std::vector<float> sine(double hz, double rate, std::size_t count, double amplitude = 1.0,
                               double phase = 0.0) {
    std::vector<float> out(count);
    for (std::size_t i = 0; i < count; ++i) {
        out[i] =
            static_cast<float>(amplitude * std::sin(phase + 2.0 * std::numbers::pi * hz *
                                                                static_cast<double>(i) / rate));
    }
    return out;
}

}  // namespace qm::testing
