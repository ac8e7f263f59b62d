#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace qm {

// A wake-up token for one waiting thread. unpark() leaves a token (at most one); park_for()
// consumes it, returning at once when it is already there, else waiting until it arrives or the
// time-out passes. Spurious wake-ups are absorbed here, so a false result always means time-out.
class Parker {
  public:
    // True when woken by a token, false after the time-out.
    bool park_for(std::chrono::nanoseconds timeout);
    void unpark();

  private:
    std::mutex mutex_;
    std::condition_variable wake_;
    bool token_ = false;
};

}  // namespace qm
