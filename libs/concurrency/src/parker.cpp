/*
 * Blocks a thread on a condition variable until a mutex-guarded token arrives or time runs out.
 */
#include <quillmarsh/concurrency/parker.hpp>

namespace qm {

bool Parker::park_for(std::chrono::nanoseconds timeout) {
    std::unique_lock lock(mutex_);
    const bool woken = wake_.wait_for(lock, timeout, [&] { return token_; });
    token_ = false;
    return woken;
}

bool Parker::park_until(std::chrono::steady_clock::time_point deadline) {
    std::unique_lock lock(mutex_);
    const bool woken = wake_.wait_until(lock, deadline, [&] { return token_; });
    token_ = false;
    return woken;
}

void Parker::unpark() {
    {
        // Without this lock, token and notify could both land between the waiter's check and its
        // sleep, losing the wake-up.
        std::lock_guard lock(mutex_);
        token_ = true;
    }
    wake_.notify_one();
}

}  // namespace qm
