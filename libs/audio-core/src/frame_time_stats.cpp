/*
 * Keeps the latest kKept frame durations in a ring and reports their 99th percentile against the
 * budget. Frames 1 to 4 each give a report, after that just every 16th.
 */
#include <algorithm>
#include <limits>

#include <quillmarsh/audio-core/frame_time_stats.hpp>

namespace qm::audio {

std::optional<FrameTimeStats::Report> FrameTimeStats::record(std::uint32_t micros) noexcept {
    durations_[next_] = micros;
    next_ = (next_ + 1) % kKept;
    stored_ = std::min(stored_ + 1, kKept);
    ++frames_;
    if (frames_ >= 5 && frames_ % 16 != 0) {
        return std::nullopt;
    }
    // Position ceil(0.99 × n) − 1 in ascending order, in integers to avoid rounding surprises.
    const std::size_t n = stored_;
    // With n = 100 this is 98, the 99th smallest; with n = 4 it is 3, the largest.
    const std::size_t rank = (99 * n + 99) / 100 - 1;
    // nth_element reorders its input, so it works on a copy; durations_ must stay in arrival order
    // for the oldest to be overwritten.
    std::copy_n(durations_.begin(), n, scratch_.begin());
    std::nth_element(scratch_.begin(), scratch_.begin() + static_cast<std::ptrdiff_t>(rank),
                     scratch_.begin() + static_cast<std::ptrdiff_t>(n));
    const std::uint32_t p99 = scratch_[rank];
    return Report{p99, static_cast<double>(p99) > budget_us_};
}

std::uint32_t FrameTimeStats::micros_between(std::chrono::nanoseconds start,
                                             std::chrono::nanoseconds end) noexcept {
    if (end <= start) {
        return 0;
    }
    const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(end - start).count();
    return static_cast<std::uint32_t>(
        std::min<std::int64_t>(micros, std::numeric_limits<std::uint32_t>::max()));
}

}  // namespace qm::audio
