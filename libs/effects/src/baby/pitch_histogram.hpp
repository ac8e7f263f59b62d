#pragma once

#include <array>
#include <cstdint>

namespace qm::effects::baby {

// The speaker-median histograms: 192 bins of 1/48 octave from 50 Hz.
using PitchHistogram = std::array<double, 192>;

// The bin of f: clamp(floor(log2(f / 50) × 48), 0, 191).
std::int64_t pitch_bin(double f_hz) noexcept;

// The q-quantile of a histogram holding `total` weight, with `prior_weight` added to bin
// `prior_bin`: the bins are walked until the running sum reaches q × (total + prior_weight);
// the result 50 × 2^((bin + fraction) / 48) interpolates within that bin (0.5 for an empty
// one) and is clamped to [70, 300] Hz; `not_reached` when the walk ends first.
double pitch_quantile(const PitchHistogram& bins, double total, double q, std::int64_t prior_bin,
                      double prior_weight, double not_reached) noexcept;

// One list of f0 candidates: at most 32, each within [50, ceiling] Hz and not within 0.04
// octave of one already held.
struct F0Candidates {
    std::array<double, 32> f0{};
    std::uint32_t count = 0;
    double ceiling_hz = 700.0;

    void add(double f_hz) noexcept;
};

}  // namespace qm::effects::baby
