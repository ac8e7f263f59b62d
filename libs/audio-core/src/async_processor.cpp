/*
 * Prepares, activates, resets and tears down a FrameProcessor hosted on a worker thread or run
 * inline in the audio callback. prepare() has to come first: it takes the processor back from a
 * running worker, settles the latency, sizes the buffers, warms the processor up and hands it to a
 * new worker. set_active() and reset() then share restart_processing(), which sets the sample
 * position to zero and, with a worker, asks for a new generation. A processor that throws is
 * marked poisoned, and later prepare() calls leave the host in the failed state.
 */
#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

#include <quillmarsh/audio-core/async_processor.hpp>
#include <quillmarsh/base/numeric.hpp>
#include <quillmarsh/dsp/equal_power.hpp>
#include <quillmarsh/dsp/time_units.hpp>

#include "host_clock.hpp"
#include "threaded.hpp"

namespace qm::audio {
namespace {

using Wide = unsigned __int128;

// Folds the run states into the coarser codes of AsyncStatus. Inactive and Stopping count as
// normal because the dry signal is intended there. The return after the switch catches a value
// outside the enumerators.
std::uint8_t status_code(AsyncProcessor::RunState state) {
    using S = AsyncProcessor::RunState;
    switch (state) {
        case S::Unprepared:
        case S::Preparing:
            return AsyncStatus::kPreparing;
        case S::Starting:
        case S::Recovering:
            return AsyncStatus::kStarting;
        case S::Lagging:
            return AsyncStatus::kLagging;
        case S::Failed:
            return AsyncStatus::kFailed;
        case S::Inactive:
        case S::FadingIn:
        case S::Running:
        case S::Stopping:
            return AsyncStatus::kNormal;
    }
    return AsyncStatus::kFailed;
}

// Samples at the model rate `model` expressed at the device rate `device`, rounded up.
std::uint64_t to_device_samples(std::uint64_t samples, std::uint32_t device, std::uint32_t model) {
    // The product is formed in 128 bits so that a large count cannot overflow before the division.
    // Adding model - 1 rounds up, so a delay is not understated: 512 samples at 16000 Hz are
    // 1411.2 at 44100 Hz and give 1412. model must not be 0.
    return static_cast<std::uint64_t>((Wide{samples} * device + model - 1) / model);
}

// Turns an exception into an empty optional, which keeps a throw apart from an error that the call
// returned as its value. The call has to return something, so callers that wrap a void method
// return true.
template <class F>
auto guarded(F&& call) -> std::optional<decltype(call())> {
    try {
        return call();
    } catch (...) {
        return std::nullopt;
    }
}

}  // namespace

// spec() is asked once and kept, because the processor itself later moves to the worker. A null
// processor gets the default spec, whose hop of 0 makes prepare() refuse.
AsyncProcessor::AsyncProcessor(std::unique_ptr<FrameProcessor> processor, AsyncSettings settings)
    : processor_(std::move(processor)),
      spec_(processor_ ? processor_->spec() : FrameSpec{}),
      settings_(settings),
      status_(std::make_shared<AsyncStatus>()),
      clock_(std::make_shared<detail::HostClock>()) {}

AsyncProcessor::~AsyncProcessor() {
    stop_worker();
}

// Changes the state and its published code together. Relaxed order is enough because the code
// announces no other data.
void AsyncProcessor::enter(RunState state) noexcept {
    state_ = state;
    status_->state.store(status_code(state), std::memory_order_relaxed);
}

// Brings the processor home so that prepare() can warm it up again. A poisoned mark from either
// side stays set.
void AsyncProcessor::stop_worker() {
    if (!worker_) {
        return;
    }
    auto stopped = detail::stop_threaded_processor(std::move(worker_));
    processor_ = std::move(stopped.processor);
    poisoned_ = poisoned_ || stopped.poisoned;
}

// The checks on rate, hop, resamplers and latency come before any buffer is resized, and the
// warm-up comes before a worker takes the processor. A processor that is poisoned, absent or fails
// its warm-up still yields success: the state is Failed, and process() passes the dry signal at
// the computed delay.
std::expected<void, AudioCoreError> AsyncProcessor::prepare(const ProcessConfig& config) {
    stop_worker();

    const float rate = config.sample_rate;
    // A rate below half a hertz would round to 0 and divide by zero below.
    if (!std::isfinite(rate) || !(rate > 0.0f) || round_to<std::uint32_t>(rate) == 0) {
        return std::unexpected(UnsupportedSampleRate{rate});
    }
    const std::uint32_t device_rate = round_to<std::uint32_t>(rate);
    if (spec_.hop == 0) {
        return std::unexpected(InvalidConfiguration{"FrameSpec::hop must be > 0"});
    }
    // A budget that is not a number would pass every latency, however large the delay lines.
    if (!std::isfinite(settings_.latency_budget_ms)) {
        return std::unexpected(InvalidConfiguration{"latency budget must be finite"});
    }
    const std::uint32_t model_rate = spec_.sample_rate != 0 ? spec_.sample_rate : device_rate;

    detail::WorkerSetup setup;
    setup.hop = spec_.hop;
    setup.device_rate = device_rate;
    setup.settings = settings_;
    if (inline_mode()) {
        // Inline mode has no resamplers, so the two rates have to match.
        if (device_rate != model_rate) {
            return std::unexpected(UnsupportedSampleRate{rate});
        }
    } else if (device_rate != model_rate) {
        using Fixed = FixedRatioResampler::Fixed;
        // Fixed output on the way in gives the processor exactly one hop per call, and fixed input
        // on the way out takes exactly one; the varying sides face the device.
        auto to_model =
            FixedRatioResampler::create(device_rate, model_rate, spec_.hop, Fixed::Output);
        if (!to_model) {
            return std::unexpected(InvalidConfiguration{"resampler: " + to_model.error()});
        }
        auto to_device =
            FixedRatioResampler::create(model_rate, device_rate, spec_.hop, Fixed::Input);
        if (!to_device) {
            return std::unexpected(InvalidConfiguration{"resampler: " + to_device.error()});
        }
        setup.to_model = std::move(*to_model);
        setup.to_device = std::move(*to_device);
    }

    // Every length in device samples. The wet signal of an input sample comes out one hop (the
    // worker waits for a whole one), the processor's delay and the resamplers' delays later; the
    // callback size and the queue hops are the room the audio thread keeps before it needs it.
    const std::uint64_t hop = to_device_samples(spec_.hop, device_rate, model_rate);
    const std::uint64_t processor_delay = to_device_samples(spec_.latency, device_rate, model_rate);
    // The first resampler reports its delay at the model rate and needs converting; the second
    // already reports at the device rate.
    const std::uint64_t resampler_delay =
        setup.to_model
            ? to_device_samples(setup.to_model->output_delay(), device_rate, model_rate) +
                  setup.to_device->output_delay()
            : 0;
    const std::uint64_t queue = std::uint64_t{settings_.queue_hops} * hop;
    // With both rates at 48000, hop 480, latency 240, callback 256 and 2 queue hops this is 480 +
    // 240 + 0 + 256 + 960 = 1936 samples, about 40.3 ms.
    const std::uint64_t total =
        hop + processor_delay + resampler_delay + config.callback_frames + queue;

    const double needs_ms = static_cast<double>(total) * 1000.0 / device_rate;
    // The small tolerance lets a total exactly on the budget pass despite floating-point rounding.
    if (needs_ms > static_cast<double>(settings_.latency_budget_ms) + 1e-9) {
        return std::unexpected(
            LatencyBudgetExceeded{static_cast<float>(needs_ms), settings_.latency_budget_ms});
    }
    // Pinning at the 32-bit limit would report a latency the host does not have.
    if (total > std::numeric_limits<std::uint32_t>::max()) {
        return std::unexpected(InvalidConfiguration{"latency does not fit 32 bits"});
    }

    enter(RunState::Preparing);
    device_hop_ = static_cast<std::uint32_t>(hop);
    setup.device_hop = device_hop_;
    latency_ = static_cast<std::uint32_t>(total);
    // Positions ahead of the wet signal. The filter delays are left out because they already sit
    // inside that signal: 1936 - 240 = 1696 in the example above, and a sample comes out 1696 +
    // 240 later, level with the dry line.
    prefill_ = static_cast<std::uint32_t>(total - processor_delay - resampler_delay);
    status_->latency.store(latency_, std::memory_order_relaxed);
    dry_.assign(latency_, 0.0f);
    dry_position_ = 0;
    if (inline_mode()) {
        accumulator_.assign(device_hop_, 0.0f);
        frame_output_.assign(device_hop_, 0.0f);
        // The queue starts at prefill_ entries and loses one per sample before a hop adds
        // device_hop_ more, so it peaks at prefill_ + 1 and the two spare hops are ample.
        queue_.assign(std::size_t{prefill_} + 2 * std::size_t{device_hop_}, 0.0f);
    }
    accumulated_ = queue_head_ = queue_size_ = 0;
    silenced_count_ = 0;
    hop_count_ = 0;
    active_ = false;
    count_ = restart_point_ = next_expected_ = first_valid_ = missing_run_ = 0;
    failure_position_ = kNever;

    for (std::size_t i = 0; i < kFadeTable; ++i) {
        const double done = static_cast<double>(i) / (kFadeTable - 1);
        fade_table_[i] = static_cast<float>(dsp::equal_power_gain(done));
    }
    // Pinned ends keep rounding in the gain function from leaving a remainder of the other signal.
    fade_table_.front() = 0.0f;
    fade_table_.back() = 1.0f;
    // At least one sample, because crossfade() divides by this length.
    fade_length_ = std::max<std::uint32_t>(
        1, dsp::ms_to_samples<std::uint32_t>(static_cast<double>(settings_.fade_ms),
                                             static_cast<double>(device_rate)));
    fade_position_ = 0;

    if (poisoned_ || !processor_) {
        enter(RunState::Failed);
        return {};
    }
    const auto warmed = guarded([&] { return processor_->warm_up(); });
    if (!warmed) {
        poisoned_ = true;  // it threw: not to be trusted again
    }
    // A reported error fails this preparation but leaves poisoned_ alone, so a later prepare()
    // tries the processor again.
    if (!warmed || !warmed->has_value()) {
        enter(RunState::Failed);
        return {};
    }

    if (!inline_mode()) {
        auto handle = detail::spawn_threaded_processor(std::move(processor_), std::move(setup),
                                                       status_, clock_, latency_);
        if (!handle) {
            enter(RunState::Failed);
            return std::unexpected(std::move(handle.error()));
        }
        worker_ = std::move(*handle);
    }
    enter(RunState::Inactive);
    return {};
}

// Needs a worker. Clearing primed stops the exchange of samples until prime_worker() sees the new
// number acknowledged, so old and new signal do not mix.
void AsyncProcessor::request_generation() noexcept {
    worker_->generation += 1;
    worker_->links.control->requested.store(worker_->generation, std::memory_order_release);
    worker_->primed = false;
}

// A frame processor that threw outside the worker's guard is not to be trusted again; the
// exception itself must never reach the audio callback. Wet samples already queued stay usable.
void AsyncProcessor::fail_after_throw() noexcept {
    poisoned_ = true;
    if (inline_mode()) {
        // Finished hops cover the positions below this value: 3 hops of 480 with a prefill of 1696
        // reach up to 3136. The minimum keeps an earlier failure in force.
        failure_position_ = std::min<std::uint64_t>(
            failure_position_, hop_count_ * std::uint64_t{device_hop_} + prefill_);
    }
    enter(RunState::Failed);
}

// Returns false when the processor failed while being reset.
bool AsyncProcessor::restart_processing() {
    if (inline_mode()) {
        // The first prefill_ entries must read as silence, since they stand for the positions
        // before the first hop's output.
        std::fill(queue_.begin(), queue_.end(), 0.0f);
        queue_head_ = 0;
        queue_size_ = std::min<std::size_t>(prefill_, queue_.size());
        accumulated_ = 0;
        hop_count_ = 0;
        silenced_count_ = 0;
        failure_position_ = kNever;
        fade_position_ = 0;
        if (processor_ && !guarded([&] {
                processor_->reset();
                return true;
            })) {
            fail_after_throw();
            return false;
        }
    } else if (worker_) {
        request_generation();
        // Goes with count_ = 0 below: prime_worker() computes count_ - restart_point_, which would
        // wrap if the point lay ahead of the count.
        restart_point_ = 0;
    }
    // The position counts from this activation in both modes: the latency wait and the queue
    // positions are measured from it.
    count_ = 0;
    active_ = true;
    return true;
}

// Activating restarts even a host that is already running. Deactivating while wet signal is still
// mixed in goes through Stopping, where crossfade() runs the fade down and then clears active_.
void AsyncProcessor::set_active(bool active) noexcept {
    switch (state_) {
        case RunState::Unprepared:
        case RunState::Preparing:
        case RunState::Failed:
            return;
        default:
            break;
    }
    if (active) {
        if (!restart_processing()) {
            return;
        }
        if (state_ != RunState::Starting) {
            enter(RunState::Starting);
        }
        return;
    }
    if (state_ == RunState::Inactive || state_ == RunState::Stopping) {
        return;
    }
    if (fade_position_ == 0) {
        active_ = false;
        enter(RunState::Inactive);
    } else {
        enter(RunState::Stopping);
    }
}

// The dry line is cleared even when inactive, since it delays the signal then too. A lagging host
// is not restarted here; poll_worker() does that once the hold is over.
void AsyncProcessor::reset() noexcept {
    std::fill(dry_.begin(), dry_.end(), 0.0f);
    dry_position_ = 0;
    if (!active_) {
        return;
    }
    switch (state_) {
        case RunState::Starting:
        case RunState::FadingIn:
        case RunState::Running:
        case RunState::Recovering:
            if (!restart_processing()) {
                break;
            }
            if (state_ != RunState::Starting) {
                enter(RunState::Starting);
            }
            break;
        case RunState::Stopping:
            active_ = false;
            fade_position_ = 0;
            enter(RunState::Inactive);
            break;
        default:
            break;
    }
}

void AsyncProcessor::set_param(std::uint16_t index, float value) noexcept {
    // The worker has the processor, so the change travels through a ring. Without a worker the
    // call is direct, which also covers changes made before prepare().
    if (worker_) {
        // A full ring loses this change; the audio thread cannot wait for room.
        worker_->links.params->try_push(detail::ParamChange{index, value});
    } else if (processor_ && !poisoned_ && !guarded([&] {
                   processor_->set_param(index, value);
                   return true;
               })) {
        fail_after_throw();
    }
}

}  // namespace qm::audio
