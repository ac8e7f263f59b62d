#pragma once

#include <array>
#include <cstdint>
#include <limits>

#include <quillmarsh/dsp/biquad.hpp>
#include <quillmarsh/dsp/envelope_follower.hpp>

namespace qm::dsp {

// Levels of the voice-activity detectors are dBFS clamped at this floor.
inline constexpr float kSilenceDb = -120.0f;

// The band-limited (100 Hz to 4 kHz) level of a voice in dBFS, followed every sample and read
// in decibels once per 16 samples.
struct VoiceBandLevel {
    RampedBiquad hp;
    RampedBiquad lp;
    EnvelopeFollower follower;
    float level_db = kSilenceDb;

    VoiceBandLevel(float sample_rate, float rise_s, float fall_s) noexcept;

    // Filters and follows one sample; at a control point of `position` updates `level_db` and
    // returns true.
    bool process(std::uint64_t position, float x) noexcept;
    void reset() noexcept;
};

// An adaptive noise floor: the minimum over six slots of level minima, each slot 500 ms long
// (about three seconds of history).
struct NoiseFloorTracker {
    static constexpr std::size_t kSlots = 6;
    static constexpr float kEmpty = std::numeric_limits<float>::infinity();

    std::array<float, kSlots> minima;
    std::uint64_t minima_pos = 0;
    std::uint64_t slot_blocks = 0;
    std::uint64_t blocks_per_slot;  // control points per slot
    float floor_db = kSilenceDb;
    float slot_min = kEmpty;

    explicit NoiseFloorTracker(float sample_rate) noexcept;

    // Adds one control point's level and returns the floor.
    float update(float level_db) noexcept;
    // Forgets the history; the current slot starts with `blocks` control points at `level_db`.
    void restart(std::uint64_t blocks, float level_db) noexcept;
};

// round(seconds x rate) as a count: nearest, negative or non-finite results give 0.
std::uint64_t samples_for(double seconds, float sample_rate) noexcept;

}  // namespace qm::dsp
