/*
 * Holds one constant preset for each space and hands it out by reference, so callers share static
 * data that outlives them. RoomReverb turns the milliseconds and decibels into samples and gains
 * when it is built, so an edit here reaches only rooms constructed later.
 */
#include "room_reverb.hpp"

namespace qm::effects {
namespace {

constexpr RoomPreset kCave = {
    .reflections = {{{40, -9}, {48, -11}, {57, -10}, {65, -13}, {74, -12}, {82, -15}, {90, -14}}},
    .reflection_count = 7,
    .early_damping_hz = 4000.0f,
    .predelay_ms = 15.0f,
    .reverb_size = 1.0f,
    .low_decay_s = 3.0f,
    .high_decay_s = 1.2f,
    .wet_gain_db = -9.7f,
};
// reflection_count must match the entries listed. The unused rest of the array is 0 ms at 0 dB,
// and counting it would add full-level taps one sample long. Delays beyond the 400 ms early window
// would be cut to it; 370 ms still fits.
constexpr RoomPreset kStadium = {
    .reflections = {{{110, -8}, {230, -12}, {370, -16}}},
    .reflection_count = 3,
    .early_damping_hz = 5000.0f,
    .predelay_ms = 25.0f,
    .reverb_size = 1.3f,
    .low_decay_s = 2.5f,
    .high_decay_s = 1.25f,
    .wet_gain_db = -2.0f,
};
constexpr RoomPreset kCathedral = {
    .reflections = {{{41, -12}, {58, -13}, {79, -14}, {103, -16}, {131, -17}}},
    .reflection_count = 5,
    .early_damping_hz = 5000.0f,
    .predelay_ms = 35.0f,
    .reverb_size = 1.5f,
    .low_decay_s = 5.5f,
    .high_decay_s = 2.75f,
    .wet_gain_db = -8.4f,
};
constexpr RoomPreset kBathroom = {
    .reflections = {{{3, -7}, {5, -8}, {7.5f, -9}, {10.5f, -10}, {14, -12}, {18, -13}}},
    .reflection_count = 6,
    .early_damping_hz = 12000.0f,
    .predelay_ms = 3.0f,
    .reverb_size = 0.45f,
    .low_decay_s = 0.7f,
    .high_decay_s = 0.63f,
    .wet_gain_db = -6.0f,
};

}  // namespace

const RoomPreset& room_preset(RoomSpace space) noexcept {
    switch (space) {
        case RoomSpace::Stadium:
            return kStadium;
        case RoomSpace::Cathedral:
            return kCathedral;
        case RoomSpace::Bathroom:
            return kBathroom;
        case RoomSpace::Cave:
            break;
    }
    // Reached by the cave and by any value outside the enum.
    return kCave;
}

}  // namespace qm::effects
