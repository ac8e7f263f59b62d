#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <memory>

#include <quillmarsh/audio-core/audio_core_error.hpp>
#include <quillmarsh/concurrency/thread.hpp>

#include "worker.hpp"

namespace qm::audio::detail {

// The host's side of a running worker: the ring ends it uses, the control record, the thread,
// and which generation it is feeding.
struct WorkerHandle {
    WorkerLinks links;
    JoinHandle<WorkerExit> thread;
    std::uint64_t generation = 0;
    bool primed = false;
    std::array<float, 256> sink{};  // for emptying the output ring without allocating
};

// Starts a "qm-async-node" thread for `processor`, with sample rings of max(8192, 4 × latency).
// On failure the processor is gone (it went down with the worker state).
std::expected<std::unique_ptr<WorkerHandle>, AudioCoreError> spawn_threaded_processor(
    std::unique_ptr<FrameProcessor> processor, WorkerSetup setup,
    std::shared_ptr<AsyncStatus> status, std::shared_ptr<const HostClock> clock,
    std::uint32_t total_latency);

struct StoppedWorker {
    std::unique_ptr<FrameProcessor> processor;  // empty when the thread ended abnormally
    bool poisoned = false;
};

// Tells the worker to end, wakes it and waits for it.
StoppedWorker stop_threaded_processor(std::unique_ptr<WorkerHandle> handle);

}  // namespace qm::audio::detail
