#pragma once

#include <cstdint>

#include <quillmarsh/base/timestamp.hpp>

namespace qm::core {

// The time handed to every update, read by the shell just before the call: the core has no
// clock of its own. Deadlines, timers and the microphone-signal time use the monotonic
// milliseconds; token expiries and server times are compared with the wall clock.
//
//     const Now now{.mono_ms = clock.monotonic_ms(), .utc = clock.utc()};
//     now.unix_ms();  // the wall clock in milliseconds since 1970
struct Now {
    std::uint64_t mono_ms = 0;
    Timestamp utc;

    // Seconds × 1000 plus whole milliseconds of the nanoseconds, saturating at the 64-bit limits.
    std::int64_t unix_ms() const noexcept;

    // A time at the given monotonic and Unix milliseconds (tests, benchmarks).
    static Now at(std::uint64_t mono_ms, std::int64_t unix_ms) noexcept;
};

}  // namespace qm::core
