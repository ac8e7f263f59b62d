/*
 * Follows the loudness of a signal and reports when a phrase opens and closes, and the onsets
 * inside it. process() takes every sample but decides only on ticks where the level follower
 * signals a new level. A noise floor fed with those levels sets the thresholds, and a short
 * history of them shows how sharply the sound rose. After an onset the level has to drop from its
 * peak before another can count.
 */
#include <algorithm>
#include <cmath>

#include <quillmarsh/dsp/phrase_detector.hpp>

namespace qm::dsp {

namespace {

constexpr float kOpenAboveFloorDb = 18.0f;
constexpr float kLowestOpenDb = -45.0f;
constexpr float kCloseHysteresisDb = 6.0f;
constexpr float kOnsetRiseDb = 6.0f;
constexpr float kRearmDropDb = 3.0f;

}  // namespace

// history_ takes one level per tick, hence 30 ms divided by 16: about 90 entries at 48 kHz. The
// minimum of 1 keeps the modulo in process() from dividing by zero.
PhraseDetector::PhraseDetector(float sample_rate)
    : history_(std::max<std::uint64_t>(1, samples_for(0.030 / 16.0, rate_or_default(sample_rate))),
               kSilenceDb),
      warmup_(samples_for(0.1, rate_or_default(sample_rate))),
      floor_(rate_or_default(sample_rate)),
      hold_(samples_for(0.25, rate_or_default(sample_rate))),
      level_(rate_or_default(sample_rate), 0.005f, 0.08f),
      sec_per_sample_(1.0f / rate_or_default(sample_rate)) {}

PhraseEvents PhraseDetector::process(std::uint64_t position, float x) noexcept {
    const bool control = level_.process(position, x);
    ++samples_;
    if (!control) {
        return {};
    }
    const float level = level_.level_db;
    PhraseEvents events;

    if (samples_ > warmup_) {
        const float floor = floor_.update(level);
        // With the floor at -70 dB a phrase opens above -45 and counts as quiet below -51; with
        // the floor at -50 dB the limits are -32 and -38.
        if (!open_ && level > std::max(floor + kOpenAboveFloorDb, kLowestOpenDb)) {
            open_ = true;
            // The opening is itself the first onset, and the open_ block below still runs on this
            // tick, so it has to find the detector disarmed.
            armed_ = false;
            floor_at_open_ = floor;
            open_samples_ = 0;
            quiet_samples_ = 0;
            peak_db_ = level;
            events.opened = true;
            events.onset = true;
        }
        bool closed_now = false;
        if (open_) {
            open_samples_ += kControlPeriod;
            // The floor remembered at the opening may rise by 1 dB per second.
            const float reference = std::min(
                floor, floor_at_open_ + static_cast<float>(open_samples_) * sec_per_sample_);
            const float close_level =
                std::max(reference + kOpenAboveFloorDb, kLowestOpenDb) - kCloseHysteresisDb;
            if (level < close_level) {
                quiet_samples_ += kControlPeriod;
                // The quiet has to last without a break: one tick at close_level or above sets the
                // count back to 0.
                if (quiet_samples_ >= hold_) {
                    open_ = false;
                    events.closed = true;
                    closed_now = true;
                }
            } else {
                quiet_samples_ = 0;
            }
            if (!closed_now) {
                const float recent_min = *std::min_element(history_.begin(), history_.end());
                if (level >= close_level && level - recent_min >= kOnsetRiseDb && armed_) {
                    events.onset = true;
                    armed_ = false;
                    peak_db_ = level;
                } else {
                    peak_db_ = std::max(peak_db_, level);
                    // From a peak of -20 dB the level has to fall to -23 before another onset can
                    // be reported.
                    if (!armed_ && level <= peak_db_ - kRearmDropDb) {
                        armed_ = true;
                    }
                }
            }
        }
    }

    history_[history_pos_] = level;
    history_pos_ = (history_pos_ + 1) % history_.size();
    return events;
}

// The warm-up starts again, as samples_ returns to 0. A phrase that is open ends without a closed
// event.
void PhraseDetector::reset() noexcept {
    level_.reset();
    std::fill(history_.begin(), history_.end(), kSilenceDb);
    history_pos_ = 0;
    floor_.restart(0, NoiseFloorTracker::kEmpty);
    samples_ = 0;
    open_samples_ = 0;
    quiet_samples_ = 0;
    floor_at_open_ = kSilenceDb;
    peak_db_ = kSilenceDb;
    open_ = false;
    armed_ = false;
}

}  // namespace qm::dsp
