#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include <quillmarsh/audio-engine/engine.hpp>
#include <quillmarsh/audio-io/audio_io_error.hpp>
#include <quillmarsh/audio-io/device_backend.hpp>
#include <quillmarsh/audio-io/device_resolution.hpp>
#include <quillmarsh/concurrency/channel.hpp>
#include <quillmarsh/concurrency/parker.hpp>

#include "clock_bridge.hpp"
#include "stages.hpp"
#include "stream_callbacks.hpp"

namespace qm::audio {

// A stream error as the audio host's thread hears of it.
struct DeviceEvent {
    DeviceRole role = DeviceRole::Main;
    StreamFault fault = StreamFault::Failed;
    bool operator==(const DeviceEvent&) const = default;
};

inline constexpr std::size_t kDeviceEventCapacity = 64;

// One flag per role, set by a stream's error handler when the stream failed.
using LostFlags = std::array<std::atomic<bool>, 3>;

// What the device streams of the audio host share: the bounded event channel to the host
// thread, the maker of real-time hooks for the stream threads, and the bridges' constants.
//
//     DeviceLayer layer;
//     auto plan = build_stages(layer.tuning, ready, std::move(engine));
//     ... open the streams, each with layer.error_handler(role, flags, status) ...
//     while (auto event = layer.events.try_recv()) { ... }
struct DeviceLayer {
    DeviceLayer();

    Sender<DeviceEvent> event_sender;
    Receiver<DeviceEvent> events;
    std::function<std::unique_ptr<RealtimeHook>()> realtime_hook_factory;
    BridgeTuning tuning;
    // Woken by every failed stream, so the host thread sleeps in a single wait.
    std::shared_ptr<Parker> wakeup = std::make_shared<Parker>();

  private:
    explicit DeviceLayer(std::pair<Sender<DeviceEvent>, Receiver<DeviceEvent>> channel);
};

// The error handler of one stream: a failure sets the role's lost flag (and wakes the host
// thread), an xrun counts in the engine status, and every fault is sent to the host thread
// without waiting (dropped when 64 are already waiting). [stream thread]
class StreamErrorHandler {
  public:
    StreamErrorHandler(DeviceRole role, Sender<DeviceEvent> events, std::shared_ptr<LostFlags> lost,
                       std::shared_ptr<engine::EngineStatus> status,
                       std::shared_ptr<Parker> wakeup = nullptr);
    void operator()(StreamFault fault) const;

  private:
    DeviceRole role_;
    // Copies of the callback object share one sender.
    std::shared_ptr<Sender<DeviceEvent>> events_;
    std::shared_ptr<LostFlags> lost_;
    std::shared_ptr<engine::EngineStatus> status_;
    std::shared_ptr<Parker> wakeup_;
};

// The main output's stage inside its callback slot. When the stream lets the slot go (the stream
// is closed, or its opening failed) the stage goes back to the host thread through a channel
// with room for one, so the engine inside it is never lost.
class ReturningOutputStage {
  public:
    ReturningOutputStage(OutputStage stage, Sender<OutputStage> back);
    ReturningOutputStage(ReturningOutputStage&& other) noexcept;
    ReturningOutputStage& operator=(ReturningOutputStage&&) = delete;
    ~ReturningOutputStage();

    void process(std::span<float> samples, std::uint64_t timestamp_ns) noexcept {
        stage_->process(samples, timestamp_ns);
    }

  private:
    std::optional<OutputStage> stage_;
    std::optional<Sender<OutputStage>> back_;
};

// Everything one opening of the devices needs, built before any stream exists.
struct StreamPlan {
    DevicesReady devices;
    // Seconds: input period / 2, the input bridge's steady target fill, the resampler's delay,
    // one main period.
    std::array<double, 4> latency_parts{};
    std::optional<InputStage> input;
    OutputStage output;
    std::optional<PreviewStage> preview;
};

// A plan that could not be built gives the engine back with the reason.
struct StagesFailure {
    AudioIoError error;
    engine::Engine engine;
};

// Builds the stages and bridges for a resolved device set around `engine`, whose format must
// already be the main output's. With `running_input`, the input stream runs on and its bridge's
// read end is given (its ends equal those the devices give): no input stage is built.
// [audio host thread]
std::expected<StreamPlan, StagesFailure> build_stages(
    const BridgeTuning& tuning, const DevicesReady& devices, engine::Engine engine,
    std::optional<BridgeConsumer> running_input = std::nullopt);

// An input stream that runs on while the outputs are rebuilt: the stream, its bridge's read end
// and the lost flags its error handler sets.
struct RunningInput {
    std::unique_ptr<BackendStream> stream;
    BridgeConsumer bridge;
    std::shared_ptr<LostFlags> lost;
};

// The host's handle on the open streams (input, preview, main output, in build order).
class RunningStreams {
  public:
    RunningStreams(Receiver<OutputStage> main_back, std::unique_ptr<BackendStream> input,
                   std::vector<std::unique_ptr<BackendStream>> outputs,
                   std::shared_ptr<LostFlags> lost);

    // The roles whose streams failed, in the order Input, Main, Preview.
    std::vector<DeviceRole> lost_roles() const;
    // Stops the streams and takes the engine back from the main output's stage.
    engine::Engine close() &&;
    // Stops the output streams only and takes the engine back; the input stream, if any, runs
    // on and comes back with its bridge's read end.
    std::pair<engine::Engine, std::optional<RunningInput>> close_outputs() &&;

  private:
    Receiver<OutputStage> main_back_;
    std::unique_ptr<BackendStream> input_;
    std::vector<std::unique_ptr<BackendStream>> outputs_;
    std::shared_ptr<LostFlags> lost_;
};

// Waits for the main output's stage to come back; a slot that vanished without sending it is a
// broken invariant and ends the host thread (throws std::logic_error).
OutputStage reclaim_main_stage(Receiver<OutputStage>& main_back);

}  // namespace qm::audio
