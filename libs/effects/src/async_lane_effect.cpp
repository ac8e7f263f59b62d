#include "async_lane_effect.hpp"

namespace qm::effects {

AsyncLaneEffect::~AsyncLaneEffect() {
    // The worker thread must be gone before the slot is free for another host.
    inner_.reset();
    if (live_async_) {
        live_async_->fetch_sub(1, std::memory_order_acq_rel);
    }
}

}  // namespace qm::effects
