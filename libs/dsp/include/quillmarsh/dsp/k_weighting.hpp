#pragma once

#include <quillmarsh/dsp/biquad.hpp>

namespace qm::dsp {

// The frequency weighting of ITU-R BS.1770 loudness meters ("K-weighting"): a +4 dB high shelf
// above about 1.7 kHz that models the head, then a second-order high-pass near 38 Hz. Both
// stages are designed from their analogue prototypes for the rate they are built for, so at
// 48 kHz they reproduce the recommendation's published coefficients.
//
//     KWeighting weighting(48000.0f);
//     const float weighted = weighting.process(sample);
//     energy += weighted * weighted;
class KWeighting {
  public:
    static constexpr double kShelfHz = 1681.9745;
    static constexpr double kShelfGainDb = 4.0;
    static constexpr double kShelfQ = 0.70710678;  // shelf slope 1
    static constexpr double kHighPassHz = 38.13547;
    static constexpr double kHighPassResonanceDb = -6.0157;  // Q 0.5

    // A rate that is not finite or not above 4 kHz (where the shelf would reach Nyquist) is
    // taken as 48,000 Hz.
    explicit KWeighting(float sample_rate) noexcept;

    float process(float x) noexcept {
        return static_cast<float>(high_pass_state_.run(high_pass_, shelf_state_.run(shelf_, x)));
    }
    void reset() noexcept {
        shelf_state_ = {};
        high_pass_state_ = {};
    }

    const BiquadCoeffs& shelf() const noexcept { return shelf_; }
    const BiquadCoeffs& high_pass() const noexcept { return high_pass_; }

  private:
    BiquadCoeffs shelf_;
    BiquadCoeffs high_pass_;
    BiquadState shelf_state_;
    BiquadState high_pass_state_;
};

}  // namespace qm::dsp
