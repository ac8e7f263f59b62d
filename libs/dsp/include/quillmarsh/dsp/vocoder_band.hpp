#pragma once

#include <array>

#include <quillmarsh/dsp/biquad.hpp>
#include <quillmarsh/dsp/envelope_follower.hpp>

namespace qm::dsp {

// One band of a channel vocoder: three fourth-order band filters (for the voice, the carrier
// and the noise carrier) each followed by an envelope follower.
struct VocoderBand {
    std::array<RampedBiquadCascade, 3> filters;
    std::array<EnvelopeFollower, 3> followers;

    // Snaps and redesigns the filters and clears their state; the followers' envelopes go to 0
    // (their coefficients and modes stay).
    void reset() noexcept {
        for (RampedBiquadCascade& filter : filters) {
            filter.reset();
        }
        for (EnvelopeFollower& follower : followers) {
            follower.env = 0.0f;
        }
    }
};

}  // namespace qm::dsp
