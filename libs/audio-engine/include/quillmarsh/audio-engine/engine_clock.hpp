#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

#include <quillmarsh/audio-core/process.hpp>

namespace qm::engine {

// The engine's rendered position and current stream format, for other threads. The position is
// a lock-free word stored at the end of every render call; the format sits behind a mutex
// because the lane builder must hold it steady while it checks and installs a build.
class EngineClock {
  public:
    explicit EngineClock(const audio::ProcessConfig& config) : config_(config) {}

    std::uint64_t position() const noexcept { return position_.load(std::memory_order_relaxed); }
    void store_position(std::uint64_t position) noexcept {
        position_.store(position, std::memory_order_relaxed);
    }

    // A copy of the current format, read under the lock.
    audio::ProcessConfig config() const {
        std::lock_guard lock(mutex_);
        return config_;
    }

    // Holds the lock while it lives and gives access to the format.
    class Locked {
      public:
        audio::ProcessConfig& config() noexcept { return clock_->config_; }

      private:
        friend class EngineClock;
        explicit Locked(EngineClock& clock) : clock_(&clock), lock_(clock.mutex_) {}
        EngineClock* clock_;
        std::unique_lock<std::mutex> lock_;
    };
    Locked lock() { return Locked(*this); }

  private:
    std::atomic<std::uint64_t> position_{0};
    mutable std::mutex mutex_;
    audio::ProcessConfig config_;
};

}  // namespace qm::engine
