/*
 * Builds the processing stages for a resolved set of devices, passes stream faults to the host
 * thread, and takes the streams down again while keeping the engine. The engine travels by move:
 * build_stages puts it into the main OutputStage, ReturningOutputStage holds that stage for the
 * stream's callback, and its destructor sends the stage back over a channel to reclaim_main_stage.
 * Closing therefore has to destroy the output streams before it waits for the stage.
 */
#include "device_layer.hpp"

#include <limits>
#include <stdexcept>

namespace qm::audio {

// Delegates so that one call makes the channel and both of its ends can be moved into separate
// members.
DeviceLayer::DeviceLayer() : DeviceLayer(make_bounded_channel<DeviceEvent>(kDeviceEventCapacity)) {}

DeviceLayer::DeviceLayer(std::pair<Sender<DeviceEvent>, Receiver<DeviceEvent>> channel)
    : event_sender(std::move(channel.first)),
      events(std::move(channel.second)),
      realtime_hook_factory([] { return std::make_unique<RealtimePromotion>(); }) {}

StreamErrorHandler::StreamErrorHandler(DeviceRole role, Sender<DeviceEvent> events,
                                       std::shared_ptr<LostFlags> lost,
                                       std::shared_ptr<engine::EngineStatus> status,
                                       std::shared_ptr<Parker> wakeup)
    : role_(role),
      events_(std::make_shared<Sender<DeviceEvent>>(std::move(events))),
      lost_(std::move(lost)),
      status_(std::move(status)),
      wakeup_(std::move(wakeup)) {}

void StreamErrorHandler::operator()(StreamFault fault) const {
    const auto slot = static_cast<std::size_t>(role_);
    // The release store pairs with the acquire load in lost_roles().
    if (fault == StreamFault::Failed) {
        (*lost_)[slot].store(true, std::memory_order_release);
    } else if (fault == StreamFault::Xrun && status_) {
        // Indexed by the numeric value of the role, so this order has to match the enumerators of
        // DeviceRole, as the slots of LostFlags do.
        std::atomic<std::uint32_t>* counters[] = {&status_->xruns_input, &status_->xruns_main,
                                                  &status_->xruns_preview};
        counters[slot]->fetch_add(1, std::memory_order_relaxed);
    }
    // A full channel drops the event: the flag and the counter above already tell the host.
    (void)events_->try_send(DeviceEvent{role_, fault});
    // Waking comes last, so the host thread finds the flag already set when it runs.
    if (fault == StreamFault::Failed && wakeup_) {
        wakeup_->unpark();
    }
}

ReturningOutputStage::ReturningOutputStage(OutputStage stage, Sender<OutputStage> back)
    : stage_(std::move(stage)), back_(std::move(back)) {}

// A moved-from std::optional still holds a value, so the exchange empties the source explicitly.
// Otherwise the source's destructor would also send a hollow stage and could take the only place
// in the channel.
ReturningOutputStage::ReturningOutputStage(ReturningOutputStage&& other) noexcept
    : stage_(std::exchange(other.stage_, std::nullopt)),
      back_(std::exchange(other.back_, std::nullopt)) {}

ReturningOutputStage::~ReturningOutputStage() {
    if (stage_ && back_) {
        (void)back_->try_send(std::move(*stage_));
    }
}

namespace {

std::uint32_t saturating_rate(float rate) {
    // Written as a negation so that NaN, which fails every comparison, also gives 0.
    if (!(rate > 0.0f)) {
        return 0;
    }
    // As a float this constant rounds to 4294967296, one past the largest uint32. Casting a float
    // that large would be undefined behaviour, so it is cut off here.
    if (rate >= 4294967295.0f) {
        return std::numeric_limits<std::uint32_t>::max();
    }
    return static_cast<std::uint32_t>(rate);
}

}  // namespace

// The engine is taken by value, so each failure path has to move it into StagesFailure; the caller
// has no other copy to go on with.
std::expected<StreamPlan, StagesFailure> build_stages(const BridgeTuning& tuning,
                                                      const DevicesReady& devices,
                                                      engine::Engine engine,
                                                      std::optional<BridgeConsumer> running_input) {
    const DeviceEntry& main = devices.main.entry;
    const audio::ProcessConfig& format = engine.config();
    if (format.sample_rate != static_cast<float>(main.sample_rate) ||
        format.callback_frames != main.period_frames) {
        const FormatMismatch mismatch{saturating_rate(format.sample_rate), main.sample_rate};
        return std::unexpected(StagesFailure{mismatch, std::move(engine)});
    }
    // Fetched before the engine is moved into the output stage, because both bridges need it.
    const std::shared_ptr<engine::EngineStatus> status = engine.status();

    std::optional<InputStage> input;
    std::optional<BridgeConsumer> input_consumer;
    // With a running input only the read end is handed on. `input` stays empty, which tells the
    // caller that there is no new input stream to open.
    if (running_input) {
        running_input->rejoin();
        input_consumer = std::move(running_input);
    } else if (devices.input) {
        const DeviceEntry& mic = devices.input->entry;
        // The ends are given as writer rate and period, then reader rate and period: the
        // microphone writes and the main output reads. The last value tells whether both ends are
        // the same device.
        auto bridge = ClockBridge::create(tuning, BridgeKind::Input,
                                          {mic.sample_rate, mic.period_frames, main.sample_rate,
                                           main.period_frames, mic.key == main.key},
                                          status);
        if (!bridge) {
            return std::unexpected(StagesFailure{std::move(bridge.error()), std::move(engine)});
        }
        input.emplace(devices.input_channel, mic.channels, mic.period_frames,
                      std::move(bridge->first));
        input_consumer.emplace(std::move(bridge->second));
    }

    PreviewRoute route = PreviewOff{};
    std::optional<PreviewStage> preview;
    if (std::holds_alternative<PreviewSameAsMain>(devices.preview)) {
        route = MixIntoMain{};
    } else if (const auto* separate = std::get_if<PreviewSeparate>(&devices.preview)) {
        const DeviceEntry& target = separate->device.entry;
        // Here the main output is the writer and the preview device the reader. The same-device
        // value is a plain false because PreviewSameAsMain was handled above.
        auto bridge = ClockBridge::create(
            tuning, BridgeKind::Preview,
            {main.sample_rate, main.period_frames, target.sample_rate, target.period_frames, false},
            status);
        if (!bridge) {
            return std::unexpected(StagesFailure{std::move(bridge.error()), std::move(engine)});
        }
        route = std::move(bridge->first);
        preview.emplace(target.channels, target.period_frames, std::move(bridge->second));
    }

    OutputStage output(std::move(engine), main.channels, main.period_frames,
                       std::move(input_consumer), std::move(route));
    return StreamPlan{devices, input_latency_parts(tuning, devices), std::move(input),
                      std::move(output), std::move(preview)};
}

RunningStreams::RunningStreams(Receiver<OutputStage> main_back,
                               std::unique_ptr<BackendStream> input,
                               std::vector<std::unique_ptr<BackendStream>> outputs,
                               std::shared_ptr<LostFlags> lost)
    : main_back_(std::move(main_back)),
      input_(std::move(input)),
      outputs_(std::move(outputs)),
      lost_(std::move(lost)) {}

std::vector<DeviceRole> RunningStreams::lost_roles() const {
    std::vector<DeviceRole> roles;
    for (DeviceRole role : {DeviceRole::Input, DeviceRole::Main, DeviceRole::Preview}) {
        if ((*lost_)[static_cast<std::size_t>(role)].load(std::memory_order_acquire)) {
            roles.push_back(role);
        }
    }
    return roles;
}

// The streams go first: destroying the main stream's callback is what sends the stage back, so
// waiting before that would find nothing to receive.
engine::Engine RunningStreams::close() && {
    input_.reset();
    for (auto& stream : outputs_) {
        stream.reset();
    }
    outputs_.clear();
    return std::move(reclaim_main_stage(main_back_)).take_engine();
}

std::pair<engine::Engine, std::optional<RunningInput>> RunningStreams::close_outputs() && {
    for (auto& stream : outputs_) {
        stream.reset();
    }
    outputs_.clear();
    OutputStage stage = reclaim_main_stage(main_back_);
    std::optional<BridgeConsumer> bridge = stage.take_input_bridge();
    std::optional<RunningInput> input;
    // The input survives only as a pair of stream and read end. If either is missing, the reset
    // below closes whatever stream is left; after a successful move it does nothing.
    if (input_ && bridge) {
        input.emplace(RunningInput{std::move(input_), std::move(*bridge), lost_});
    }
    input_.reset();
    return {std::move(stage).take_engine(), std::move(input)};
}

OutputStage reclaim_main_stage(Receiver<OutputStage>& main_back) {
    // An empty result means that the sending end went away without delivering a stage, so there is
    // no engine to return.
    auto stage = main_back.recv();
    if (!stage) {
        throw std::logic_error(
            "the device layer dropped the main callback without dropping its slot");
    }
    return std::move(*stage);
}

}  // namespace qm::audio
