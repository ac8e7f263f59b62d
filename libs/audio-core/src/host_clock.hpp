#pragma once

#include <chrono>

namespace qm::audio::detail {

// Monotonic time since the host was made, shared by the host and its worker.
class HostClock {
  public:
    HostClock() : start_(std::chrono::steady_clock::now()) {}

    std::chrono::nanoseconds elapsed() const noexcept {
        const auto now = std::chrono::steady_clock::now();
        return now > start_ ? std::chrono::nanoseconds(now - start_) : std::chrono::nanoseconds(0);
    }

  private:
    std::chrono::steady_clock::time_point start_;
};

}  // namespace qm::audio::detail
