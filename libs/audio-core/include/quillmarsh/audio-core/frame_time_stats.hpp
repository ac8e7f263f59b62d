#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>

namespace qm::audio {

// The 99th percentile of the last 256 hop durations of a frame-processor worker, and whether it
// is above the hop budget. Evaluated on each of the first four hops and then on every 16th, so
// the selection stays off most hops.
class FrameTimeStats {
  public:
    static constexpr std::size_t kKept = 256;

    struct Report {
        std::uint32_t p99_us = 0;
        bool over_budget = false;
    };

    explicit FrameTimeStats(double budget_us) : budget_us_(budget_us) {}

    // Records one hop; returns a fresh report when this hop is one that is evaluated.
    std::optional<Report> record(std::uint32_t micros) noexcept;

    // Whole microseconds from `start` to `end`, pinned at 4294967295; 0 when the clock went
    // backwards.
    static std::uint32_t micros_between(std::chrono::nanoseconds start,
                                        std::chrono::nanoseconds end) noexcept;

  private:
    double budget_us_;
    std::array<std::uint32_t, kKept> durations_{};
    std::array<std::uint32_t, kKept> scratch_{};
    std::size_t next_ = 0;
    std::size_t stored_ = 0;
    std::uint64_t frames_ = 0;
};

}  // namespace qm::audio
