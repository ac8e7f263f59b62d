#pragma once

#include <cstdint>

namespace qm::audio {

// Nanoseconds since a process-wide reference instant on the monotonic clock: the timestamp every
// device callback takes once at its start. The reference is taken by the first reader and never
// changes. [any thread]
std::uint64_t stream_clock_ns() noexcept;

}  // namespace qm::audio
