/*
 * Tracks a duration and a following cooldown per effect key. start fixes the end times once, and
 * tick derives progress from them and the caller's clock, so late or uneven ticks cause no drift.
 */
#include <algorithm>
#include <limits>

#include <quillmarsh/base/numeric.hpp>
#include <quillmarsh/domain/countdowns.hpp>

namespace qm::domain {
namespace {

// Advances one running countdown; returns whether it still runs.
bool advance(Countdown& countdown, std::int64_t now_ms) {
    if (!countdown.ends_at_ms) {
        return false;
    }
    const std::int64_t remaining = saturating_sub(*countdown.ends_at_ms, now_ms);
    // Exactly 0 left still counts as running, so progress can reach 1 before the reset.
    if (remaining < 0) {
        countdown.ends_at_ms.reset();
        countdown.progress = 0.0f;
        return false;
    }
    if (countdown.duration_ms <= 0) {
        countdown.progress = 1.0f;
    } else {
        const double left =
            static_cast<double>(remaining) / static_cast<double>(countdown.duration_ms);
        // With 500 of 2000 ms left, progress is 0.75. A cooldown still waiting for its duration to
        // end has more time left than its own length, and the clamp holds it at 0.
        countdown.progress = static_cast<float>(std::clamp(1.0 - left, 0.0, 1.0));
    }
    return true;
}

}  // namespace

void Countdowns::start(std::string_view key, std::int64_t duration_ms, std::int64_t cooldown_ms,
                       std::optional<std::int64_t> start_ms, std::int64_t now_ms) {
    std::pair<Countdown, Countdown> pair{{std::nullopt, duration_ms, 0.0f},
                                         {std::nullopt, cooldown_ms, 0.0f}};
    if (start_ms) {
        // With start 1000, duration 3000, cooldown 2000 and no offset, the ends are 4000 and 6000:
        // at 3500 both run, at 4500 only the cooldown, at 6000 neither.
        const std::int64_t end1 = saturating_add(saturating_add(*start_ms, duration_ms), offset_ms);
        const std::int64_t end2 = saturating_add(end1, cooldown_ms);
        if (now_ms < end1) {
            pair.first.ends_at_ms = end1;
            pair.second.ends_at_ms = end2;
        } else if (now_ms < end2) {
            pair.second.ends_at_ms = end2;
        }
    }
    const auto it = by_effect.find(key);
    if (it != by_effect.end()) {
        it->second = pair;
    } else {
        by_effect.emplace(std::string(key), pair);
    }
    // Set even when neither part runs; the next tick corrects it.
    running = true;
}

void Countdowns::remove(std::string_view key) {
    const auto it = by_effect.find(key);
    if (it != by_effect.end()) {
        by_effect.erase(it);
    }
}

bool Countdowns::tick(std::int64_t now_ms) {
    bool any = advance(current, now_ms);
    for (auto& [key, pair] : by_effect) {
        // The call stands left of the || so that it is made even when any is already true.
        any = advance(pair.first, now_ms) || any;
        any = advance(pair.second, now_ms) || any;
    }
    running = any;
    return any;
}

}  // namespace qm::domain
