/*
 * Bundles the pitch corrector's rate-dependent state, which prepare() builds as a unit and
 * process() runs sample by sample from tracker through overlap-add to limiter. Its reset clears
 * signal history but keeps the delays and the energy coefficient.
 */
#pragma once

#include <array>
#include <cstdint>

#include <quillmarsh/dsp/pitch_tracker.hpp>

#include "pitch_snap.hpp"
#include "pitch_snap/overlap_add.hpp"
#include "soft_limiter.hpp"

namespace qm::effects {

// What the pitch corrector builds for the stream's rate.
struct PitchSnapEffect::Engine {
    dsp::PitchTracker tracker;
    pitch_snap::OverlapAdd overlap_add;
    pitch_snap::ControlRing control;
    SoftLimiter limiter;
    std::uint64_t tracker_delay;
    std::uint64_t analysis_delay;
    std::uint64_t onset_reach;
    float energy_coeff;
    float energy_in = 0.0f;
    std::array<float, 2> energy_voice{};
    void reset() noexcept {
        tracker.reset();
        overlap_add.reset();
        control.clear();
        limiter.reset();
        energy_in = 0.0f;
        energy_voice = {};
    }
};

}  // namespace qm::effects
