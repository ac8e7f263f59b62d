/*
 * Measures the level of a signal between roughly 100 Hz and 4 kHz, and tracks the floor beneath a
 * run of levels. VoiceBandLevel filters and follows every sample but refreshes level_db only at
 * control points, where process returns true. NoiseFloorTracker keeps slot minima in a ring and
 * reports the lowest, so a drop shows at once while a rise waits until older minima are
 * overwritten.
 */
#include <algorithm>
#include <cmath>

#include <quillmarsh/base/numeric.hpp>
#include <quillmarsh/dsp/voice_activity.hpp>

namespace qm::dsp {

namespace {

constexpr float kQuietLevel = 1e-6f;  // below this the level reads as the silence floor

}  // namespace

// NaN, infinite, zero and negative products give 0; 0.01 s at 44100 gives 441.
std::uint64_t samples_for(double seconds, float sample_rate) noexcept {
    const double samples = std::round(seconds * static_cast<double>(sample_rate));
    return std::isfinite(samples) && samples > 0.0 ? saturating_cast<std::uint64_t>(samples) : 0;
}

VoiceBandLevel::VoiceBandLevel(float rate, float rise_s, float fall_s) noexcept
    : hp(rate, {.kind = BiquadKind::HighPass, .freq_hz = 100.0f}),
      lp(rate, {.kind = BiquadKind::LowPass, .freq_hz = 4000.0f}),
      follower{one_pole_coefficient(rise_s, rate), one_pole_coefficient(fall_s, rate), 0.0f,
               false} {}

bool VoiceBandLevel::process(std::uint64_t position, float x) noexcept {
    const float band = lp.process(position, hp.process(position, finite_or_zero(x)));
    const float level = follower.process(band);
    if (!is_control_point(position)) {
        return false;
    }
    // The test keeps zero away from log10 and sends NaN to kSilenceDb.
    level_db = level > kQuietLevel ? std::max(20.0f * std::log10(level), kSilenceDb) : kSilenceDb;
    return true;
}

void VoiceBandLevel::reset() noexcept {
    hp.reset();
    lp.reset();
    follower.env = 0.0f;
    level_db = kSilenceDb;
}

NoiseFloorTracker::NoiseFloorTracker(float sample_rate) noexcept
    : blocks_per_slot(std::max<std::uint64_t>(1, samples_for(0.5 / 16.0, sample_rate))) {
    minima.fill(kEmpty);
}

float NoiseFloorTracker::update(float level_db) noexcept {
    slot_min = std::fmin(slot_min, level_db);
    ++slot_blocks;
    if (slot_blocks >= blocks_per_slot) {
        minima[minima_pos] = slot_min;
        minima_pos = (minima_pos + 1) % kSlots;
        // The level that closes a slot also seeds the next, so the running minimum never starts
        // empty.
        slot_min = level_db;
        slot_blocks = 0;
    }
    float floor = slot_min;
    for (float m : minima) {
        floor = std::fmin(floor, m);
    }
    floor_db = floor;
    return floor;
}

// A nonzero blocks makes the first slot close early.
void NoiseFloorTracker::restart(std::uint64_t blocks, float level_db) noexcept {
    floor_db = kSilenceDb;
    minima.fill(kEmpty);
    minima_pos = 0;
    slot_blocks = blocks;
    slot_min = level_db;
}

}  // namespace qm::dsp
