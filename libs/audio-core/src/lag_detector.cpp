/*
 * Decides from a running counter of missed hops whether too many fell within a time window.
 * update() turns counter growth into timestamps in a ring, drops the old ones, and raises lagging
 * once, then may_restart when the hold has passed.
 */
#include <algorithm>

#include <quillmarsh/audio-core/lag_detector.hpp>

namespace qm::audio {

LagDetector::LagDetector(std::chrono::milliseconds window, std::uint32_t limit,
                         std::chrono::milliseconds hold)
    : window_(window),
      limit_(limit),
      hold_(hold),
      times_(static_cast<std::size_t>(std::uint64_t{limit} + 2)) {}

void LagDetector::restart(std::uint64_t missed_counter) noexcept {
    baseline_ = missed_counter;
    head_ = size_ = 0;
    lag_start_.reset();
}

void LagDetector::push(Time t) noexcept {
    times_[(head_ + size_) % times_.size()] = t;
    ++size_;
}

void LagDetector::pop_front() noexcept {
    head_ = (head_ + 1) % times_.size();
    --size_;
}

LagDetector::Events LagDetector::update(Time now, std::uint64_t missed_counter,
                                        bool live) noexcept {
    // A burst larger than the limit cannot tell more than limit + 1 misses.
    const std::uint64_t fresh =
        std::min(missed_counter >= baseline_ ? missed_counter - baseline_ : 0, limit_ + 1);
    baseline_ = missed_counter;
    for (std::uint64_t i = 0; i < fresh; ++i) {
        // Making room first keeps at most limit + 1 entries, so the ring of limit + 2 slots never
        // overflows.
        if (size_ > limit_) {
            pop_front();
        }
        push(now);
    }
    // Entries are in time order, so checking the oldest is enough; one exactly window_ old still
    // counts.
    while (size_ > 0 && now - times_[head_] > window_) {
        pop_front();
    }

    Events events;
    // With a limit of 3, the fourth miss in the window triggers this. lag_start_ then blocks
    // further reports until the hold ends or restart() is called; a hold of zero never ends by
    // itself.
    if (live && !lag_start_ && size_ > limit_) {
        events.lagging = true;
        head_ = size_ = 0;
        lag_start_ = now;
    }
    if (lag_start_ && hold_.count() != 0 && now - *lag_start_ >= hold_) {
        events.may_restart = true;
        lag_start_.reset();
    }
    return events;
}

}  // namespace qm::audio
