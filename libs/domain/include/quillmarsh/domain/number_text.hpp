#pragma once

#include <string>

namespace qm::domain {

// The 32-bit value read back as a 64-bit one through its shortest decimal text, so that 0.1f
// widens to 0.1 and not to 0.10000000149011612. Non-finite values are kept as they are.
double widen_shortest(float value);

// "NaN", "Infinity", "-Infinity", or the shortest decimal text without exponent: 470, 0.1,
// and 0 for minus zero.
std::string plain_number_text(double value);

// Exactly `decimals` decimals (0 to 2), rounded half away from zero; the "-" is decided before
// rounding, so -0.04 with one decimal is "-0.0". Non-finite values as plain_number_text.
std::string fixed_text(double value, int decimals);

}  // namespace qm::domain
