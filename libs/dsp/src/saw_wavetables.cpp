/*
 * Builds band-limited sawtooth tables by additive synthesis, one level per harmonic limit. For
 * each phase point a single pass over the harmonics keeps a running sum and copies it into a level
 * when that level's limit is reached; the second half of the period follows by odd symmetry.
 */
#include <bit>
#include <cmath>
#include <numbers>

#include <quillmarsh/dsp/saw_wavetables.hpp>

namespace qm::dsp {

SawTables build_saw_wavetables() {
    constexpr std::size_t n = SawTables::kLength;
    constexpr std::uint32_t top = 2047;
    std::vector<double> wave(SawTables::kLevels * n, 0.0);

    // The wave is odd about phase 0, so only the first half period is summed.
    for (std::size_t i = 0; i <= n / 2; ++i) {
        const double theta =
            static_cast<double>(i) * 2.0 * std::numbers::pi / static_cast<double>(n);
        const double two_cos = 2.0 * std::cos(theta);
        double sin_prev = 0.0;  // sin((j - 1) theta)
        double sin_j = std::sin(theta);
        double sum = 0.0;
        for (std::uint32_t j = 1; j <= top; ++j) {
            const double sign = (j % 2 == 1) ? 1.0 : -1.0;
            sum += sign * 2.0 / (static_cast<double>(j) * std::numbers::pi) * sin_j;
            // Level 0 stops at 2047 harmonics, level n >= 1 at 2^(11 - n).
            if (j == top || (std::has_single_bit(j) && j <= 1024)) {
                // For example, j = 1024 fills level 1, j = 8 level 8, and j = 1 level 11, which is
                // a plain sine.
                const std::size_t level = j == top ? 0 : 11 - std::countr_zero(j);
                wave[level * n + i] = sum;
                if (i >= 1 && i < n / 2) {
                    wave[level * n + (n - i)] = -sum;
                }
            }
            // Uses sin((j + 1) theta) = 2 cos(theta) sin(j theta) - sin((j - 1) theta), which
            // saves a sine call per harmonic.
            const double sin_next = two_cos * sin_j - sin_prev;
            sin_prev = sin_j;
            sin_j = sin_next;
        }
    }

    double peak = 0.0;
    // Only level 0 is scanned; its peak scales every level, so the levels keep their relative
    // loudness.
    for (std::size_t i = 0; i < n; ++i) {
        peak = std::fmax(peak, std::fabs(wave[i]));
    }
    SawTables tables;
    tables.peak = peak;
    tables.samples.resize(wave.size());
    for (std::size_t i = 0; i < wave.size(); ++i) {
        tables.samples[i] = static_cast<float>(wave[i] / peak);
    }
    return tables;
}

}  // namespace qm::dsp
