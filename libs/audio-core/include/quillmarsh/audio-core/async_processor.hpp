#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <vector>

#include <quillmarsh/audio-core/async_settings.hpp>
#include <quillmarsh/audio-core/async_status.hpp>
#include <quillmarsh/audio-core/effect.hpp>
#include <quillmarsh/audio-core/frame_processor.hpp>

namespace qm::audio {

namespace detail {
struct WorkerHandle;
class HostClock;
}  // namespace detail

// Runs a FrameProcessor on a worker thread of its own ("qm-async-node") and presents it to the
// engine as an ordinary Effect. The audio thread only moves samples through lock-free rings.
// The dry input is delayed by exactly the total latency so that the worker's output lines up
// with it sample for sample, and the host crossfades between the two: while the worker starts,
// falls behind, lags or has failed, the listener hears the delayed dry signal.
//
// With `run_inline` set there is no worker: the processor runs inside process(), which is
// meant for processors that are cheap and even, and for deterministic tests.
class AsyncProcessor final : public Effect {
  public:
    enum class RunState : std::uint8_t {
        Unprepared,  // made, never prepared
        Preparing,   // inside prepare, latency accepted
        Inactive,    // prepared, not heard; output is the dry signal
        Starting,    // activated; waiting for the first usable wet sample
        FadingIn,    // wet arrives; crossfade towards wet
        Running,     // fully wet
        Recovering,  // wet stopped arriving; crossfade towards dry until it returns
        Stopping,    // deactivated; crossfade towards dry, then Inactive
        Lagging,     // the worker reported lagging; crossfade to dry, then restart
        Failed,      // no wet signal any more; crossfade to dry and stay there
    };

    // [builder thread]
    AsyncProcessor(std::unique_ptr<FrameProcessor> processor, AsyncSettings settings);
    // [collector thread] Stops and joins the worker.
    ~AsyncProcessor() override;
    AsyncProcessor(const AsyncProcessor&) = delete;
    AsyncProcessor& operator=(const AsyncProcessor&) = delete;

    // [builder thread] Computes the latency, checks it against the budget, warms the processor
    // up and starts the worker. Only a rate, hop, resampler, budget or worker-start problem is an
    // error; any later failure leaves a host that plays the delayed dry signal.
    std::expected<void, AudioCoreError> prepare(const ProcessConfig& config) override;
    // [audio thread]
    void reset() noexcept override;
    // [audio thread]
    void set_active(bool active) noexcept override;
    // [audio thread]
    void set_param(std::uint16_t index, float value) noexcept override;
    // [audio thread]
    void process(const ProcessContext& context, std::span<float> samples) noexcept override;
    // [builder thread] [audio thread] Both are the total latency of the last prepare that
    // passed the budget check.
    std::uint32_t latency() const noexcept override { return latency_; }
    std::uint32_t tail() const noexcept override { return latency_; }
    // [builder thread] The record is then read from any thread.
    std::shared_ptr<AsyncStatus> shared_status() const override { return status_; }

    // [audio thread]
    RunState run_state() const noexcept { return state_; }

  private:
    static constexpr std::uint64_t kNever = std::numeric_limits<std::uint64_t>::max();
    static constexpr std::size_t kMaxSilenced = 8;
    static constexpr std::size_t kFadeTable = 1024;

    struct Interval {
        std::uint64_t start = 0;
        std::uint64_t end = 0;
    };

    bool inline_mode() const noexcept { return settings_.run_inline != 0; }
    void enter(RunState state) noexcept;
    void stop_worker();
    bool restart_processing();
    void fail_after_throw() noexcept;
    void request_generation() noexcept;

    // Audio thread.
    void process_threaded(std::span<float> samples) noexcept;
    void process_inline(std::span<float> samples) noexcept;
    void poll_worker() noexcept;
    void prime_worker() noexcept;
    void run_inline_hop() noexcept;
    void silence_interval(std::uint64_t start, std::uint64_t end) noexcept;
    bool silenced(std::uint64_t position) noexcept;
    float exchange_dry(float input) noexcept;
    float crossfade(float wet, bool usable, float dry) noexcept;
    float fade_curve(float x) const noexcept;

    std::unique_ptr<FrameProcessor> processor_;
    FrameSpec spec_;
    AsyncSettings settings_;
    std::shared_ptr<AsyncStatus> status_;
    std::shared_ptr<const detail::HostClock> clock_;
    std::unique_ptr<detail::WorkerHandle> worker_;

    // Lengths in device samples, set by prepare.
    std::uint32_t device_hop_ = 0;
    std::uint32_t latency_ = 0;
    std::uint32_t prefill_ = 0;
    std::uint32_t fade_length_ = 0;

    std::vector<float> dry_;
    std::size_t dry_position_ = 0;
    std::array<float, kFadeTable> fade_table_{};
    std::uint32_t fade_position_ = 0;

    std::uint64_t count_ = 0;  // samples since activation
    std::uint64_t restart_point_ = 0;
    std::uint64_t next_expected_ = 0;
    std::uint64_t first_valid_ = 0;
    std::uint64_t missing_run_ = 0;
    std::uint64_t failure_position_ = kNever;

    bool active_ = false;
    bool poisoned_ = false;
    RunState state_ = RunState::Unprepared;

    // Inline mode only.
    std::vector<float> accumulator_;
    std::size_t accumulated_ = 0;
    std::vector<float> frame_output_;
    std::vector<float> queue_;
    std::size_t queue_head_ = 0;
    std::size_t queue_size_ = 0;
    std::uint64_t hop_count_ = 0;
    std::array<Interval, kMaxSilenced> silenced_{};
    std::size_t silenced_count_ = 0;
};

}  // namespace qm::audio
