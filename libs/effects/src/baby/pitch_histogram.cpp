/*
 * Works with pitch on a logarithmic scale, so that quantiles and duplicate tests treat low and
 * high voices alike.
 */
#include "baby/pitch_histogram.hpp"

#include <algorithm>
#include <cmath>

namespace qm::effects::baby {

std::int64_t pitch_bin(double f_hz) noexcept {
    // 100 Hz lands in bin 48; 800 Hz and above would pass the end and stay in bin 191.
    return std::clamp<std::int64_t>(
        static_cast<std::int64_t>(std::floor(std::log2(f_hz / 50.0) * 48.0)), 0, 191);
}

double pitch_quantile(const PitchHistogram& bins, double total, double q, std::int64_t prior_bin,
                      double prior_weight, double not_reached) noexcept {
    const double target = q * (total + prior_weight);
    double sum = 0.0;
    for (std::size_t b = 0; b < bins.size(); ++b) {
        // A prior_bin outside the histogram matches no bin, yet its weight still raises the
        // target.
        const double weight =
            bins[b] + (static_cast<std::int64_t>(b) == prior_bin ? prior_weight : 0.0);
        if (sum + weight >= target) {
            const double fraction = weight > 0.0 ? (target - sum) / weight : 0.5;
            return std::clamp(50.0 * std::exp2((static_cast<double>(b) + fraction) / 48.0), 70.0,
                              300.0);
        }
        sum += weight;
    }
    return not_reached;
}

void F0Candidates::add(double f_hz) noexcept {
    // The negated comparisons also reject NaN.
    if (count >= f0.size() || !(f_hz >= 50.0) || !(f_hz <= ceiling_hz)) {
        return;
    }
    for (std::uint32_t i = 0; i < count; ++i) {
        // The first one held wins: after 100 Hz, 102 Hz (0.029 octave) is dropped and 105 Hz
        // (0.070) kept.
        if (std::abs(std::log2(f0[i] / f_hz)) < 0.04) {
            return;
        }
    }
    f0[count++] = f_hz;
}

}  // namespace qm::effects::baby
