#pragma once

namespace qm::effects {

// The gain in dB that keeps a transposed voice as loud as the original: a fitted law of the
// transposition and the formant shift (both in semitones), clamped to -6..+12 dB. Apply it as
// 10^(dB / 20).
//
//     const float gain = std::pow(10.0f, loudness_compensation_db(12.0f, 0.0f) / 20.0f);
float loudness_compensation_db(float transposition_st, float formant_st) noexcept;

// The same law as a linear gain, 10^(dB / 20): from about 0.501 to 3.98.
float shift_compensation_gain(float transposition_st, float formant_st) noexcept;

}  // namespace qm::effects
