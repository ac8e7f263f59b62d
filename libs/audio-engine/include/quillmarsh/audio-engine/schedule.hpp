#pragma once

#include <cstddef>
#include <cstdint>

#include <quillmarsh/audio-engine/engine_command.hpp>
#include <quillmarsh/concurrency/fixed_list.hpp>

namespace qm::engine {

struct ScheduledAction {
    std::uint64_t at = 0;   // engine position at which the action runs
    std::uint64_t seq = 0;  // arrival number: actions due at the same position keep this order
    TimedAction action;
};

// Up to 64 actions waiting for their position, sorted by position and then by arrival.
class Schedule {
  public:
    static constexpr std::size_t kCapacity = 64;

    bool empty() const noexcept { return entries_.empty(); }
    bool full() const noexcept { return entries_.full(); }
    std::size_t size() const noexcept { return entries_.size(); }
    const ScheduledAction& front() const noexcept { return entries_[0]; }
    std::uint64_t next_seq() const noexcept { return next_seq_; }

    // Inserts after every entry due at or before `at`; the schedule must not be full.
    void insert(std::uint64_t at, const TimedAction& action) noexcept {
        std::size_t low = 0;
        std::size_t high = entries_.size();
        while (low < high) {
            const std::size_t mid = low + (high - low) / 2;
            if (entries_[mid].at <= at) {
                low = mid + 1;
            } else {
                high = mid;
            }
        }
        entries_.insert(low, ScheduledAction{at, next_seq_++, action});
    }

    ScheduledAction pop_front() noexcept { return entries_.take_ordered(0); }

    // Drops every entry; the arrival counter runs on.
    void clear() noexcept { entries_.clear(); }

  private:
    FixedList<ScheduledAction, kCapacity> entries_;
    std::uint64_t next_seq_ = 0;
};

}  // namespace qm::engine
