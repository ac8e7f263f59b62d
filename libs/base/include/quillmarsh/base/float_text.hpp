#pragma once

#include <cstdint>
#include <string>

namespace qm {

// The shortest decimal digits that read back to the same finite value, for callers that lay
// them out in a form of their own. value = ±0.d₁d₂…dₙ × 10^point, so `point` is the number of
// digits before the decimal point (negative or zero for values below 0.1). Zero is the single
// digit "0" with point 1.
struct ShortestDigits {
    bool negative = false;
    char digits[24] = {};
    int count = 0;
    int point = 0;
};
ShortestDigits shortest_digits(float value) noexcept;
ShortestDigits shortest_digits(double value) noexcept;

// The shortest decimal text that reads back to the same value, written without an exponent and
// without a fractional part for whole numbers: 65, 70.25, 0.1, 1000000000000000000000, -0.
// Not-a-number is "NaN", infinities are "inf" and "-inf".
std::string shortest_text(float value);
std::string shortest_text(double value);

}  // namespace qm
