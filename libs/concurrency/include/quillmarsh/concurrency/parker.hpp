#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace qm {

// A wake-up token for one waiting thread. unpark() leaves a token (at most one: wake-ups that
// come before the wait are kept, not counted); park_for() and park_until() consume it, returning
// at once when it is already there, else waiting until it arrives or the time runs out.
// Spurious wake-ups are absorbed here, so a false result always means time-out.
//
// Thread tags: "[waiting thread]" is the one thread that parks; unpark is [any thread] but
// takes a short lock, so it is not for the audio callback.
//
//     auto wakeup = std::make_shared<Parker>();
//     wakeup->unpark();                                 // after queueing work, on any thread
//     const bool woken = wakeup->park_until(deadline);  // the worker: work, or time to look
class Parker {
  public:
    // [waiting thread] True when woken by a token, false after the time-out.
    bool park_for(std::chrono::nanoseconds timeout);
    // [waiting thread] True when woken by a token, false once `deadline` has passed.
    bool park_until(std::chrono::steady_clock::time_point deadline);
    // [any thread]
    void unpark();

  private:
    std::mutex mutex_;
    std::condition_variable wake_;
    bool token_ = false;
};

}  // namespace qm
