#pragma once

#include <cstddef>
#include <span>

namespace qm::effects::baby {

// The sum of x, added in four running sums so that the additions need not wait for each other
// (the same value as a plain loop up to rounding).
//
//     const double total = sum_of(envelope);
inline double sum_of(std::span<const double> x) noexcept {
    double sum0 = 0.0;
    double sum1 = 0.0;
    double sum2 = 0.0;
    double sum3 = 0.0;
    std::size_t i = 0;
    for (; i + 4 <= x.size(); i += 4) {
        sum0 += x[i];
        sum1 += x[i + 1];
        sum2 += x[i + 2];
        sum3 += x[i + 3];
    }
    for (; i < x.size(); ++i) {
        sum0 += x[i];
    }
    return (sum0 + sum1) + (sum2 + sum3);
}

}  // namespace qm::effects::baby
