/*
 * Runs a FrameProcessor on its own thread and trades samples with the audio thread through two
 * rings. Each pass of run() catches up with the requested generation, applies queued parameters
 * and checks for lag; then, if enough input waits, it takes one hop through optional rate
 * conversion, the processor and the conversion back. generation_ is zero until the first request,
 * and later goes into the control flags so that the host can tell which stream they refer to.
 */
#include "worker.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include <quillmarsh/concurrency/flush_to_zero.hpp>
#include <quillmarsh/concurrency/realtime_priority.hpp>

namespace qm::audio::detail {
namespace {

// NaN rather than zero, so that a sample without valid output differs from real silence.
constexpr float kMissing = std::numeric_limits<float>::quiet_NaN();

// A rate of zero is taken as 1 Hz to avoid dividing by zero; 480 samples at 48,000 Hz give 0.01 s.
double hop_period_seconds(const WorkerSetup& setup) {
    const double rate = setup.device_rate == 0 ? 1.0 : static_cast<double>(setup.device_rate);
    return static_cast<double>(setup.device_hop) / rate;
}

// Empties a ring from its consumer side without allocating.
void discard_all(SpscRing<float>& ring) noexcept {
    std::array<float, 256> sink{};
    // The count is read again on each turn, so samples that arrive meanwhile are discarded too.
    while (const std::size_t waiting = ring.readable()) {
        ring.read_all(std::span(sink).first(std::min(waiting, sink.size())));
    }
}

}  // namespace

// The initializers read setup_, since setup has been moved from by then; setup_ must therefore
// stay declared ahead of the members sized from it. The time budget is 80% of a device hop in
// microseconds: a 10 ms hop allows 8000.
Worker::Worker(std::unique_ptr<FrameProcessor> processor, WorkerSetup setup, WorkerLinks links)
    : processor_(std::move(processor)),
      setup_(std::move(setup)),
      links_(std::move(links)),
      lag_(std::chrono::milliseconds(setup_.settings.lag_window_ms), setup_.settings.lag_limit,
           std::chrono::milliseconds(setup_.settings.lag_hold_ms)),
      stats_(0.8 * hop_period_seconds(setup_) * 1'000'000.0),
      device_input_(setup_.to_model ? setup_.to_model->input_frames_max() : setup_.device_hop),
      model_input_(setup_.hop),
      model_output_(setup_.hop),
      device_output_(setup_.to_device ? setup_.to_device->output_frames_max() : setup_.device_hop),
      // A hop replaced by silence disturbs the model-to-device filter for about twice its delay.
      invalid_after_error_(
          setup_.to_device ? 2 * std::uint64_t{setup_.to_device->output_delay()} + 2 : 0) {}

WorkerExit Worker::run() {
    WorkerControl& control = *links_.control;
    try {
        FlushToZeroScope flush_to_zero;
        RealtimePriority priority =
            RealtimePriority::request(setup_.device_hop, setup_.device_rate);
        // A quarter of a hop, capped at 2 ms: a 4 ms hop waits 1 ms, a 10 ms hop 2 ms. This bounds
        // how late waiting input is noticed.
        const auto idle = std::chrono::duration_cast<std::chrono::nanoseconds>(
            std::min(std::chrono::duration<double>(hop_period_seconds(setup_) / 4.0),
                     std::chrono::duration<double>(0.002)));

        HopOutcome outcome = HopOutcome::Done;
        while (!control.stop.load(std::memory_order_acquire)) {
            const std::uint64_t requested = control.requested.load(std::memory_order_acquire);
            if (requested != generation_) {
                start_generation(requested);
            }
            apply_params();
            watch_lag();

            const std::size_t take = input_needed();
            // Input is left alone until the host has primed this very generation and the whole
            // amount for one hop is there, because run_hop() does not wait for samples.
            if (generation_ == 0 || control.primed.load(std::memory_order_acquire) != generation_ ||
                links_.input->readable() < take) {
                control.parker.park_for(idle);
                continue;
            }
            outcome = run_hop(take);
            if (outcome != HopOutcome::Done) {
                break;
            }
        }
        // A requested stop leaves outcome at Done, so only a hop that went wrong raises the flag.
        if (outcome != HopOutcome::Done) {
            control.failed.store(true, std::memory_order_release);
        }
        priority.undo();
        return WorkerExit{std::move(processor_), outcome == HopOutcome::Poisoned};
    } catch (...) {
        // Outside the guarded hop (reset, set_param, ...): the host must still learn that no
        // more wet signal comes. The thread's panic tells it the processor is lost.
        control.failed.store(true, std::memory_order_release);
        throw;
    }
}

void Worker::start_generation(std::uint64_t generation) {
    // Old input and filter state must be gone before the acknowledgement below. Its release store
    // lets a host that acquires the new number rely on the resets being complete.
    discard_all(*links_.input);
    processor_->reset();
    pending_invalid_ = 0;
    if (setup_.to_model) {
        setup_.to_model->reset();
    }
    if (setup_.to_device) {
        setup_.to_device->reset();
    }
    // Taking the current count as baseline keeps misses of the previous stream from counting
    // against this one.
    lag_.restart(links_.control->missed_hops.load(std::memory_order_acquire));
    links_.control->acknowledged.store(generation, std::memory_order_release);
    generation_ = generation;
}

void Worker::apply_params() {
    ParamChange change;
    while (links_.params->try_pop(change)) {
        processor_->set_param(change.index, change.value);
    }
}

void Worker::watch_lag() {
    WorkerControl& control = *links_.control;
    const auto events =
        lag_.update(links_.clock->elapsed(), control.missed_hops.load(std::memory_order_acquire),
                    generation_ != 0);
    if (events.lagging) {
        control.lagging.store(generation_, std::memory_order_release);
    }
    if (events.may_restart) {
        control.may_restart.store(generation_, std::memory_order_release);
    }
}

// With a resampler the amount can change from hop to hop: at 441 inputs per 160 outputs, a hop of
// 100 needs 276, 276, then 275 samples. process() rejects any other length, so run() passes the
// same number on to run_hop().
std::size_t Worker::input_needed() const noexcept {
    return setup_.to_model ? setup_.to_model->input_frames_next() : setup_.device_hop;
}

Worker::HopOutcome Worker::run_hop(std::size_t take) {
    const auto device_in = std::span(device_input_).first(take);
    links_.input->read_all(device_in);
    std::span<const float> model_in = device_in;
    if (setup_.to_model) {
        const auto converted = setup_.to_model->process(device_in, model_input_);
        if (!converted || *converted != setup_.hop) {
            return HopOutcome::Failed;
        }
        model_in = model_input_;
    }

    const auto started = links_.clock->elapsed();
    // Still empty after the try block means process_frame threw, which ends the worker as
    // Poisoned. A throw from median_f0_hz comes after the assignment, so the frame's result
    // stands.
    std::optional<std::expected<void, FrameError>> result;
    try {
        result = processor_->process_frame(model_in, model_output_);
        const auto f0 = processor_->median_f0_hz();
        links_.status->set_median_f0_hz(f0 ? *f0 : std::numeric_limits<float>::quiet_NaN());
    } catch (...) {
    }
    const auto finished = links_.clock->elapsed();
    // Recorded before the result is examined, so frames that fail or throw are timed as well.
    if (const auto report = stats_.record(FrameTimeStats::micros_between(started, finished))) {
        links_.status->frame_time_p99_us.store(report->p99_us, std::memory_order_relaxed);
        links_.status->over_budget.store(report->over_budget, std::memory_order_relaxed);
    }

    if (!result) {
        return HopOutcome::Poisoned;
    }
    const bool recoverable = !result->has_value();
    if (recoverable) {
        if (result->error().kind == FrameError::Kind::Fatal) {
            return HopOutcome::Failed;
        }
        // A recoverable error still yields a full hop, which keeps the output sample count in step
        // with the input.
        std::fill(model_output_.begin(), model_output_.end(), 0.0f);
    }

    std::span<float> chunk = model_output_;
    if (setup_.to_device) {
        const auto converted = setup_.to_device->process(model_output_, device_output_);
        if (!converted) {
            return HopOutcome::Failed;
        }
        chunk = std::span(device_output_).first(*converted);
    }
    deliver(chunk, recoverable);
    return HopOutcome::Done;
}

// An invalid chunk is marked whole and sets pending_invalid_ anew; valid chunks after it use that
// number up from their front. With 22 pending and chunks of 16, the next chunk has 16 samples
// marked, the one after it 6, and later ones none.
void Worker::deliver(std::span<float> chunk, bool invalid) {
    std::size_t invalid_prefix = 0;
    if (invalid) {
        invalid_prefix = chunk.size();
        pending_invalid_ = invalid_after_error_;
    } else {
        invalid_prefix =
            static_cast<std::size_t>(std::min<std::uint64_t>(pending_invalid_, chunk.size()));
        pending_invalid_ -= invalid_prefix;
    }
    SpscRing<float>& output = *links_.output;
    // A chunk goes in whole or not at all.
    if (output.writable() < chunk.size()) {
        // The host places wet samples by counting them, so everything after a lost chunk would
        // play early: have it start over, as it does when its input does not fit.
        links_.status->output_overflow.fetch_add(chunk.size(), std::memory_order_relaxed);
        links_.control->output_lost.store(generation_, std::memory_order_release);
        return;
    }
    std::fill_n(chunk.begin(), invalid_prefix, kMissing);
    output.write_all(chunk);
}

}  // namespace qm::audio::detail
