#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include <quillmarsh/audio-core/async_settings.hpp>
#include <quillmarsh/audio-core/async_status.hpp>
#include <quillmarsh/audio-core/fixed_ratio_resampler.hpp>
#include <quillmarsh/audio-core/frame_processor.hpp>
#include <quillmarsh/audio-core/frame_time_stats.hpp>
#include <quillmarsh/audio-core/lag_detector.hpp>
#include <quillmarsh/concurrency/parker.hpp>
#include <quillmarsh/concurrency/spsc_ring.hpp>

#include "host_clock.hpp"

namespace qm::audio::detail {

// Shared by a host and its worker. Each field has one writer; generations are compared for
// equality only, so neither side needs a lock.
struct WorkerControl {
    std::atomic<std::uint64_t> requested{0};     // host: one more per restart request
    std::atomic<std::uint64_t> acknowledged{0};  // worker: the generation it has reset for
    std::atomic<std::uint64_t> primed{0};        // host: the generation it feeds input for
    std::atomic<std::uint64_t> missed_hops{0};   // host: hops of output it had to do without
    std::atomic<std::uint64_t> lagging{0};       // worker: the generation that lags
    std::atomic<std::uint64_t> may_restart{0};   // worker: the generation whose hold is over
    std::atomic<std::uint64_t> output_lost{0};   // worker: the generation that dropped output
    std::atomic<bool> failed{false};             // worker: it stopped because of an error
    std::atomic<bool> stop{false};               // host: the worker must end
    // The worker's idle waits, cut short by stop. Its own cache line: the worker locks it on
    // every idle wait, and the audio thread reads the fields above on every block.
    alignas(64) Parker parker;
};

struct ParamChange {
    std::uint16_t index = 0;
    float value = 0.0f;
};

// What the host and the worker share while the worker runs.
struct WorkerLinks {
    std::shared_ptr<WorkerControl> control;
    std::shared_ptr<SpscRing<float>> input;         // audio thread → worker, device rate
    std::shared_ptr<SpscRing<float>> output;        // worker → audio thread, device rate
    std::shared_ptr<SpscRing<ParamChange>> params;  // audio thread → worker
    std::shared_ptr<AsyncStatus> status;
    std::shared_ptr<const HostClock> clock;
};

// The rate conversions and lengths prepare works out for a worker.
struct WorkerSetup {
    std::optional<FixedRatioResampler> to_model;   // device → model, fixed output of one hop
    std::optional<FixedRatioResampler> to_device;  // model → device, fixed input of one hop
    std::uint32_t hop = 0;                         // model samples per process_frame
    std::uint32_t device_hop = 0;
    std::uint32_t device_rate = 0;
    AsyncSettings settings;
};

// How a worker thread ended normally: the processor goes back to the host.
struct WorkerExit {
    std::unique_ptr<FrameProcessor> processor;
    bool poisoned = false;  // an exception escaped from process_frame
};

// The body of a "qm-async-node" thread. Everything it needs is allocated when it is made, on
// the building thread; run() allocates nothing.
class Worker {
  public:
    Worker(std::unique_ptr<FrameProcessor> processor, WorkerSetup setup, WorkerLinks links);

    WorkerExit run();

  private:
    enum class HopOutcome { Done, Failed, Poisoned };

    void start_generation(std::uint64_t generation);
    void apply_params();
    void watch_lag();
    std::size_t input_needed() const noexcept;
    HopOutcome run_hop(std::size_t take);
    void deliver(std::span<float> chunk, bool invalid);

    std::unique_ptr<FrameProcessor> processor_;
    WorkerSetup setup_;
    WorkerLinks links_;
    LagDetector lag_;
    FrameTimeStats stats_;
    std::vector<float> device_input_;
    std::vector<float> model_input_;
    std::vector<float> model_output_;
    std::vector<float> device_output_;
    std::uint64_t pending_invalid_ = 0;
    std::uint64_t invalid_after_error_ = 0;
    std::uint64_t generation_ = 0;
};

}  // namespace qm::audio::detail
