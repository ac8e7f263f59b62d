#pragma once

#include <chrono>
#include <cstddef>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <sys/types.h>

namespace qm::testing {

// Records a PulseAudio source (a null sink's monitor, "qm_main.monitor") as mono float samples at
// 48 kHz through `parec`, from construction until the object goes, and knows when each stretch
// arrived, so a test can ask what the source carried from a moment on.
//
//     SourceRecorder main(pulse.server(), "qm_main.monitor");
//     const auto clicked = std::chrono::steady_clock::now();
//     ...
//     const std::vector<float> after = main.since(clicked + 200ms);
class SourceRecorder {
  public:
    using Clock = std::chrono::steady_clock;
    static constexpr double rate_hz = 48000.0;

    SourceRecorder(std::string pulse_server, std::string source);
    ~SourceRecorder();
    SourceRecorder(const SourceRecorder&) = delete;
    SourceRecorder& operator=(const SourceRecorder&) = delete;

    bool started() const { return pid_ > 0; }
    std::size_t frames() const;
    // Everything recorded so far.
    std::vector<float> samples() const;
    // The samples from the one the source carried at `moment` on, up to `length` of them (all
    // recorded so far when 0). The moment is placed by the earliest arrival seen, so the stretch
    // starts at `moment` or a little before it, never after, once the recording had begun by
    // then; for an earlier moment it starts at the first sample (see `wait_until_recording`).
    std::vector<float> since(Clock::time_point moment, std::size_t length = 0) const;
    // Waits (bounded by `limit`) until the first samples came. parec takes a moment to start,
    // and an idle sink's monitor sends its first samples only after its first long block (about
    // two seconds): a test that asks about a moment before then would get later samples.
    bool wait_until_recording(std::chrono::milliseconds limit) const;
    // Waits (bounded by `limit`) until `count` samples from `moment` on have been recorded.
    bool wait_for_frames_since(Clock::time_point moment, std::size_t count,
                               std::chrono::milliseconds limit) const;

  private:
    std::size_t index_at(Clock::time_point moment) const;
    void read_loop();

    pid_t pid_ = -1;
    int out_ = -1;
    std::thread reader_;
    mutable std::mutex mutex_;
    std::vector<float> samples_;
    // The time the first sample was taken, at the latest: the earliest of every arrival's time
    // less the duration of what had come by then.
    Clock::time_point first_sample_at_ = Clock::time_point::max();
};

}  // namespace qm::testing
