#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include <quillmarsh/base/numeric.hpp>

namespace qm::dsp::world {

// Rounds half away from zero as MATLAB's round does, saturating to 32 bits; NaN gives 0. Inline:
// the stages round once per window sample.
inline std::int32_t matlab_round(double x) noexcept {
    return qm::saturating_cast<std::int32_t>(x > 0.0 ? x + 0.5 : x - 0.5);
}

// Linear interpolation of the table (x, y) at the ascending points xi into yi, extrapolating
// along the first interval before x[0] and along the last one from x[n-1] on. Writes
// min(len xi, len yi) values; a table of fewer than two points writes nothing.
void interp1(std::span<const double> x, std::span<const double> y, std::span<const double> xi,
             std::span<double> yi) noexcept;

// Zero-phase low-pass and down-sampling by an integer ratio (2 to 12), sized once for the
// longest input it will take.
class Decimator {
  public:
    explicit Decimator(std::uint64_t max_len);

    // Writes the decimated signal to `out` (as many samples as it holds) and returns the count
    // written; 0 for fewer than 10 input samples, a ratio of 0 or an input longer than max_len.
    std::uint64_t decimate(std::span<const double> x, std::uint64_t ratio,
                           std::span<double> out) noexcept;

  private:
    std::vector<double> padded_;
    std::vector<double> filtered_;
};

}  // namespace qm::dsp::world
