#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace qm::domain {

// One timed period (an effect playing, or its cooldown) on the millisecond clock.
struct Countdown {
    std::optional<std::int64_t> ends_at_ms;  // absent: not running
    std::int64_t duration_ms = 0;
    float progress = 0.0f;  // 0 to 1, as of the last tick

    friend bool operator==(const Countdown&, const Countdown&) = default;
};

// The playing and cooldown periods of the current effect and of each effect key. Never reads a
// clock: every operation is given the current time. Sums saturate at the 64-bit limits.
struct Countdowns {
    Countdown current;
    std::int64_t offset_ms = 0;  // added to every start time (server clock offset)
    std::map<std::string, std::pair<Countdown, Countdown>, std::less<>> by_effect;
    bool running = false;

    // Starts (or restarts) the key's pair: the play period ends at start + duration + offset,
    // the cooldown `cooldown_ms` later; each runs only while `now_ms` is before its end.
    void start(std::string_view key, std::int64_t duration_ms, std::int64_t cooldown_ms,
               std::optional<std::int64_t> start_ms, std::int64_t now_ms);
    void remove(std::string_view key);
    // Updates the progress of every running countdown and stops those that ended; returns
    // whether any is still running.
    bool tick(std::int64_t now_ms);
};

}  // namespace qm::domain
