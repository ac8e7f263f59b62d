#include <quillmarsh/concurrency/realtime_priority.hpp>

#include "stream_callbacks.hpp"

namespace qm::audio {

namespace {
// The thread's grant, undone when the thread ends.
thread_local RealtimePriority t_promotion;
}  // namespace

void RealtimePromotion::run(std::uint32_t buffer_frames, std::uint32_t sample_rate) noexcept {
    if (promoted_ || sample_rate == 0) {
        return;
    }
    RealtimePriority granted = RealtimePriority::request(buffer_frames, sample_rate);
    if (granted.active()) {
        t_promotion = std::move(granted);
        promoted_ = true;
    }
}

}  // namespace qm::audio
