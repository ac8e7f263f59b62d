#include "background_threads.hpp"

namespace qm::engine {

void engine_gc_loop(CollectorConsumer collector, std::shared_ptr<CollectorControl> control,
                    std::chrono::nanoseconds interval) {
    for (;;) {
        // Read before the drain, so the pass that sees the stop still empties the ring.
        const bool stop = control->stop.load(std::memory_order_acquire);
        control->freed.fetch_add(collector.drain(), std::memory_order_acq_rel);
        if (stop) {
            return;
        }
        control->parker.park_for(interval);
    }
}

}  // namespace qm::engine
