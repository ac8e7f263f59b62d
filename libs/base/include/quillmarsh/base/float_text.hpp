#pragma once

#include <charconv>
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

// std::from_chars for a double, in every standard library the code is built with: the decimal
// or scientific number at the start of [first, last), read exactly and whatever the locale.
// Out of range leaves `value` unchanged and reports std::errc::result_out_of_range.
std::from_chars_result read_double(const char* first, const char* last, double& value);

}  // namespace qm
