#pragma once

#include <array>
#include <cmath>
#include <cstddef>
#include <limits>

namespace qm::dsp {

// Running mean square over the last 256 samples. The running sum is recomputed exactly once per
// lap of the window, and silence is recognised by counting non-zero squares, so a window of
// zeros reads as silence whatever rounding residue the running sum kept.
struct RmsWindow {
    static constexpr std::size_t kLength = 256;

    std::array<double, kLength> squares{};
    std::size_t index = 0;
    double sum = 0.0;
    std::size_t nonzero = 0;

    void push(float x) noexcept {
        const double old = squares[index];
        if (old != 0.0) {
            --nonzero;
        }
        const double sq = static_cast<double>(x) * static_cast<double>(x);
        if (sq != 0.0) {
            ++nonzero;
        }
        squares[index] = sq;
        sum = (sq - old) + sum;
        if (++index == kLength) {
            index = 0;
            double exact = -0.0;
            for (const double s : squares) {
                exact += s;
            }
            sum = exact;
        }
    }

    // The level in dBFS; negative infinity for silence.
    float level_db() const noexcept {
        constexpr float kSilence = -std::numeric_limits<float>::infinity();
        if (nonzero == 0) {
            return kSilence;
        }
        const double mean = std::fmax(sum, 0.0) * (1.0 / kLength);
        if (!(mean > 0x1p-150)) {  // below the smallest float
            return kSilence;
        }
        return 20.0f * std::log10(std::sqrt(static_cast<float>(mean)));
    }
};

}  // namespace qm::dsp
