#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <variant>
#include <vector>

#include <quillmarsh/audio-engine/engine.hpp>

#include "clock_bridge.hpp"

namespace qm::audio {

// The per-callback work of the three device streams on interleaved f32 buffers. The main output
// stream drives the engine; the microphone and the preview output are adapted to its clock by
// the bridges. Each stage runs only on its stream's callback thread, cuts any device buffer into
// blocks its scratch can hold, and never allocates, locks or waits. [audio thread]
//
//     InputStage mic(std::nullopt, 2, 480, std::move(input_producer));
//     mic.process(device_block, stream_clock_ns());

// Microphone: mixes the channels down (or takes the chosen one) and pushes the mono signal into
// the input bridge.
class InputStage {
  public:
    InputStage(std::optional<std::size_t> channel, std::size_t channels, std::size_t period_frames,
               BridgeProducer producer);
    void process(std::span<float> samples, std::uint64_t timestamp_ns) noexcept;

  private:
    std::optional<std::size_t> channel_;
    std::size_t channels_;
    std::vector<float> scratch_;
    BridgeProducer producer_;
};

// What the main output does with the engine's preview signal.
struct MixIntoMain {};  // the preview device is the main output: added to the main signal
struct PreviewOff {};   // no preview device: discarded
using PreviewRoute = std::variant<MixIntoMain, BridgeProducer, PreviewOff>;

// Main output: owns the engine, feeds it the microphone from the input bridge, writes the main
// signal to every channel and routes the preview signal.
class OutputStage {
  public:
    OutputStage(engine::Engine engine, std::size_t channels, std::size_t period_frames,
                std::optional<BridgeConsumer> input, PreviewRoute preview);
    OutputStage(OutputStage&&) noexcept = default;
    OutputStage& operator=(OutputStage&&) noexcept = default;

    void process(std::span<float> samples, std::uint64_t timestamp_ns) noexcept;

    engine::Engine& engine() noexcept { return engine_; }
    // Hands the engine back when the streams close.
    engine::Engine take_engine() && noexcept { return std::move(engine_); }
    // Hands the input bridge's read end back, for an input stream that outlives this stage.
    std::optional<BridgeConsumer> take_input_bridge() noexcept {
        return std::exchange(input_bridge_, std::nullopt);
    }

  private:
    engine::Engine engine_;
    std::vector<float> input_;
    std::vector<float> main_;
    std::vector<float> preview_;
    std::optional<BridgeConsumer> input_bridge_;
    PreviewRoute preview_route_;
    std::size_t channels_;
};

// Preview output: pulls the preview signal from its bridge and writes it to every channel.
class PreviewStage {
  public:
    PreviewStage(std::size_t channels, std::size_t period_frames, BridgeConsumer consumer);
    void process(std::span<float> samples, std::uint64_t timestamp_ns) noexcept;

  private:
    std::vector<float> scratch_;
    BridgeConsumer consumer_;
    std::size_t channels_;
};

}  // namespace qm::audio
