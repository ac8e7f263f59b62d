#pragma once

#include <cstdint>

namespace qm::audio {

// Tells a stream that lost its server from one that had a bad moment. A back end whose reads or
// writes fail reports each failure as a warning and calls back again at once: against a server
// that is gone, that loop spins. A stream is lost once its transfers failed `max_failures` times
// in a row, or failed without a success for `max_silence_ns`; one success starts counting anew.
//
//     StreamFailureWatch watch;
//     // in the data callback, before the stage runs:
//     if (watch.lost_at(now_ns)) { report the loss once; stop the stream; }
//     // in the error callback, for every failed transfer:
//     watch.failed();
//
// Both calls come from the stream's own thread. [audio thread]
class StreamFailureWatch {
  public:
    struct Limits {
        std::uint32_t max_failures = 64;
        std::uint64_t max_silence_ns = 500'000'000;
    };

    StreamFailureWatch() = default;
    explicit StreamFailureWatch(Limits limits) : limits_(limits) {}

    // A transfer of the current cycle failed.
    void failed() noexcept { failed_this_cycle_ = true; }

    // A new cycle starts at `now_ns`; true once the stream counts as lost (and from then on).
    bool lost_at(std::uint64_t now_ns) noexcept {
        if (lost_) {
            return true;
        }
        if (!started_) {
            started_ = true;
            last_success_ns_ = now_ns;
        } else if (failed_this_cycle_) {
            ++failures_in_a_row_;
        } else {
            failures_in_a_row_ = 0;
            last_success_ns_ = now_ns;
        }
        failed_this_cycle_ = false;
        lost_ = failures_in_a_row_ >= limits_.max_failures ||
                (failures_in_a_row_ > 0 && now_ns - last_success_ns_ >= limits_.max_silence_ns);
        return lost_;
    }

  private:
    Limits limits_{};
    std::uint64_t last_success_ns_ = 0;
    std::uint32_t failures_in_a_row_ = 0;
    bool failed_this_cycle_ = false;
    bool started_ = false;
    bool lost_ = false;
};

}  // namespace qm::audio
