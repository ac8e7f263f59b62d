#pragma once

#include <string>

namespace qm {

// The shortest decimal text that reads back to the same value, written without an exponent and
// without a fractional part for whole numbers: 65, 70.25, 0.1, 1000000000000000000000, -0.
// Not-a-number is "NaN", infinities are "inf" and "-inf".
std::string shortest_text(float value);
std::string shortest_text(double value);

}  // namespace qm
