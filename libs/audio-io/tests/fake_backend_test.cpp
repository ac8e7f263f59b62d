// The scripted back end and the whole chain on it: device streams on simulated clocks that
// disagree, the callbacks' format conversions, the three stages and both bridges.
#include <cmath>
#include <numbers>

#include <gtest/gtest.h>

#include <quillmarsh/audio-io/device_resolution.hpp>
#include <quillmarsh/audio-io/fake_backend.hpp>

#include "stages.hpp"
#include "stream_callbacks.hpp"

namespace qm::audio {
namespace {

// Counts callbacks and the frames they carried.
struct CountingStage {
    // The counters are pointers because the stage itself is moved into the callback, where the
    // test can no longer reach it. They must outlive the stream, so each test declares them before
    // it opens one.
    std::size_t* calls;
    // Counts interleaved samples over all channels: a period of 480 stereo frames adds 960.
    std::size_t* samples;
    void process(std::span<float> block, std::uint64_t) noexcept {
        ++*calls;
        *samples += block.size();
        std::fill(block.begin(), block.end(), 0.25f);
    }
};

std::unique_ptr<StreamDataCallback> counting_callback(Direction direction,
                                                      const StreamConfigChoice& config,
                                                      std::size_t* calls, std::size_t* samples) {
    // The result is dereferenced unchecked, so the config must have a format and channel count
    // that make_data_callback accepts. The same config has to go to open_stream, since the
    // callback is built for its format, channels and period.
    return std::move(*make_data_callback<CountingStage>(
        direction, config.format, config.channels,
        CallbackSlot<CountingStage>(CountingStage{calls, samples}, nullptr, config.period_frames,
                                    config.sample_rate)));
}

TEST(FakeBackend, ClocksRunAtTheirOwnRate) {
    FakeBackend fake;
    fake.add_device(fake_device(Direction::Output, "fast", "Fast", 48000, 2));
    fake.add_device(fake_device(Direction::Output, "slow", "Slow", 48000, 2));
    // 1000 ppm is 0.1 %: this device gets through its nominal 10 ms period of 480 frames in about
    // 9.99 ms of simulated time, the slow one in about 10.01 ms.
    fake.set_clock_error_ppm("fast", 1000.0);
    fake.set_clock_error_ppm("slow", -1000.0);
    const StreamConfigChoice config{BufferChoice::DeviceDefault, 48000, 480, 2, SampleFormat::F32};
    std::size_t fast_calls = 0, fast_samples = 0, slow_calls = 0, slow_samples = 0;
    // Index 0 is "fast" and index 1 "slow", the order in which they were added. Swapped entries
    // would show up as swapped callback counts below.
    auto fast = fake.open_stream(
        fake.devices(Direction::Output)[0], config,
        counting_callback(Direction::Output, config, &fast_calls, &fast_samples), {});
    auto slow = fake.open_stream(
        fake.devices(Direction::Output)[1], config,
        counting_callback(Direction::Output, config, &slow_calls, &slow_samples), {});
    ASSERT_TRUE(fast.has_value() && slow.has_value());
    ASSERT_TRUE((*fast)->start().has_value());
    ASSERT_TRUE((*slow)->start().has_value());
    fake.run_for(100'000'000'000);  // 100 simulated seconds
    // 10,000 callbacks nominally; ±0.1 % is ±10.
    EXPECT_NEAR(static_cast<double>(fast_calls), 10010.0, 1.0);
    // The tolerance of one callback leaves room for the callback that falls on the start or end of
    // the run, and is still far below the 20 that separate the two devices.
    EXPECT_NEAR(static_cast<double>(slow_calls), 9990.0, 1.0);
    EXPECT_EQ(fast_samples, fast_calls * 960);
    // played() holds every channel interleaved, so its size matches the sample count and not the
    // frame count.
    EXPECT_EQ(fake.played("fast").size(), fast_samples);
    // Exact equality is fine here: 0.25 is a binary fraction and the F32 stream needs no integer
    // conversion.
    EXPECT_EQ(fake.played("fast").back(), 0.25f);
    // The back end's own time follows run_for exactly; the ppm errors bend only the devices'
    // clocks.
    EXPECT_EQ(fake.now_ns(), 100'000'000'000u);
}

TEST(FakeBackend, ErrorsLossAndHotPlug) {
    FakeBackend fake;
    fake.add_device(fake_device(Direction::Input, "mic", "Mic", 48000, 1));
    const StreamConfigChoice config{BufferChoice::DeviceDefault, 48000, 480, 1, SampleFormat::I16};
    // Declared before the stream, because the error callback holds a reference to it for as long
    // as the stream exists.
    std::vector<StreamFault> faults;
    const auto on_error = fault_reporter([&](StreamFault f) { faults.push_back(f); });

    // The failure is used up by one open: the second attempt below passes the same arguments and
    // succeeds.
    fake.fail_next_open({StreamErrorKind::DeviceBusy, "busy"});
    std::size_t calls = 0, samples = 0;
    auto refused =
        fake.open_stream(fake.devices(Direction::Input)[0], config,
                         counting_callback(Direction::Input, config, &calls, &samples), on_error);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(backend_failure(refused.error()).message, "busy");

    auto stream =
        fake.open_stream(fake.devices(Direction::Input)[0], config,
                         counting_callback(Direction::Input, config, &calls, &samples), on_error);
    ASSERT_TRUE(stream.has_value());
    ASSERT_TRUE((*stream)->start().has_value());
    fake.run_for(50'000'000);
    // Both ends of the 50 ms run count, which makes six callbacks and not five. The refused open
    // adds none, although its callback pointed at the same counters.
    EXPECT_EQ(calls, 6u);  // at 0, 10, ... 50 ms
    fake.inject_error("mic", {StreamErrorKind::Xrun, ""});
    fake.inject_error("mic", {StreamErrorKind::RouteChanged, ""});

    // Unplugged: the stream stops and reports it; the lists no longer hold it.
    fake.remove_device(Direction::Input, "mic");
    // Time goes on after the removal to show that a lost device gets no more callbacks: the count
    // stays at 6.
    fake.run_for(50'000'000);
    EXPECT_EQ(calls, 6u);
    // One fault for each event, in order: the xrun keeps its kind, the route change is only
    // advisory, and the removal is the failure.
    EXPECT_EQ(faults, (std::vector<StreamFault>{StreamFault::Xrun, StreamFault::Advisory,
                                                StreamFault::Failed}));
    EXPECT_TRUE(DeviceSnapshot::take(fake).inputs.empty());

    // Plugged in again: listed again, and opening works.
    fake.add_device(fake_device(Direction::Input, "mic", "Mic", 48000, 1));
    fake.set_default(Direction::Input, "mic");
    const DeviceSnapshot again = DeviceSnapshot::take(fake);
    ASSERT_EQ(again.inputs.size(), 1u);
    EXPECT_EQ(again.default_input, again.inputs[0].key);
    // The arrow reaches the unique_ptr inside the expected, so this destroys the stream. After it
    // the back end counts none open, which also shows that the refused attempt left nothing
    // behind.
    stream->reset();
    EXPECT_EQ(fake.open_streams(), 0u);
}

// A 48 kHz I16 microphone running 300 ppm fast, the main output at 48 kHz, and a 44.1 kHz
// preview running 200 ppm slow: after a settling minute the engine hears the microphone's tone
// without a glitch, and both bridges report the drift of their device.
TEST(FakeBackend, DevicesWithDriftingClocksThroughStagesAndBridges) {
    FakeBackend fake;
    fake.add_device(fake_device(Direction::Input, "mic", "Mic", 48000, 2));
    fake.add_device(fake_device(Direction::Output, "main", "Main", 48000, 2));
    fake.add_device(fake_device(Direction::Output, "prev", "Preview", 44100, 2));
    fake.set_clock_error_ppm("mic", 300.0);
    fake.set_clock_error_ppm("prev", -200.0);
    // The tone is a function of the frame index at the nominal rate, so the fast clock raises it
    // slightly, to about 440.13 Hz in simulated time. Both channels get the same signal.
    fake.set_input_signal("mic", [](std::uint64_t frame, std::uint16_t) {
        return static_cast<float>(0.5 * std::sin(2 * std::numbers::pi * 440.0 * frame / 48000.0));
    });
    const DeviceSnapshot snapshot = DeviceSnapshot::take(fake);
    const auto config_of = [&](Direction d, const std::string& id) {
        const auto& list = d == Direction::Input ? snapshot.inputs : snapshot.outputs;
        for (const DeviceEntry& e : list) {
            if (e.key.id == id) {
                return *open_device_config(fake, d, e);
            }
        }
        ADD_FAILURE() << id;
        // Reached only when the id is not listed. The failure is already recorded, but the lambda
        // still has to return a device and config.
        return *open_device_config(fake, d, list.front());
    };
    auto [mic_device, mic_config] = config_of(Direction::Input, "mic");
    auto [main_device, main_config] = config_of(Direction::Output, "main");
    auto [prev_device, prev_config] = config_of(Direction::Output, "prev");
    mic_config.format = SampleFormat::I16;  // a 16-bit microphone: converted in its callback

    auto parts =
        engine::Engine::create_parts({.sample_rate = static_cast<float>(main_config.sample_rate),
                                      .callback_frames = main_config.period_frames});
    // The engine's status cell is shared with both bridges, so their xruns and drift can be read
    // here after the engine and the bridge ends have moved into the stages.
    auto status = parts.ends.status;
    // The first end of a bridge goes to the side that supplies audio, the second to the side that
    // takes it. Here that is microphone to main output; the preview bridge runs from main output
    // to preview. OutputStage therefore holds one end of each.
    auto input_bridge =
        ClockBridge::create(BridgeTuning{}, BridgeKind::Input,
                            {mic_config.sample_rate, mic_config.period_frames,
                             main_config.sample_rate, main_config.period_frames, false},
                            status);
    auto preview_bridge =
        ClockBridge::create(BridgeTuning{}, BridgeKind::Preview,
                            {main_config.sample_rate, main_config.period_frames,
                             prev_config.sample_rate, prev_config.period_frames, false},
                            status);
    ASSERT_TRUE(input_bridge.has_value() && preview_bridge.has_value());

    auto mic_stream = fake.open_stream(
        mic_device, mic_config,
        std::move(*make_data_callback<InputStage>(
            Direction::Input, mic_config.format, mic_config.channels,
            CallbackSlot<InputStage>(
                InputStage(std::nullopt, mic_config.channels, mic_config.period_frames,
                           std::move(input_bridge->first)),
                nullptr, mic_config.period_frames, mic_config.sample_rate))),
        {});
    auto main_stream = fake.open_stream(
        main_device, main_config,
        std::move(*make_data_callback<OutputStage>(
            Direction::Output, main_config.format, main_config.channels,
            CallbackSlot<OutputStage>(
                OutputStage(std::move(parts.engine), main_config.channels,
                            main_config.period_frames, std::move(input_bridge->second),
                            std::move(preview_bridge->first)),
                nullptr, main_config.period_frames, main_config.sample_rate))),
        {});
    auto prev_stream =
        fake.open_stream(prev_device, prev_config,
                         std::move(*make_data_callback<PreviewStage>(
                             Direction::Output, prev_config.format, prev_config.channels,
                             CallbackSlot<PreviewStage>(
                                 PreviewStage(prev_config.channels, prev_config.period_frames,
                                              std::move(preview_bridge->second)),
                                 nullptr, prev_config.period_frames, prev_config.sample_rate))),
                         {});
    ASSERT_TRUE(mic_stream && main_stream && prev_stream);
    // No simulated time passes between the three starts, so the streams begin at the same instant
    // and differ only by their clocks.
    ASSERT_TRUE((*main_stream)->start().has_value());
    ASSERT_TRUE((*mic_stream)->start().has_value());
    ASSERT_TRUE((*prev_stream)->start().has_value());

    fake.run_for(60'000'000'000);
    // Glitches while the bridges settle are allowed. This sum is the baseline, and the last 30
    // seconds must not add to it.
    const std::uint32_t glitches_after_settling =
        status->xruns_input.load() + status->xruns_preview.load();
    const std::size_t played_before = fake.played("main").size();
    fake.run_for(30'000'000'000);

    EXPECT_EQ(status->xruns_input.load() + status->xruns_preview.load(), glitches_after_settling);
    // The main output has no clock error, so the drift measured against it is the device's own. A
    // fast device reads positive and a slow one negative, whichever side of the bridge it is on.
    EXPECT_NEAR(status->drift_input_ppm.load(), 300.0, 10.0);
    EXPECT_NEAR(status->drift_preview_ppm.load(), -200.0, 10.0);

    // The last 30 s of the main output carry the tone, dry, at the mix scale: RMS A·k/√2.
    const std::vector<float>& main = fake.played("main");
    double energy = 0.0;
    std::size_t n = 0;
    // Steps by two to read one channel of the interleaved stereo output, starting where the
    // settling minute ended.
    for (std::size_t i = played_before; i < main.size(); i += 2, ++n) {
        energy += double{main[i]} * main[i];
    }
    // For the 0.5 tone this is about 0.354 times kMixScale. Some 13,200 cycles fit into 30
    // seconds, so a partial cycle at either end does not matter.
    EXPECT_NEAR(std::sqrt(energy / n), 0.5 * engine::kMixScale / std::numbers::sqrt2, 0.005);
}

}  // namespace
}  // namespace qm::audio
