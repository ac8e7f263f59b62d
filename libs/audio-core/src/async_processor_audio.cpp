// The audio-thread half of AsyncProcessor: everything here runs inside Effect::process and
// neither allocates, locks nor waits.

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

#include <quillmarsh/audio-core/async_processor.hpp>

#include "threaded.hpp"

namespace qm::audio {
namespace {

using S = AsyncProcessor::RunState;

// States in which the host feeds the worker and reads its output.
bool exchanging(S state) {
    // Compares enumerator order, so moving or inserting a RunState enumerator can change which
    // states pass here and in expecting_wet().
    return state >= S::Starting && state <= S::Stopping;
}

// States in which a sample without wet signal counts as missing.
bool expecting_wet(S state) {
    return state >= S::Starting && state <= S::Recovering;
}

}  // namespace

// The context is not used: positions come from count_, which starts at activation and not at the
// engine's first frame.
void AsyncProcessor::process(const ProcessContext&, std::span<float> samples) noexcept {
    if (inline_mode()) {
        process_inline(samples);
    } else {
        process_threaded(samples);
    }
}

// Reading a slot before overwriting it delays the signal by exactly dry_.size() samples. It runs
// for inactive samples too, so switching the effect on or off does not shift the dry signal in
// time.
float AsyncProcessor::exchange_dry(float input) noexcept {
    if (dry_.empty()) {
        return input;  // not prepared: nothing to delay by
    }
    const float dry = dry_[dry_position_];
    dry_[dry_position_] = input;
    dry_position_ = dry_position_ + 1 == dry_.size() ? 0 : dry_position_ + 1;
    return dry;
}

// Runs once per block, before samples are exchanged. Failure is checked first and holds for any
// generation; the other reports count only if they carry the current number, so a late report
// about an abandoned generation is ignored.
void AsyncProcessor::poll_worker() noexcept {
    const detail::WorkerControl& control = *worker_->links.control;
    if (control.failed.load(std::memory_order_acquire)) {
        if (state_ != S::Failed) {
            enter(S::Failed);
        }
        return;
    }
    const std::uint64_t generation = worker_->generation;
    // Lost output breaks the pairing of samples with positions, so the worker starts over. count_
    // runs on, and restart_point_ marks where the replay may begin.
    if (generation != 0 && control.output_lost.load(std::memory_order_acquire) == generation) {
        request_generation();
        restart_point_ = count_;
        return;
    }
    if (generation != 0 && expecting_wet(state_) &&
        control.lagging.load(std::memory_order_acquire) == generation) {
        enter(S::Lagging);
    }
    // The restart waits for both the worker's hold and the end of the fade-out. It sets count_ to
    // 0, so the full latency passes again before missing samples are counted.
    if (state_ == S::Lagging && fade_position_ == 0 &&
        control.may_restart.load(std::memory_order_acquire) == generation) {
        restart_processing();
        enter(S::Starting);
    }
}

// Second half of the restart handshake, tried again on later blocks until the worker acknowledges
// the generation. The output ring is drained before primed is stored, and release order keeps the
// two in that sequence for the worker.
void AsyncProcessor::prime_worker() noexcept {
    detail::WorkerHandle& worker = *worker_;
    detail::WorkerControl& control = *worker.links.control;
    if (control.acknowledged.load(std::memory_order_acquire) != worker.generation) {
        return;
    }
    SpscRing<float>& output = *worker.links.output;
    while (const std::size_t waiting = output.readable()) {
        output.read_all(std::span(worker.sink).first(std::min(waiting, worker.sink.size())));
    }
    worker.primed = true;
    control.primed.store(worker.generation, std::memory_order_release);

    // Replay what the worker missed since the restart, so that its output covers the samples
    // that are due soon: the newest n samples of the dry line, oldest first.
    std::uint64_t replay = std::min<std::uint64_t>(count_ - restart_point_, latency_);
    SpscRing<float>& input = *worker.links.input;
    // The replay goes in whole or not at all; without it the worker starts at the current block.
    if (input.writable() < replay) {
        replay = 0;
    }
    const auto n = static_cast<std::size_t>(replay);
    // dry_position_ is the oldest slot, so the newest n samples end just before it, possibly
    // across the wrap. With size 1936, position 100 and n = 300 the start is 1736: 200 samples
    // come from the end, then 100 from the front. Adding the size first keeps the subtraction from
    // going below zero.
    const std::size_t start = (dry_position_ + dry_.size() - n) % dry_.size();
    const std::size_t first = std::min(n, dry_.size() - start);
    input.write_all(std::span<const float>(dry_).subspan(start, first));
    input.write_all(std::span<const float>(dry_).first(n - first));

    // The first sample fed has position count_ - replay, and the worker's output starts prefill_
    // later. Output before first_valid_ is filter run-in. With count_ 5000, replay 1000, prefill
    // 1696 and latency 1936, output starts at 5696 and is usable from 5936.
    next_expected_ = prefill_ + (count_ - replay);
    first_valid_ = (count_ - replay) + latency_;
}

void AsyncProcessor::process_threaded(std::span<float> samples) noexcept {
    if (worker_) {
        poll_worker();
    }
    // A lagging worker is still fed and read while its fade-out lasts, so that the fade has wet
    // signal to work with.
    const auto feeding = [this] {
        return exchanging(state_) || (state_ == S::Lagging && fade_position_ > 0);
    };
    if (active_ && worker_ && feeding()) {
        if (!worker_->primed) {
            prime_worker();
        }
        if (worker_->primed && !worker_->links.input->write_all(samples)) {
            // The worker is far behind: this block's wet signal is lost and it starts over.
            status_->input_overflow.fetch_add(samples.size(), std::memory_order_relaxed);
            // count_ still stands at this block's first sample, so the block can be replayed from
            // the dry line once the worker has acknowledged.
            request_generation();
            restart_point_ = count_;
        }
    }

    // Keeps the modulo below from dividing by zero when the device hop is 0.
    const std::uint64_t hop_period = std::max<std::uint64_t>(device_hop_, 1);
    std::uint64_t missing = 0;
    std::uint64_t missed_hops = 0;
    for (float& sample : samples) {
        const float dry = exchange_dry(sample);
        if (!active_) {
            sample = dry;
            continue;
        }
        const std::uint64_t t = count_++;
        float wet = 0.0f;
        bool usable = false;
        if (worker_ && worker_->primed && feeding()) {
            SpscRing<float>& output = *worker_->links.output;
            float stale = 0.0f;
            // Output that arrives after its position has passed is dropped until the ring catches
            // up with t. Output that is early stays in the ring, because the pop below needs an
            // exact match.
            while (next_expected_ < t && output.try_pop(stale)) {
                ++next_expected_;
            }
            if (next_expected_ == t && output.try_pop(wet)) {
                ++next_expected_;
                // A sample that is not finite counts as missing, so it does not reach the mix.
                usable = std::isfinite(wet) && t >= first_valid_;
            }
        }
        if (expecting_wet(state_) && t >= latency_ && !usable) {
            ++missing;
            // Counts a hop at the start of a gap and again after each further hop_period samples:
            // with 480, a gap of 1000 counts at 0, 480 and 960, so 3. The run is a member and
            // carries on across blocks.
            if (missing_run_ % hop_period == 0) {
                ++missed_hops;
            }
            ++missing_run_;
        } else {
            missing_run_ = 0;
        }
        sample = crossfade(wet, usable, dry);
    }
    if (missing != 0) {
        status_->missing_samples.fetch_add(missing, std::memory_order_relaxed);
    }
    if (missed_hops != 0 && worker_) {
        worker_->links.control->missed_hops.fetch_add(missed_hops, std::memory_order_release);
    }
}

// Starts must not decrease between calls. Touching intervals merge, so [1696, 2176) and [2176,
// 2656) become [1696, 2656). When the array is full the last interval is stretched instead, which
// also silences the good samples in between.
void AsyncProcessor::silence_interval(std::uint64_t start, std::uint64_t end) noexcept {
    if (silenced_count_ > 0) {
        Interval& last = silenced_[silenced_count_ - 1];
        if (start <= last.end || silenced_count_ == kMaxSilenced) {
            last.end = std::max(last.end, end);
            return;
        }
    }
    silenced_[silenced_count_++] = Interval{start, end};
}

// Positions must not go backwards, because intervals that end at or before this one are discarded.
// After that only the first remaining interval can contain it.
bool AsyncProcessor::silenced(std::uint64_t position) noexcept {
    std::size_t expired = 0;
    while (expired < silenced_count_ && silenced_[expired].end <= position) {
        ++expired;
    }
    if (expired > 0) {
        std::copy(silenced_.begin() + static_cast<std::ptrdiff_t>(expired),
                  silenced_.begin() + static_cast<std::ptrdiff_t>(silenced_count_),
                  silenced_.begin());
        silenced_count_ -= expired;
    }
    return silenced_count_ > 0 && position >= silenced_[0].start;
}

void AsyncProcessor::run_inline_hop() noexcept {
    const std::uint64_t k = hop_count_++;
    // Queue position of this hop's first output sample: the prefill comes first, then the k
    // earlier hops.
    const std::uint64_t frame_start = k * device_hop_ + prefill_;
    if (state_ != S::Failed) {
        bool escaped = false;
        std::optional<std::expected<void, FrameError>> result;
        try {
            result = processor_->process_frame(accumulator_, frame_output_);
            const auto f0 = processor_->median_f0_hz();
            status_->set_median_f0_hz(f0 ? *f0 : std::numeric_limits<float>::quiet_NaN());
        } catch (...) {
            escaped = true;  // an exception must not reach the audio callback
        }
        if (escaped ||
            (result && !result->has_value() && result->error().kind == FrameError::Kind::Fatal)) {
            // Only a throw poisons the processor; after a fatal error that was returned, a later
            // prepare() may use it again. Wet samples queued before frame_start stay usable for
            // the fade-out.
            poisoned_ = poisoned_ || escaped;
            enter(S::Failed);
            failure_position_ = frame_start;
        } else if (result && !result->has_value()) {
            std::fill(frame_output_.begin(), frame_output_.end(), 0.0f);
            // Marks the hop as unusable, so process_inline() counts its samples as missing and
            // crossfade() gives the dry signal.
            silence_interval(frame_start, frame_start + device_hop_);
        }
    }
    // Runs in the failed state too, so the queue keeps its level; positions from failure_position_
    // on are not used.
    for (const float value : frame_output_) {
        if (queue_size_ == queue_.size()) {
            break;
        }
        queue_[(queue_head_ + queue_size_) % queue_.size()] = value;
        ++queue_size_;
    }
}

void AsyncProcessor::process_inline(std::span<float> samples) noexcept {
    std::uint64_t missing = 0;
    for (float& sample : samples) {
        const float dry = exchange_dry(sample);
        if (!active_) {
            sample = dry;
            continue;
        }
        accumulator_[accumulated_++] = sample;
        // The hop runs before this sample's wet value is taken, on the very sample that completes
        // it.
        if (accumulated_ == accumulator_.size()) {
            accumulated_ = 0;
            run_inline_hop();
        }
        float wet = 0.0f;
        const bool taken = queue_size_ > 0;
        // An entry is taken even when it will not be used, which keeps the queue's head at
        // position t.
        if (taken) {
            wet = queue_[queue_head_];
            queue_head_ = (queue_head_ + 1) % queue_.size();
            --queue_size_;
        }
        const std::uint64_t t = count_++;
        const bool counted = t >= latency_ && t < failure_position_;
        const bool usable = counted && taken && !silenced(t);
        if (counted && !usable) {
            ++missing;
        }
        sample = crossfade(wet, usable, dry);
    }
    if (missing != 0) {
        status_->missing_samples.fetch_add(missing, std::memory_order_relaxed);
    }
}

// Interpolates linearly between table entries: x = 2.25 gives entry 2 plus a quarter of the step
// to entry 3. At the last entry the neighbour is the entry itself, so the table is not overrun.
float AsyncProcessor::fade_curve(float x) const noexcept {
    const float floor = std::floor(x);
    const auto index =
        std::min<std::size_t>(static_cast<std::size_t>(std::max(floor, 0.0f)), kFadeTable - 1);
    const float next = index + 1 < kFadeTable ? fade_table_[index + 1] : fade_table_[index];
    const float frac = x - floor;
    return fade_table_[index] + (next - fade_table_[index]) * frac;
}

// Call once per sample, since it moves the state and the fade by one step. A gap lowers the fade
// gradually: with length 480, 10 missing samples take it from 480 to 470, and 10 usable ones bring
// it back to Running.
float AsyncProcessor::crossfade(float wet, bool usable, float dry) noexcept {
    switch (state_) {
        case S::Starting:
        case S::Recovering:
            if (usable) {
                enter(S::FadingIn);
            }
            break;
        case S::FadingIn:
        case S::Running:
            if (!usable) {
                enter(S::Recovering);
            }
            break;
        default:
            break;
    }
    if (usable && (state_ == S::FadingIn || state_ == S::Running)) {
        fade_position_ = std::min(fade_position_ + 1, fade_length_);
        if (state_ == S::FadingIn && fade_position_ == fade_length_) {
            enter(S::Running);
        }
    } else {
        if (fade_position_ > 0) {
            --fade_position_;
        }
        // At the bottom of the fade a stopping or failed host becomes inactive. A lagging one
        // stays active, so that poll_worker() can restart it.
        if (fade_position_ == 0) {
            if (state_ == S::Stopping) {
                active_ = false;
                enter(S::Inactive);
            } else if (state_ == S::Failed) {
                active_ = false;
            }
        }
    }

    if (!usable) {
        // Nothing to fade against: mixing the dry signal with itself on the equal-power curve
        // would swell it by up to 3 dB in mid-fade.
        return dry;
    }
    if (fade_length_ == 0 || fade_position_ == 0) {
        return dry;
    }
    if (fade_position_ >= fade_length_) {
        return wet;
    }
    const float g = static_cast<float>(fade_position_) / static_cast<float>(fade_length_);
    if (spec_.equal_power_fade != 1) {
        return dry + (wet - dry) * g;
    }
    // wet and dry read the same curve from opposite ends: at g = 0.25, wet uses the point a
    // quarter along and dry the one three quarters along.
    const float last = static_cast<float>(kFadeTable - 1);
    return wet * fade_curve(last * g) + dry * fade_curve(last * (1.0f - g));
}

}  // namespace qm::audio
