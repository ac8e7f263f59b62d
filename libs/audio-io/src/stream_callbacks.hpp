#pragma once

#include <algorithm>
#include <atomic>
#include <concepts>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include <quillmarsh/audio-io/audio_io_error.hpp>
#include <quillmarsh/audio-io/device_backend.hpp>
#include <quillmarsh/concurrency/flush_to_zero.hpp>

#include "sample_conversion.hpp"

namespace qm::audio {

// What a stream's first callback runs on its thread: the request for real-time scheduling.
class RealtimeHook {
  public:
    virtual ~RealtimeHook() = default;
    // [audio thread] Called once, on the stream's first callback, before any processing.
    virtual void run(std::uint32_t buffer_frames, std::uint32_t sample_rate) noexcept = 0;
};

// Raises the calling thread to real-time audio priority once. The grant is kept in a per-thread
// slot until the thread ends; a refusal is ignored and never retried.
class RealtimePromotion final : public RealtimeHook {
  public:
    void run(std::uint32_t buffer_frames, std::uint32_t sample_rate) noexcept override;
    bool promoted() const noexcept { return promoted_; }

  private:
    bool promoted_ = false;
};

// A stage processes one interleaved f32 block with its callback's timestamp. [audio thread]
template <class S>
concept StreamStage = requires(S stage, std::span<float> block, std::uint64_t timestamp_ns) {
    { stage.process(block, timestamp_ns) }
    noexcept;
};

// Wraps a stream's stage: the first call runs the real-time hook, every call runs the stage with
// flush-to-zero and denormals-are-zero set and restores the caller's floating-point mode after.
// A slot without a stage (the main output's, once its stage was taken back) writes silence.
//
//     CallbackSlot<PreviewStage> slot(std::move(stage), std::make_unique<RealtimePromotion>(),
//                                     256, 48000);
//     slot.call(block, stream_clock_ns());
template <StreamStage Stage>
class CallbackSlot {
  public:
    CallbackSlot(std::optional<Stage> stage, std::unique_ptr<RealtimeHook> hook,
                 std::uint32_t buffer_frames, std::uint32_t sample_rate)
        : stage_(std::move(stage)),
          hook_(std::move(hook)),
          buffer_frames_(buffer_frames),
          sample_rate_(sample_rate) {}
    // Moves happen before the stream runs, when nothing else touches the flag.
    CallbackSlot(CallbackSlot&& other) noexcept
        : stage_(std::move(other.stage_)),
          hook_(std::move(other.hook_)),
          buffer_frames_(other.buffer_frames_),
          sample_rate_(other.sample_rate_),
          first_call_done_(other.first_call_done_.load(std::memory_order_relaxed)) {}
    CallbackSlot& operator=(CallbackSlot&&) = delete;

    // [audio thread]
    void call(std::span<float> block, std::uint64_t timestamp_ns) noexcept {
        if (!first_call_done_.exchange(true, std::memory_order_relaxed) && hook_) {
            hook_->run(buffer_frames_, sample_rate_);
        }
        FlushToZeroScope flush_to_zero;
        if (stage_) {
            stage_->process(block, timestamp_ns);
        } else {
            std::fill(block.begin(), block.end(), 0.0f);
        }
    }

    // Gives the stage back (the main output's engine survives a reopen this way).
    std::optional<Stage> take_stage() noexcept { return std::exchange(stage_, std::nullopt); }
    Stage* stage() noexcept { return stage_ ? &*stage_ : nullptr; }

  private:
    std::optional<Stage> stage_;
    std::unique_ptr<RealtimeHook> hook_;
    std::uint32_t buffer_frames_;
    std::uint32_t sample_rate_;
    std::atomic<bool> first_call_done_{false};
};

// The data callback of one stream: F32 buffers reach the slot as they are; integer formats are
// converted through a scratch of max(channels, 1) × 4096 samples, block by block, every block
// with the callback's timestamp. No output leaves with a NaN or infinite sample.
template <StreamStage Stage>
class SlotDataCallback final : public StreamDataCallback {
  public:
    static constexpr std::size_t kScratchFramesPerChannel = 4096;

    SlotDataCallback(Direction direction, SampleFormat format, std::uint16_t channels,
                     CallbackSlot<Stage> slot)
        : direction_(direction),
          format_(format),
          scratch_(format == SampleFormat::F32 ? 0
                                               : std::size_t{std::max<std::uint16_t>(channels, 1)} *
                                                     kScratchFramesPerChannel),
          slot_(std::move(slot)) {}

    void on_data(void* buffer, std::size_t samples, std::uint64_t timestamp_ns) noexcept override {
        if (format_ == SampleFormat::F32) {
            const std::span<float> block(static_cast<float*>(buffer), samples);
            slot_.call(block, timestamp_ns);
            if (direction_ == Direction::Output) {
                clean_for_device(block);
            }
            return;
        }
        auto* bytes = static_cast<std::byte*>(buffer);
        const std::size_t width = sample_bytes(format_);
        for (std::size_t done = 0; done < samples;) {
            const std::size_t n = std::min(scratch_.size(), samples - done);
            const std::span<float> block(scratch_.data(), n);
            if (direction_ == Direction::Input) {
                device_to_f32(format_, bytes + done * width, block);
                slot_.call(block, timestamp_ns);
            } else {
                slot_.call(block, timestamp_ns);
                f32_to_device(format_, block, bytes + done * width);
            }
            done += n;
        }
    }

    CallbackSlot<Stage>& slot() noexcept { return slot_; }

  private:
    Direction direction_;
    SampleFormat format_;
    std::vector<float> scratch_;
    CallbackSlot<Stage> slot_;
};

// The data callback for a stream of `format`; an unsupported format is refused.
template <StreamStage Stage>
std::expected<std::unique_ptr<SlotDataCallback<Stage>>, BackendFailure> make_data_callback(
    Direction direction, SampleFormat format, std::uint16_t channels, CallbackSlot<Stage> slot) {
    if (format == SampleFormat::Unsupported) {
        return std::unexpected(BackendFailure{"unsupported sample format"});
    }
    return std::make_unique<SlotDataCallback<Stage>>(direction, format, channels, std::move(slot));
}

// The error callback of a stream: reduces each error to the code the device layer acts on. The
// handler must not block.
inline StreamErrorCallback fault_reporter(std::function<void(StreamFault)> handler) {
    return [handler = std::move(handler)](const StreamError& error) {
        handler(stream_fault(error.kind));
    };
}

}  // namespace qm::audio
