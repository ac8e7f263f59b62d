/*
 * Starts and stops the worker thread. Spawning builds the rings and control record, shares them
 * between the Worker and the returned handle, and moves the Worker into the thread. Stopping goes
 * the other way: it signals, joins, and takes the processor back out of the thread's exit value.
 */
#include "threaded.hpp"

#include <algorithm>

namespace qm::audio::detail {

std::expected<std::unique_ptr<WorkerHandle>, AudioCoreError> spawn_threaded_processor(
    std::unique_ptr<FrameProcessor> processor, WorkerSetup setup,
    std::shared_ptr<AsyncStatus> status, std::shared_ptr<const HostClock> clock,
    std::uint32_t total_latency) {
    if (!processor) {
        return std::unexpected(ResourceUnavailable{"the frame processor was lost"});
    }
    // Four latencies of room: a worker that briefly stalls loses nothing.
    const std::size_t capacity = std::max<std::size_t>(8192, 4 * std::size_t{total_latency});
    WorkerLinks links{
        .control = std::make_shared<WorkerControl>(),
        .input = std::make_shared<SpscRing<float>>(capacity),
        .output = std::make_shared<SpscRing<float>>(capacity),
        .params = std::make_shared<SpscRing<ParamChange>>(256),
        .status = std::move(status),
        .clock = std::move(clock),
    };
    // links is copied here, not moved, because the handle below needs the same shared rings and
    // control record.
    auto worker = std::make_unique<Worker>(std::move(processor), std::move(setup), links);
    auto thread = spawn_thread("qm-async-node",
                               [worker = std::move(worker)]() mutable { return worker->run(); });
    if (!thread) {
        return std::unexpected(ResourceUnavailable{"worker thread: " + thread.error().reason});
    }
    return std::unique_ptr<WorkerHandle>(
        new WorkerHandle{.links = std::move(links), .thread = std::move(*thread)});
}

StoppedWorker stop_threaded_processor(std::unique_ptr<WorkerHandle> handle) {
    WorkerControl& control = *handle->links.control;
    // The flag is set before the wake-up, so a worker roused from its idle wait finds it at the
    // top of its loop. A hop already under way finishes first, and join waits for that.
    control.stop.store(true, std::memory_order_release);
    control.parker.unpark();
    auto exit = handle->thread.join();
    // No exit value means an exception left run(), and the processor was lost with the thread.
    if (!exit) {
        return StoppedWorker{nullptr, true};
    }
    return StoppedWorker{std::move(exit->processor), exit->poisoned};
}

}  // namespace qm::audio::detail
