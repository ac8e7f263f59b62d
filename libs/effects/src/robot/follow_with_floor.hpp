#pragma once

#include <quillmarsh/dsp/envelope_follower.hpp>

namespace qm::effects {

// One step of a follower whose envelope is stored as 0 below `floor`; returns the level.
inline float follow_with_floor(dsp::EnvelopeFollower& follower, float x, float floor) noexcept {
    follower.process(x);
    if (follower.env < floor) {
        follower.env = 0.0f;
    }
    return follower.level();
}

}  // namespace qm::effects
