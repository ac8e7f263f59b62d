#pragma once

#include <cstdint>
#include <limits>

#include <quillmarsh/base/numeric.hpp>
#include <quillmarsh/base/timestamp.hpp>

// Deadline arithmetic of the core: additions saturate at the largest value, differences below
// zero count as 0.
namespace qm::core {

constexpr std::uint64_t later(std::uint64_t now_ms, std::uint64_t delay_ms) noexcept {
    return saturating_add(now_ms, delay_ms);
}

// How long ago `since` was; 0 when it lies ahead.
constexpr std::uint64_t elapsed(std::uint64_t now_ms, std::uint64_t since_ms) noexcept {
    return now_ms >= since_ms ? now_ms - since_ms : 0;
}

// Seconds since 1970 as milliseconds, saturating.
constexpr std::int64_t seconds_to_ms(std::int64_t seconds) noexcept {
    return saturating_mul<std::int64_t>(seconds, 1000);
}

// A date-time as milliseconds since 1970, sub-millisecond digits dropped, saturating.
inline std::int64_t unix_ms_of(const Timestamp& time) noexcept {
    return saturating_add(seconds_to_ms(time.unix_seconds()),
                          static_cast<std::int64_t>(time.nanosecond() / 1'000'000));
}

// 1,000 ms doubled per earlier failure, at most 2^16 times, capped at `cap_ms`: 1, 2, 4 … s.
constexpr std::uint64_t backoff_ms(std::uint32_t failures, std::uint64_t cap_ms) noexcept {
    const std::uint32_t doublings = failures == 0 ? 0 : (failures - 1 < 16 ? failures - 1 : 16);
    const std::uint64_t delay = std::uint64_t{1000} << doublings;
    return delay < cap_ms ? delay : cap_ms;
}

}  // namespace qm::core
