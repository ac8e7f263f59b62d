/*
 * Moves audio between interleaved device buffers and the mono blocks that the engine and the
 * bridges work on. Each process call walks its buffer in pieces no longer than the scratch sized
 * at construction, so a device may deliver more than its stated period. Microphone blocks go into
 * a bridge, the output stage pulls them, renders and routes the preview, and the preview stage
 * pulls from a bridge of its own. All pieces of one callback carry that callback's timestamp.
 */
#include "stages.hpp"

#include <algorithm>

namespace qm::audio {
namespace {

// Also keeps the scratch from being empty when the period is 0; with an empty scratch the block
// loops would never advance.
constexpr std::size_t kMinScratchFrames = 128;

std::size_t scratch_frames(std::size_t period_frames) {
    return std::max(period_frames, kMinScratchFrames);
}

// Writes mono sample i into every channel of frame i, then zeroes an incomplete last frame.
void spread(std::span<const float> mono, std::span<float> out, std::size_t channels) noexcept {
    for (std::size_t i = 0; i < mono.size(); ++i) {
        std::fill_n(out.begin() + static_cast<std::ptrdiff_t>(i * channels), channels, mono[i]);
    }
}

void zero_partial_frame(std::span<float> samples, std::size_t channels) noexcept {
    // Integer division drops the remainder: 7 samples on 2 channels give whole = 6, and sample 6
    // is zeroed.
    const std::size_t whole = samples.size() / channels * channels;
    std::fill(samples.begin() + static_cast<std::ptrdiff_t>(whole), samples.end(), 0.0f);
}

}  // namespace

// ---------------------------------------------------------------------------------------------

InputStage::InputStage(std::optional<std::size_t> channel, std::size_t channels,
                       std::size_t period_frames, BridgeProducer producer)
    : channel_(channel),
      channels_(std::max<std::size_t>(channels, 1)),
      scratch_(scratch_frames(period_frames), 0.0f),
      producer_(std::move(producer)) {}

void InputStage::process(std::span<float> samples, std::uint64_t timestamp_ns) noexcept {
    const std::size_t ch = channels_;
    // A multiple of the channel count, so every piece starts on a frame boundary. With 2 channels
    // and a scratch of 480 frames, 2000 samples are cut into 960, 960 and 80, that is 480, 480 and
    // 40 frames.
    const std::size_t block = ch * scratch_.size();
    const float scale = 1.0f / static_cast<float>(ch);
    for (std::size_t start = 0; start < samples.size(); start += block) {
        const std::size_t m = std::min(block, samples.size() - start);
        const std::size_t frames = std::min(m / ch, scratch_.size());
        const float* in = samples.data() + start;
        // A chosen channel the device does not have falls back to the mix of all channels.
        if (channel_ && *channel_ < ch) {
            for (std::size_t i = 0; i < frames; ++i) {
                scratch_[i] = in[i * ch + *channel_];
            }
        } else {
            for (std::size_t i = 0; i < frames; ++i) {
                // Negative zero is the exact neutral element of addition: starting from +0.0 would
                // turn a sum of negative zeros into +0.0.
                float sum = -0.0f;
                for (std::size_t c = 0; c < ch; ++c) {
                    sum += in[i * ch + c];
                }
                scratch_[i] = sum * scale;
            }
        }
        producer_.push(std::span(scratch_).first(frames), timestamp_ns);
    }
}

// ---------------------------------------------------------------------------------------------

OutputStage::OutputStage(engine::Engine engine, std::size_t channels, std::size_t period_frames,
                         std::optional<BridgeConsumer> input, PreviewRoute preview)
    : engine_(std::move(engine)),
      input_(scratch_frames(period_frames), 0.0f),
      main_(scratch_frames(period_frames), 0.0f),
      preview_(scratch_frames(period_frames), 0.0f),
      input_bridge_(std::move(input)),
      preview_route_(std::move(preview)),
      channels_(std::max<std::size_t>(channels, 1)) {}

void OutputStage::process(std::span<float> samples, std::uint64_t timestamp_ns) noexcept {
    const std::size_t ch = channels_;
    const std::size_t frames = samples.size() / ch;
    const engine::EngineStatus& status = *engine_.status();
    for (std::size_t done = 0; done < frames;) {
        const std::size_t n = std::min(main_.size(), frames - done);
        const std::span<float> input(input_.data(), n);
        const std::span<float> main(main_.data(), n);
        const std::span<float> preview(preview_.data(), n);

        if (input_bridge_) {
            // The counter is compared around the pull, so a block raises at most one event however
            // far the count moved. Testing for a difference, not for an increase, still works when
            // the 32-bit count wraps.
            const std::uint32_t before = status.xruns_input.load(std::memory_order_relaxed);
            input_bridge_->pull(input, timestamp_ns);
            if (status.xruns_input.load(std::memory_order_relaxed) != before) {
                engine_.event_sender().push(engine::EngineEvent::xrun(0));
            }
        } else {
            // The input bridge can be taken away from this stage; without the fill, the last
            // microphone block would be rendered over and over.
            std::fill(input.begin(), input.end(), 0.0f);
        }

        engine_.render(input, main, preview);

        // Must come after the render and before the spread, which copies main to the device. With
        // PreviewOff neither branch applies and the preview block is dropped.
        if (std::holds_alternative<MixIntoMain>(preview_route_)) {
            for (std::size_t i = 0; i < n; ++i) {
                main[i] += preview[i];
            }
        } else if (auto* bridge = std::get_if<BridgeProducer>(&preview_route_)) {
            bridge->push(preview, timestamp_ns);
        }

        spread(main, samples.subspan(done * ch, n * ch), ch);
        done += n;
    }
    // The loop covers whole frames only; samples left over at the end would otherwise keep what
    // the buffer held before.
    zero_partial_frame(samples, ch);
}

// ---------------------------------------------------------------------------------------------

PreviewStage::PreviewStage(std::size_t channels, std::size_t period_frames, BridgeConsumer consumer)
    : scratch_(scratch_frames(period_frames), 0.0f),
      consumer_(std::move(consumer)),
      channels_(std::max<std::size_t>(channels, 1)) {}

void PreviewStage::process(std::span<float> samples, std::uint64_t timestamp_ns) noexcept {
    const std::size_t ch = channels_;
    const std::size_t frames = samples.size() / ch;
    for (std::size_t done = 0; done < frames;) {
        const std::size_t n = std::min(scratch_.size(), frames - done);
        const std::span<float> block(scratch_.data(), n);
        // The bridge delivers mono, so n counts frames here, while the device span below takes n ×
        // ch samples.
        consumer_.pull(block, timestamp_ns);
        spread(block, samples.subspan(done * ch, n * ch), ch);
        done += n;
    }
    zero_partial_frame(samples, ch);
}

}  // namespace qm::audio
