/*
 * Tracks a background level by holding the same recent levels twice, in a ring by age and in a
 * sorted array. Once the ring is full, a new level replaces the oldest in both, so the percentile
 * is a plain lookup instead of a sort per frame.
 */
#include "baby/noise_floor.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace qm::effects::baby {

NoiseFloor::NoiseFloor(std::uint64_t capacity, double percentile, double max_rise_db)
    : window_(std::max<std::uint64_t>(capacity, 1), 0.0),
      sorted_(window_.size(), 0.0),
      percentile_(std::isnan(percentile) ? 0.0 : std::clamp(percentile, 0.0, 1.0)),
      max_rise_db_(max_rise_db),
      floor_db_(std::numeric_limits<double>::quiet_NaN()) {}

void NoiseFloor::reset() noexcept {
    std::ranges::fill(window_, 0.0);
    std::ranges::fill(sorted_, 0.0);
    next_ = 0;
    count_ = 0;
    floor_db_ = std::numeric_limits<double>::quiet_NaN();
}

double NoiseFloor::update(double level_db) noexcept {
    const std::uint64_t capacity = window_.size();
    if (level_db > -110.0) {
        const auto held = sorted_.begin() + static_cast<std::ptrdiff_t>(count_);
        if (count_ < capacity) {
            window_[(next_ + count_) % capacity] = level_db;
            ++count_;
        } else {
            // The oldest value leaves the sorted copy; the entries after it close the gap.
            const auto oldest = std::lower_bound(sorted_.begin(), held, window_[next_]);
            std::move(oldest + 1, held, oldest);
            // Overwritten only now, because the search above needs the old value.
            window_[next_] = level_db;
            next_ = (next_ + 1) % capacity;
        }
        // The count already includes the new level, so the search leaves out the last, still free
        // slot.
        const auto end = sorted_.begin() + static_cast<std::ptrdiff_t>(count_) - 1;
        const auto at = std::lower_bound(sorted_.begin(), end, level_db);
        std::move_backward(at, end, end + 1);
        *at = level_db;
    }
    if (count_ == 0) {
        return 0.0;
    }
    // With 300 levels and a percentile of 0.05, floor(299 × 0.05) = 14 picks the fifteenth lowest.
    const auto rank = std::min(
        static_cast<std::uint64_t>(std::floor(static_cast<double>(count_ - 1) * percentile_)),
        count_ - 1);
    const double quantile = sorted_[rank];
    // The NaN of a fresh or reset object takes this branch too, so the first stored level becomes
    // the floor at once.
    if (!std::isfinite(floor_db_) || floor_db_ > quantile) {
        floor_db_ = quantile;
    } else {
        floor_db_ = std::min(floor_db_ + max_rise_db_, quantile);
    }
    return level_db - floor_db_;
}

}  // namespace qm::effects::baby
