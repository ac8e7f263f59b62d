/*
 * Computes a make-up gain from a transposition and a formant shift, using one set of coefficients
 * for upward and another for downward shifts.
 */
#include "loudness.hpp"

#include <algorithm>
#include <cmath>

namespace qm::effects {

float loudness_compensation_db(float transposition_st, float formant_st) noexcept {
    const double p = transposition_st;
    const double f = formant_st;
    const double a = std::fabs(p);
    // For 12 semitones up and no formant shift: -0.098 + 4.088 = 3.99 dB, a gain of about 1.58.
    const double db =
        p >= 0.0 ? -0.0039 * a * f + 0.0113 * f * f - 0.282 * f - 0.0082 * a + 1.18 * std::sqrt(a)
                 : 0.0042 * a * f + 0.0094 * f * f - 0.189 * f - 0.259 * a + 1.03 * std::sqrt(a);
    // std::clamp would let NaN through, so it becomes 0 dB, a gain of 1.
    if (std::isnan(db)) {
        return 0.0f;
    }
    return static_cast<float>(std::clamp(db, -6.0, 12.0));
}

float shift_compensation_gain(float transposition_st, float formant_st) noexcept {
    return std::pow(10.0f, loudness_compensation_db(transposition_st, formant_st) / 20.0f);
}

}  // namespace qm::effects
