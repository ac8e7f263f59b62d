#pragma once

#include <cstddef>
#include <span>

namespace qm::dsp {

// Σ term(i) for i < count, added in four running sums (term i goes to sum i mod 4, the terms
// past the last whole group of four to the first), so that the additions need not wait for
// each other. The same value as a plain loop up to rounding, and the same bits on every call.
// The sums are named locals: g++ keeps those in registers where it leaves an array on the stack.
//
//     const double energy = sum_in_four_lanes(n, [&](std::size_t i) { return x[i] * x[i]; });
template <class Term>
inline double sum_in_four_lanes(std::size_t count, Term&& term) {
    double sum0 = 0.0;
    double sum1 = 0.0;
    double sum2 = 0.0;
    double sum3 = 0.0;
    std::size_t i = 0;
    for (; i + 4 <= count; i += 4) {
        sum0 += term(i);
        sum1 += term(i + 1);
        sum2 += term(i + 2);
        sum3 += term(i + 3);
    }
    for (; i < count; ++i) {
        sum0 += term(i);
    }
    return (sum0 + sum1) + (sum2 + sum3);
}

// The sum of x in four running sums (above).
//
//     const double total = sum_in_four_lanes(spectrum);
inline double sum_in_four_lanes(std::span<const double> x) noexcept {
    return sum_in_four_lanes(x.size(), [x](std::size_t i) { return x[i]; });
}

}  // namespace qm::dsp
