/*
 * Lets its owner run the wake handler by hand: `wake` sets a flag under the lock, and `run_due`
 * calls the handler when the flag is set or the wake time has come.
 */
#include <quillmarsh/ui/runtime/window.hpp>

namespace qm::ui {

void ManualScheduler::wake() {
    {
        std::lock_guard lock(mutex_);
        pending_ = true;
    }
    woken_.notify_all();
}

bool ManualScheduler::run_due() {
    bool due = false;
    {
        std::lock_guard lock(mutex_);
        due = pending_ || (wake_at_ && *wake_at_ <= now_);
        // Cleared before the handler runs, so a wake-up made by the handler counts for the next
        // call.
        pending_ = false;
    }
    if (due && handler_) {
        handler_();
    }
    return due;
}

bool ManualScheduler::wait_for_wake(std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    return woken_.wait_for(lock, timeout, [this] { return pending_; });
}

}  // namespace qm::ui
