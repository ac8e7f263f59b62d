#include <quillmarsh/platform/clock.hpp>

namespace qm::platform {

std::int64_t unix_ms(std::chrono::system_clock::time_point time) noexcept {
    // duration_cast cuts toward zero; the system clock counts from 1970 (C++20).
    return std::chrono::duration_cast<std::chrono::milliseconds>(time.time_since_epoch()).count();
}

std::uint64_t elapsed_ms(std::chrono::steady_clock::time_point start,
                         std::chrono::steady_clock::time_point now) noexcept {
    if (now <= start) {
        return 0;
    }
    // A steady clock's span in milliseconds always fits 64 bits (its ticks are at most as wide).
    return static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(now - start).count());
}

std::int64_t Clock::now_unix_ms() const noexcept {
    return unix_ms(std::chrono::system_clock::now());
}

std::uint64_t Clock::monotonic_ms() const noexcept {
    return elapsed_ms(start_, std::chrono::steady_clock::now());
}

}  // namespace qm::platform
