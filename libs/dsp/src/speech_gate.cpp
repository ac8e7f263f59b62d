/*
 * Decides when speech starts and stops by comparing a measured level with a tracked noise floor.
 * Each sample feeds the level meter, but the floor and the open or closed state change only at its
 * control points, and an event is returned only at the control point where the gate switches.
 * Times are counted in samples, or in steps of kControlPeriod.
 */
#include <algorithm>

#include <quillmarsh/base/numeric.hpp>
#include <quillmarsh/dsp/speech_gate.hpp>

namespace qm::dsp {

namespace {

constexpr float kOpenAboveFloorDb = 18.0f;
constexpr float kCloseHysteresisDb = 6.0f;

// True at the first control point after `mark` samples.
bool just_passed(std::uint64_t samples, std::uint64_t mark) noexcept {
    // The first test also keeps the unsigned subtraction from wrapping.
    return samples > mark && samples - mark <= kControlPeriod;
}

}  // namespace

SpeechGate::SpeechGate(float sample_rate)
    : floor_(rate_or_default(sample_rate)),
      restart_a_(samples_for(0.015, rate_or_default(sample_rate))),
      restart_b_(samples_for(0.1, rate_or_default(sample_rate))),
      settle_(samples_for(1.015, rate_or_default(sample_rate))),
      hold_(samples_for(0.3, rate_or_default(sample_rate))),
      since_close_(samples_for(0.06, rate_or_default(sample_rate))),
      reopen_gap_(since_close_),
      level_(rate_or_default(sample_rate), 0.002f, 0.04f),
      sec_per_sample_(1.0f / rate_or_default(sample_rate)) {}

GateEvents SpeechGate::process(std::uint64_t position, float x) noexcept {
    const bool control = level_.process(position, x);
    ++samples_;
    if (!control || samples_ <= restart_a_) {
        return {};
    }
    const float level = level_.level_db;

    float floor = 0.0f;
    if (just_passed(samples_, restart_a_) || just_passed(samples_, restart_b_)) {
        floor_.restart(1, level);
        floor = floor_.floor_db;
    } else {
        floor = floor_.update(level);
    }
    if (!settled_ && samples_ > settle_) {
        settled_ = true;
        // A gate that opened before this point stored the capped floor, so the reference is taken
        // afresh.
        floor_at_open_ = floor;
        open_samples_ = 0;
    }
    // Until the floor has settled, decide as if it were at most -62 dB.
    if (!settled_) {
        // This puts the opening threshold at exactly min_open_db_, whatever the tracker reports.
        floor = std::min(floor, min_open_db_ - kOpenAboveFloorDb);
    }

    if (open_) {
        open_samples_ += kControlPeriod;
        // While the gate is open the floor counts as rising by at most 1 dB per second, so long
        // speech cannot quickly lift the closing threshold. With -50 dB at opening and a tracked
        // floor of -40 dB after 3 s, -47 dB is used: the reference is -29 dB and, if min_open_db_
        // is lower than that, closing needs a level below -35 dB.
        const float reference =
            std::min(floor, floor_at_open_ + static_cast<float>(open_samples_) * sec_per_sample_) +
            kOpenAboveFloorDb;
        if (level < std::max(min_open_db_, reference) - kCloseHysteresisDb) {
            quiet_samples_ += kControlPeriod;
            if (quiet_samples_ >= hold_) {
                open_ = false;
                since_close_ = 0;
                return {.opened = false, .closed = true};
            }
        } else {
            // One loud control point restarts the hold time.
            quiet_samples_ = 0;
        }
        return {};
    }

    // Saturates, so a long closed spell cannot wrap the count and block the next opening.
    since_close_ = saturating_add<std::uint64_t>(since_close_, kControlPeriod);
    if (level >= std::max(min_open_db_, floor + kOpenAboveFloorDb) && since_close_ >= reopen_gap_) {
        open_ = true;
        floor_at_open_ = floor;
        open_samples_ = 0;
        quiet_samples_ = 0;
        return {.opened = true, .closed = false};
    }
    return {};
}

void SpeechGate::reset() noexcept {
    level_.reset();
    floor_.restart(0, NoiseFloorTracker::kEmpty);
    samples_ = 0;
    open_samples_ = 0;
    quiet_samples_ = 0;
    floor_at_open_ = kSilenceDb;
    settled_ = false;
    open_ = false;
    since_close_ = reopen_gap_;  // the reopen gap does not delay the first opening
}

}  // namespace qm::dsp
