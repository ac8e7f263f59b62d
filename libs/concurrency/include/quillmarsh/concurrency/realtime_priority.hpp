#pragma once

#include <cstdint>

namespace qm {

// Raises the calling thread to real-time audio priority for buffers of `buffer_frames` at
// `sample_rate`, and lowers it again when destroyed or undone. A refusal by the system is not an
// error: the guard is then inactive and the thread keeps its normal priority. The guard must be
// undone on the thread that made it.
class RealtimePriority {
  public:
    static RealtimePriority request(std::uint32_t buffer_frames,
                                    std::uint32_t sample_rate) noexcept;

    RealtimePriority() noexcept = default;
    RealtimePriority(RealtimePriority&& other) noexcept;
    RealtimePriority& operator=(RealtimePriority&& other) noexcept;
    RealtimePriority(const RealtimePriority&) = delete;
    RealtimePriority& operator=(const RealtimePriority&) = delete;
    ~RealtimePriority() { undo(); }

    // Whether the system granted the request.
    bool active() const noexcept { return active_; }
    // Restores the priority the thread had before; does nothing when inactive.
    void undo() noexcept;

  private:
    bool active_ = false;
    // Linux: the previous policy and priority. Windows: the scheduler's task handle.
    int previous_policy_ = 0;
    int previous_priority_ = 0;
    void* task_handle_ = nullptr;
};

}  // namespace qm
