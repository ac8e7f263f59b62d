#pragma once

#include <cstdint>
#include <vector>

namespace qm::effects::baby {

// The background level of one band: a low percentile of a sliding window of recent frame levels
// (dB), allowed to fall at once but to rise only slowly, so that speech does not lift it while a
// real change of background is followed within seconds. Sized at construction; `update`
// allocates nothing.
//
//     NoiseFloor floor(300, 0.05, 0.05);  // 1.5 s of 5 ms frames, 5th percentile, 10 dB/s
//     const double snr_db = floor.update(level_db);
class NoiseFloor {
  public:
    // A capacity of 0 is raised to 1.
    NoiseFloor(std::uint64_t capacity, double percentile, double max_rise_db);

    // Stores a level strictly above -110 dB (NaN is not stored) and returns its distance above
    // the new floor; 0 while no level has ever been stored.
    double update(double level_db) noexcept;

    // Back to the state after construction.
    void reset() noexcept;

    // The last floor (NaN before the first stored level).
    double floor_db() const noexcept { return floor_db_; }
    std::uint64_t count() const noexcept { return count_; }

  private:
    std::vector<double> window_;  // ring; the oldest value sits at next_ once it is full
    std::vector<double> sorted_;  // the first count_ entries, ascending
    double percentile_;
    double max_rise_db_;
    std::uint64_t next_ = 0;
    std::uint64_t count_ = 0;
    double floor_db_;
};

}  // namespace qm::effects::baby
