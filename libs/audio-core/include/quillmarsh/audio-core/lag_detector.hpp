#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace qm::audio {

// Decides when a frame-processor worker has fallen behind for good: the audio thread counts the
// hops it had to do without, and more than `limit` of them within `window` make the worker
// lagging. After `hold` (never, when 0) it may be restarted.
class LagDetector {
  public:
    using Time = std::chrono::nanoseconds;

    struct Events {
        bool lagging = false;      // the worker has just become lagging
        bool may_restart = false;  // the hold after lagging is over
    };

    LagDetector(std::chrono::milliseconds window, std::uint32_t limit,
                std::chrono::milliseconds hold);

    // A new generation: forgets the recorded misses and any lag, and takes the host's running
    // miss counter as the new baseline.
    void restart(std::uint64_t missed_counter) noexcept;

    // One look at the host's running miss counter at time `now`. `live` is false for the idle
    // generation 0, which never lags.
    Events update(Time now, std::uint64_t missed_counter, bool live) noexcept;

  private:
    void push(Time t) noexcept;
    void pop_front() noexcept;

    std::chrono::milliseconds window_;
    std::uint64_t limit_;
    std::chrono::milliseconds hold_;
    std::uint64_t baseline_ = 0;
    std::optional<Time> lag_start_;
    // Times of the recent misses, oldest first, in a fixed ring of limit + 2 entries.
    std::vector<Time> times_;
    std::size_t head_ = 0;
    std::size_t size_ = 0;
};

}  // namespace qm::audio
