#pragma once

#include <cstdint>

namespace qm::audio {

// How an AsyncProcessor runs its frame processor.
struct AsyncSettings {
    std::uint32_t queue_hops = 1;        // extra hops of queue to the worker, part of the latency
    float fade_ms = 10.0f;               // crossfade length between dry and wet
    float latency_budget_ms = 65.0f;     // largest total latency prepare accepts
    std::uint32_t lag_window_ms = 2000;  // window of the worker's lag detector
    std::uint32_t lag_limit = 3;         // missed hops tolerated within the window
    std::uint32_t lag_hold_ms = 5000;    // time on the dry signal after lagging before a restart
    std::uint32_t run_inline = 0;        // nonzero: no worker, the processor runs in process()

    bool operator==(const AsyncSettings&) const = default;
};

}  // namespace qm::audio
