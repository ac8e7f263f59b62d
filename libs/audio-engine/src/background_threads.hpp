#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>

#include <quillmarsh/audio-engine/collector.hpp>
#include <quillmarsh/audio-engine/lane_build.hpp>
#include <quillmarsh/concurrency/channel.hpp>
#include <quillmarsh/concurrency/parker.hpp>

#include "engine_shared.hpp"

namespace qm::engine {

// The body of "lane-builder": builds every request in arrival order, installs what is still
// wanted and answers it; returns once the request channel is closed and empty.
void lane_builder_loop(Receiver<BuildRequest> requests, std::shared_ptr<EngineShared> shared,
                       Sender<BuildResult> results);

// What the collector thread shares with the handle.
struct CollectorControl {
    std::atomic<bool> stop{false};
    std::atomic<std::uint64_t> freed{0};
    Parker parker;  // unparked by the handle's drop
};

// The body of "engine-gc": drains the collector ring every `interval` and once more after the
// stop flag is seen, so nothing given up before the stop is left behind.
void engine_gc_loop(CollectorConsumer collector, std::shared_ptr<CollectorControl> control,
                    std::chrono::nanoseconds interval);

}  // namespace qm::engine
