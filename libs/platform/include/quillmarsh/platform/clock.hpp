#pragma once

#include <chrono>
#include <cstdint>

namespace qm::platform {

// The program's two notions of time: wall-clock milliseconds since 1970 and monotonic
// milliseconds since the clock was made (once, at start-up). [any thread]
//
//     const Clock clock;
//     now = {clock.now_unix_ms(), clock.monotonic_ms()};
class Clock {
  public:
    Clock() noexcept : start_(std::chrono::steady_clock::now()) {}
    // A clock whose monotonic time counts from `start`.
    explicit Clock(std::chrono::steady_clock::time_point start) noexcept : start_(start) {}

    // Milliseconds since 1970-01-01 00:00 UTC, cut toward zero (before 1970 negative).
    std::int64_t now_unix_ms() const noexcept;
    // Milliseconds since the start, never decreasing; zero before the start.
    std::uint64_t monotonic_ms() const noexcept;

  private:
    std::chrono::steady_clock::time_point start_;
};

// A wall-clock reading as milliseconds since 1970, cut toward zero: 0.5 ms after 1970 is 0,
// 1 ms before it is -1.
std::int64_t unix_ms(std::chrono::system_clock::time_point time) noexcept;

// The whole milliseconds from `start` to `now`: zero when `now` is earlier.
std::uint64_t elapsed_ms(std::chrono::steady_clock::time_point start,
                         std::chrono::steady_clock::time_point now) noexcept;

}  // namespace qm::platform
