/*
 * Counts nanoseconds on the steady clock from a function-local static set during the first call.
 */
#include "stream_clock.hpp"

#include <chrono>

namespace qm::audio {

std::uint64_t stream_clock_ns() noexcept {
    using Clock = std::chrono::steady_clock;
    static const Clock::time_point reference = Clock::now();  // thread-safe one-time start
    const auto elapsed = Clock::now() - reference;
    // Cast to unsigned, a negative count would wrap to a huge timestamp.
    return elapsed.count() < 0
               ? 0
               : static_cast<std::uint64_t>(
                     std::chrono::duration_cast<std::chrono::nanoseconds>(elapsed).count());
}

}  // namespace qm::audio
