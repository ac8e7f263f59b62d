// The device layer on its own: stage plans for the device sets a host meets, the engine handed
// back when a plan cannot be built, and the error handler's flags, counters and bounded events.
#include "device_layer.hpp"

#include <gtest/gtest.h>

namespace qm::audio {
namespace {

using domain::DeviceKey;

// The id fills both the second and third fields of the key, so entries with different ids have
// different keys.
DeviceEntry entry(std::string id, std::uint32_t rate, std::uint32_t period) {
    return {DeviceKey{"Fake", id, id}, rate, period, 2};
}

// Takes only the engine out of what `create_parts` returns; rate and callback size are the
// settings `build_stages` has to match against the main output.
engine::Engine engine_at(float rate_hz, std::uint32_t frames) {
    engine::EngineConfig config;
    config.sample_rate = rate_hz;
    config.callback_frames = frames;
    return std::move(engine::Engine::create_parts(config).engine);
}

// Each case builds a whole plan on the same main output and checks which optional stages appear. A
// preview mixed into main gets no stage of its own, just as no preview at all gets none.
TEST(DeviceLayer, PlansFollowTheResolvedDevices) {
    struct Case {
        const char* name;
        std::optional<ResolvedDevice> input;
        PreviewTarget preview;
        bool input_stage;
        bool preview_stage;
    };
    const ResolvedDevice mic{entry("mic", 44100, 441), Resolution::Exact};
    const ResolvedDevice phones{entry("phones", 44100, 441), Resolution::Exact};
    for (const Case& c : {
             Case{"mic and separate preview", mic, PreviewSeparate{phones}, true, true},
             Case{"preview mixed into main", mic, PreviewSameAsMain{}, true, false},
             Case{"no microphone, no preview", std::nullopt, NoPreview{}, false, false},
         }) {
        SCOPED_TRACE(c.name);
        const DevicesReady ready{.input_channel = std::nullopt,
                                 .main = {entry("spk", 48000, 64), Resolution::Exact},
                                 .input = c.input,
                                 .preview = c.preview};
        // The engine is built with the main device's own 48000 Hz and 64 frames; a different rate
        // would be refused.
        auto plan = build_stages(BridgeTuning{}, ready, engine_at(48000.0f, 64));
        ASSERT_TRUE(plan.has_value());
        EXPECT_EQ(plan->input.has_value(), c.input_stage);
        EXPECT_EQ(plan->preview.has_value(), c.preview_stage);
        EXPECT_EQ(plan->devices, ready);
        // The last latency part is one main output period, 64 / 48000 = 1.33 ms, and stays even
        // without a microphone.
        EXPECT_DOUBLE_EQ(plan->latency_parts[3], 64.0 / 48000.0);
        EXPECT_EQ(plan->latency_parts[0] > 0.0, c.input_stage);
        EXPECT_EQ(plan->output.engine().config().callback_frames, 64u);
    }
}

TEST(DeviceLayer, AnEngineAtAnotherFormatComesBackWithTheMismatch) {
    const DevicesReady ready{.main = {entry("spk", 44100, 441), Resolution::Exact},
                             .preview = NoPreview{}};
    // Both sides use 441 frames, so the rate alone causes the refusal; the mismatch lists the
    // engine's 48000 before the device's 44100.
    auto plan = build_stages(BridgeTuning{}, ready, engine_at(48000.0f, 441));
    ASSERT_FALSE(plan.has_value());
    EXPECT_EQ(plan.error().error, (AudioIoError{FormatMismatch{48000, 44100}}));
    EXPECT_FLOAT_EQ(plan.error().engine.config().sample_rate, 48000.0f);  // handed back whole
}

TEST(DeviceLayer, ErrorHandlersSetFlagsCountXrunsAndDropEventsBeyondSixtyFour) {
    DeviceLayer layer;
    auto lost = std::make_shared<LostFlags>();
    auto status = std::make_shared<engine::EngineStatus>();
    // Of the two handlers this one alone holds the wakeup, so the wake checked at the end must
    // come from a preview fault.
    const StreamErrorHandler preview(DeviceRole::Preview, layer.event_sender, lost, status,
                                     layer.wakeup);
    const StreamErrorHandler input(DeviceRole::Input, layer.event_sender, lost, status);
    // These 64 xruns fill the event queue exactly, and each one also raises the preview counter.
    for (int i = 0; i < 64; ++i) {
        preview(StreamFault::Xrun);
    }
    // The 65th event finds the queue full. Had it got in, the drain loop below would meet an input
    // event and fail.
    input(StreamFault::Advisory);
    preview(StreamFault::Failed);  // the 66th: no room left, the flag is set all the same
    EXPECT_EQ(status->xruns_preview.load(), 64u);
    EXPECT_EQ(status->xruns_input.load(), 0u);
    // No real streams are needed here: `lost_roles` reports from the shared flags. The input
    // advisory set none, so only the preview is listed.
    RunningStreams streams(make_bounded_channel<OutputStage>(1).second, nullptr, {}, lost);
    EXPECT_EQ(streams.lost_roles(), std::vector<DeviceRole>{DeviceRole::Preview});
    std::size_t events = 0;
    while (auto event = layer.events.try_recv()) {
        EXPECT_EQ(*event, (DeviceEvent{DeviceRole::Preview, StreamFault::Xrun}));
        ++events;
    }
    EXPECT_EQ(events, kDeviceEventCapacity);
    // The failure woke the host.
    EXPECT_TRUE(layer.wakeup->park_until(std::chrono::steady_clock::now()));
}

TEST(DeviceLayer, TheMainStageComesBackWhenItsSlotGoesAway) {
    auto [back, main_back] = make_bounded_channel<OutputStage>(1);
    {
        // The inner scope matters: the stage travels back through `back` when the slot is
        // destroyed, so reclaiming has to wait until after the closing brace.
        CallbackSlot<ReturningOutputStage> slot(
            ReturningOutputStage(
                OutputStage(engine_at(48000.0f, 256), 2, 256, std::nullopt, PreviewOff{}),
                std::move(back)),
            nullptr, 256, 48000);
        // 512 samples are 256 frames of two channels, one full callback.
        std::vector<float> block(512, 1.0f);
        slot.call(block, 0);
    }
    OutputStage stage = reclaim_main_stage(main_back);
    // Position 256 proves that this is the engine which ran the callback, not a fresh one at 0.
    EXPECT_EQ(stage.engine().position(), 256u);
    // A slot that vanished without its stage is a broken invariant, not a hang.
    auto [gone, empty_back] = make_bounded_channel<OutputStage>(1);
    // Closing the sender with nothing sent leaves the receiver empty for good, which
    // `reclaim_main_stage` reports by throwing.
    gone.close();
    EXPECT_THROW((void)reclaim_main_stage(empty_back), std::logic_error);
}

}  // namespace
}  // namespace qm::audio
