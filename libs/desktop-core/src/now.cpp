/*
 * Converts between a calendar timestamp and whole milliseconds since 1970.
 */
#include <quillmarsh/desktop-core/now.hpp>

#include "time_math.hpp"

namespace qm::core {

std::int64_t Now::unix_ms() const noexcept {
    const std::int64_t millis_of_second = utc.nanosecond() / 1'000'000;
    const std::int64_t ms = seconds_to_ms(utc.unix_seconds());
    // Compared by subtraction, because adding first could overflow; a sum out of range gives the
    // largest value.
    return ms > std::numeric_limits<std::int64_t>::max() - millis_of_second
               ? std::numeric_limits<std::int64_t>::max()
               : ms + millis_of_second;
}

Now Now::at(std::uint64_t mono_ms, std::int64_t unix_ms) noexcept {
    // Floor division, so times before 1970 keep their milliseconds positive.
    std::int64_t seconds = unix_ms / 1000;
    std::int64_t millis = unix_ms % 1000;
    // For -1 ms the division leaves second 0 and -1 ms, which becomes second -1 and 999 ms.
    if (millis < 0) {
        millis += 1000;
        --seconds;
    }
    return {.mono_ms = mono_ms,
            .utc = Timestamp(seconds, static_cast<std::uint32_t>(millis) * 1'000'000u)};
}

}  // namespace qm::core
