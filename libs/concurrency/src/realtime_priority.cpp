#include <utility>

#include <quillmarsh/concurrency/realtime_priority.hpp>

#if defined(_WIN32)
#include <avrt.h>
#include <windows.h>
#else
#include <pthread.h>
#include <sched.h>
#endif

namespace qm {

RealtimePriority::RealtimePriority(RealtimePriority&& other) noexcept
    : active_(std::exchange(other.active_, false)),
      previous_policy_(other.previous_policy_),
      previous_priority_(other.previous_priority_),
      task_handle_(std::exchange(other.task_handle_, nullptr)) {}

RealtimePriority& RealtimePriority::operator=(RealtimePriority&& other) noexcept {
    if (this != &other) {
        undo();
        active_ = std::exchange(other.active_, false);
        previous_policy_ = other.previous_policy_;
        previous_priority_ = other.previous_priority_;
        task_handle_ = std::exchange(other.task_handle_, nullptr);
    }
    return *this;
}

#if defined(_WIN32)

RealtimePriority RealtimePriority::request(std::uint32_t, std::uint32_t) noexcept {
    RealtimePriority guard;
    DWORD task_index = 0;
    HANDLE handle = AvSetMmThreadCharacteristicsW(L"Audio", &task_index);
    if (handle != nullptr) {
        guard.active_ = true;
        guard.task_handle_ = handle;
    }
    return guard;
}

void RealtimePriority::undo() noexcept {
    if (active_) {
        AvRevertMmThreadCharacteristics(static_cast<HANDLE>(task_handle_));
        active_ = false;
        task_handle_ = nullptr;
    }
}

#else

RealtimePriority RealtimePriority::request(std::uint32_t, std::uint32_t) noexcept {
    // SCHED_FIFO has no notion of a period, so the buffer size and rate only matter on platforms
    // whose scheduler takes them. A priority in the lower middle of the range leaves room above
    // for the system's own audio threads.
    RealtimePriority guard;
    int policy = 0;
    sched_param previous{};
    if (pthread_getschedparam(pthread_self(), &policy, &previous) != 0) {
        return guard;
    }
    const int low = sched_get_priority_min(SCHED_FIFO);
    const int high = sched_get_priority_max(SCHED_FIFO);
    sched_param wanted{};
    wanted.sched_priority = low + (high - low) / 3;
    if (pthread_setschedparam(pthread_self(), SCHED_FIFO, &wanted) != 0) {
        return guard;  // refused (no permission): stay at normal priority
    }
    guard.active_ = true;
    guard.previous_policy_ = policy;
    guard.previous_priority_ = previous.sched_priority;
    return guard;
}

void RealtimePriority::undo() noexcept {
    if (active_) {
        sched_param previous{};
        previous.sched_priority = previous_priority_;
        pthread_setschedparam(pthread_self(), previous_policy_, &previous);
        active_ = false;
    }
}

#endif

}  // namespace qm
