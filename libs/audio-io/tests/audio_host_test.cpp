// The audio host's service steps on the scripted back end with the real engine: opening,
// requests, lost and returning devices, format changes, failed openings, published status.
#include <gtest/gtest.h>

#include "clock_bridge.hpp"
#include "host_rig.hpp"

namespace qm::audio {
namespace {

using domain::device_key_to_setting;
using domain::DeviceKey;
using testing::fake_key;
using testing::HostRig;

constexpr double kDryMainRms = 0.5 / std::numbers::sqrt2 * engine::kMixScale;

TEST(AudioHost, TheFirstRequestOpensTheStreamsAndPublishes) {
    HostRig rig;
    rig.open(rig.speakers_and_headphones());
    ASSERT_TRUE(rig.running());
    EXPECT_EQ(rig.fake.open_streams(), 3u);
    EXPECT_EQ(rig.count("could not open the audio devices"), 0u);

    AudioStatusCell& cell = *rig.state->status;
    EXPECT_EQ(cell.take_main_state(), true);
    EXPECT_EQ(cell.take_input_state(), true);
    EXPECT_EQ(cell.take_missing(), std::vector<DeviceRole>{});  // flagged even when empty
    const auto lists = cell.take_device_lists();
    ASSERT_TRUE(lists.has_value());
    EXPECT_EQ(lists->first.size(), 1u);
    ASSERT_EQ(lists->second.size(), 2u);
    EXPECT_EQ(lists->second[0].name, "Speakers");
    EXPECT_EQ(lists->second[0].key, device_key_to_setting(fake_key("spk", "Speakers")));
    // Nothing changed since: nothing more to take.
    rig.service();
    EXPECT_FALSE(cell.take_device_lists().has_value());
    EXPECT_FALSE(cell.take_missing().has_value());
    EXPECT_FALSE(cell.take_main_state().has_value());
    EXPECT_EQ(rig.backend.opened, 3u);  // the running streams were left alone

    // The dry microphone is heard on main at −3 dB and not on the headphones.
    rig.run_seconds(3.0);
    EXPECT_NEAR(rig.recent_rms("spk", 2, 48000, 1.0), kDryMainRms, 0.01);
    EXPECT_LT(rig.recent_rms("phones", 2, 44100, 1.0), 1e-4);
}

TEST(AudioHost, OfThreeQueuedRequestsOnlyTheNewestIsAppliedOnce) {
    HostRig rig;
    rig.open(rig.speakers_and_headphones());
    const std::size_t opened = rig.backend.opened;
    HostRequest first = rig.speakers_and_headphones();
    first.main_output = fake_key("phones", "Headphones");
    HostRequest second = first;
    second.preview_output = std::nullopt;
    HostRequest third = rig.speakers_and_headphones();
    third.preview_output = fake_key("spk", "Speakers");  // the preview is mixed into main
    (void)rig.requests_in.send(second);
    (void)rig.requests_in.send(third);
    rig.request(first);
    EXPECT_EQ(rig.state->desired, third);
    EXPECT_FALSE(rig.requests.try_recv().has_value());
    ASSERT_TRUE(rig.running());
    // The speakers once; the microphone's stream ran on, as the main output kept its format.
    EXPECT_EQ(rig.backend.opened - opened, 1u);
    EXPECT_EQ(rig.fake.open_streams(), 2u);
}

// A new main output of the same format is fed by the running microphone stream: only the
// outputs are opened again, and the voice reaches the new device at once. A main output of
// another rate needs a new bridge, so everything is opened again.
TEST(AudioHost, SwitchingTheMainOutputKeepsTheMicrophoneStreamWhenItCan) {
    HostRig rig;
    rig.fake.add_device(fake_device(Direction::Output, "usb", "USB Headset", 48000, 2));
    rig.open(rig.speakers_and_headphones());
    rig.run_seconds(1.0);
    AudioStatusCell& cell = *rig.state->status;
    (void)cell.take_input_state();

    HostRequest to_usb = rig.speakers_and_headphones();
    to_usb.main_output = fake_key("usb", "USB Headset");
    std::size_t opened = rig.backend.opened;
    rig.request(to_usb);
    ASSERT_TRUE(rig.running());
    EXPECT_EQ(rig.backend.opened - opened, 2u) << "the USB headset and the headphones only";
    EXPECT_EQ(rig.fake.open_streams(), 3u);
    EXPECT_FALSE(cell.take_input_state().has_value()) << "the microphone never went away";
    // The first 50 ms on the new device already carry the voice at its level.
    rig.run_seconds(0.05);
    EXPECT_NEAR(rig.recent_rms("usb", 2, 48000, 0.02), kDryMainRms, 0.02);
    const std::size_t spk_played = rig.fake.played("spk").size();
    rig.run_seconds(1.0);
    EXPECT_NEAR(rig.recent_rms("usb", 2, 48000, 0.5), kDryMainRms, 0.01);
    EXPECT_EQ(rig.fake.played("spk").size(), spk_played) << "the old main output is closed";

    HostRequest to_phones = to_usb;
    to_phones.main_output = fake_key("phones", "Headphones");
    to_phones.preview_output = std::nullopt;
    opened = rig.backend.opened;
    rig.request(to_phones);
    ASSERT_TRUE(rig.running());
    // The microphone, the headphones at 44.1 kHz and the preview on the default speakers.
    EXPECT_EQ(rig.backend.opened - opened, 3u);
    rig.run_seconds(1.0);
    EXPECT_NEAR(rig.recent_rms("phones", 2, 44100, 0.5), kDryMainRms, 0.01);
    EXPECT_EQ(rig.count("audio stream lost"), 0u);
}

TEST(AudioHost, AnUnpluggedMainOutputParksUntilItReturns) {
    HostRig rig;
    rig.open(rig.speakers_and_headphones());
    AudioStatusCell& cell = *rig.state->status;
    (void)cell.take_main_state();
    while (rig.state->engine_handle->try_next_event()) {
    }
    rig.run_seconds(1.0);

    rig.fake.remove_device(Direction::Output, "spk");
    ASSERT_TRUE(rig.state->layer.events.try_recv().has_value());  // the failure was reported
    rig.service();
    const StreamsParked* parked = rig.parked();
    ASSERT_NE(parked, nullptr);
    EXPECT_EQ(parked->lost_main, fake_key("spk", "Speakers"));
    EXPECT_EQ(rig.fake.open_streams(), 0u);
    EXPECT_EQ(rig.count("audio stream lost"), 1u);
    EXPECT_EQ(rig.lines.front().fields, (decltype(rig.lines.front().fields){{"stream", "Main"}}));
    EXPECT_EQ(rig.count("main output lost: main stays silent until it returns or is re-selected"),
              1u);
    EXPECT_EQ(cell.take_main_state(), false);
    EXPECT_FALSE(cell.latency().valid);

    // Nothing replaces it: the headphones stay untouched, and every service says so again.
    rig.run_seconds(1.0);
    rig.service();
    EXPECT_NE(rig.parked(), nullptr);
    EXPECT_EQ(rig.count("main output lost: main stays silent until it returns or is re-selected"),
              2u);
    EXPECT_EQ(rig.count("audio stream lost"), 1u);

    rig.fake.add_device(fake_device(Direction::Output, "spk", "Speakers", 48000, 2));
    rig.service();
    ASSERT_TRUE(rig.running());
    EXPECT_EQ(cell.take_main_state(), true);
    const std::size_t before = rig.fake.played("spk").size();
    rig.run_seconds(2.0);
    EXPECT_GT(rig.fake.played("spk").size(), before);
    EXPECT_NEAR(rig.recent_rms("spk", 2, 48000, 0.5), kDryMainRms, 0.01);
}

// Started before any output exists (no sound server yet): it says so once, not at every retry,
// and opens the devices when they appear.
TEST(AudioHost, WithoutAnyOutputItSaysSoOnceAndOpensWhenOneAppears) {
    HostRig rig;
    rig.fake.remove_device(Direction::Output, "spk");
    rig.fake.remove_device(Direction::Output, "phones");
    const std::string_view said =
        "no audio output device found: the voice stays silent until one appears";
    rig.open(HostRequest{});
    EXPECT_NE(rig.parked(), nullptr);
    EXPECT_EQ(rig.count(said), 1u);
    rig.service();
    rig.service();
    EXPECT_EQ(rig.count(said), 1u);
    rig.fake.add_device(fake_device(Direction::Output, "spk", "Speakers", 48000, 2));
    rig.service();
    EXPECT_TRUE(rig.running());
    EXPECT_EQ(rig.count(said), 1u);
}

TEST(AudioHost, AFailedStreamIsReopenedAndItsStateFlaggedAgain) {
    HostRig rig;
    rig.open(rig.speakers_and_headphones());
    AudioStatusCell& cell = *rig.state->status;
    (void)cell.take_input_state();
    rig.fake.inject_error("mic", StreamError{StreamErrorKind::StreamInvalidated, ""});
    rig.fake.inject_error("mic", StreamError{StreamErrorKind::Xrun, ""});
    rig.service();
    ASSERT_TRUE(rig.running());
    EXPECT_EQ(rig.count("audio stream lost"), 1u);
    EXPECT_EQ(cell.take_input_state(), true);  // the same state, flagged for the loss
    EXPECT_EQ(rig.state->engine_handle->status()->xruns_input.load(), 1u);
}

TEST(AudioHost, ARateChangeRestoresTheActiveLaneAndReloadsTheSounds) {
    HostRig rig;
    rig.open(rig.speakers_and_headphones());
    AudioStatusCell& cell = *rig.state->status;
    EXPECT_FALSE(cell.take_reconfigured());  // the speakers run at the engine's first format
    engine::EngineHandle& handle = *rig.state->engine_handle;
    ASSERT_TRUE(handle.set_lane(engine::LaneId{4}, {"scale", JsonValue()}).has_value());
    ASSERT_TRUE(handle.recv_build_result(std::chrono::seconds(20)).has_value());
    ASSERT_TRUE(
        handle.send(engine::SetActiveLane{engine::When::now(), engine::LaneId{4}, 1}).has_value());
    rig.run_seconds(2.0);
    EXPECT_NEAR(rig.recent_rms("spk", 2, 48000, 0.5), kDryMainRms / 2, 0.01);

    HostRequest other = rig.speakers_and_headphones();
    other.main_output = fake_key("phones", "Headphones");
    other.preview_output = std::nullopt;
    rig.request(other);
    ASSERT_TRUE(rig.running());
    EXPECT_TRUE(cell.take_reconfigured());
    EXPECT_FALSE(cell.take_reconfigured());
    EXPECT_EQ(rig.state->engine_rate, 44100u);
    EXPECT_EQ(rig.count("could not decode a sound"), 0u);
    EXPECT_EQ(rig.count("could not load a sound"), 0u);
    EXPECT_FLOAT_EQ(cell.latency().sample_rate, 44100.0f);

    // The lane is built again for the new rate and fades back in as the active one.
    ASSERT_TRUE(handle.recv_build_result(std::chrono::seconds(20)).has_value());
    rig.run_seconds(2.0);
    EXPECT_EQ(handle.status()->active_lane.load(), 4u);
    EXPECT_NEAR(rig.recent_rms("phones", 2, 44100, 0.5), kDryMainRms / 2, 0.01);
}

TEST(AudioHost, ALaneTakesOverMainAfterItsLatency) {
    HostRig rig;
    rig.open(rig.speakers_and_headphones());
    engine::EngineHandle& handle = *rig.state->engine_handle;
    ASSERT_TRUE(handle.set_lane(engine::LaneId{2}, {"scale", JsonValue()}).has_value());
    ASSERT_TRUE(handle.recv_build_result(std::chrono::seconds(20)).has_value());
    rig.run_seconds(1.0);
    ASSERT_TRUE(
        handle.send(engine::SetActiveLane{engine::When::now(), engine::LaneId{2}, 1}).has_value());
    const std::size_t from = rig.fake.played("spk").size() / 2;  // the next callback takes it
    rig.run_seconds(1.0);
    const std::vector<float>& played = rig.fake.played("spk");
    const auto rms = [&](double start_ms, double end_ms) {
        const auto a = from + static_cast<std::size_t>(start_ms * 48.0);
        const auto b = from + static_cast<std::size_t>(end_ms * 48.0);
        double sum = 0.0;
        for (std::size_t f = a; f < b; ++f) {
            sum += double{played[f * 2]} * played[f * 2];
        }
        return std::sqrt(sum / static_cast<double>(b - a));
    };
    // The lane declares 100 ms of latency: the dry voice stays until then, then the 15 ms
    // crossfade gives way to the lane at half level.
    EXPECT_NEAR(rms(10.0, 90.0), kDryMainRms, 0.01);
    EXPECT_NEAR(rms(130.0, 500.0), kDryMainRms / 2, 0.01);
}

TEST(AudioHost, AFailedOpeningParksTheEngineAndTheNextServiceRetries) {
    HostRig rig;
    rig.fake.fail_next_open(StreamError{StreamErrorKind::DeviceBusy, "busy"});
    rig.open(rig.speakers_and_headphones());
    const StreamsParked* parked = rig.parked();
    ASSERT_NE(parked, nullptr);
    EXPECT_FALSE(parked->lost_main.has_value());
    EXPECT_EQ(rig.fake.open_streams(), 0u);  // the microphone's stream was dropped again
    ASSERT_EQ(rig.count("could not open the audio devices"), 1u);
    EXPECT_EQ(rig.lines.back().fields.at(0).second.find("Backend"), 0u);
    EXPECT_EQ(rig.state->status->take_main_state(), false);

    rig.service();
    EXPECT_TRUE(rig.running());
    EXPECT_EQ(rig.count("could not open the audio devices"), 1u);
}

TEST(AudioHost, OnlyAChosenMainOutputIsHeld) {
    struct Case {
        const char* name;
        std::optional<DeviceKey> chosen_main;
        bool held;
    };
    for (const Case& c : {Case{"chosen", fake_key("spk", "Speakers"), true},
                          Case{"system default", std::nullopt, false}}) {
        SCOPED_TRACE(c.name);
        HostRig rig;
        HostRequest request = rig.speakers_and_headphones();
        request.main_output = c.chosen_main;
        request.preview_output = std::nullopt;
        rig.open(request);
        EXPECT_EQ(rig.state->hold_main, true);
        rig.fake.remove_device(Direction::Output, "spk");
        rig.fake.set_default(Direction::Output, "phones");
        rig.service();
        EXPECT_EQ(rig.parked() != nullptr, c.held);
        EXPECT_EQ(rig.running(), !c.held);
        // A new request lets go of the lost device: the system default is used.
        rig.request(request);
        EXPECT_TRUE(rig.running());
        EXPECT_EQ(rig.state->hold_main, !c.held);  // a replaced choice is not held
    }
}

TEST(AudioHost, LatencyInfoIsTheSumOfTheMicrophonePath) {
    HostRig rig;
    rig.fake.add_device(fake_device(Direction::Input, "usb", "USB Mic", 44100, 2));
    // The device streams' own buffers: the microphone's and the main output's count.
    rig.fake.set_stream_latency_frames("usb", 882);
    rig.fake.set_stream_latency_frames("spk", 960);
    HostRequest request = rig.speakers_and_headphones();
    request.input = fake_key("usb", "USB Mic");
    rig.open(request);
    ASSERT_TRUE(rig.running());
    const LatencyInfo info = rig.state->status->latency();
    ASSERT_TRUE(info.valid);
    EXPECT_EQ(info.input_channels, 2u);
    EXPECT_FLOAT_EQ(info.sample_rate, 48000.0f);
    // Both devices take fixed 256-frame buffers.
    const BridgeLayout layout = bridge_layout(BridgeTuning{}, {44100, 256, 48000, 256, false});
    const std::size_t taps = *AdaptiveResampler::kernel_taps(resampler_settings({}, layout));
    const double expected_ms =
        1000.0 * (256.0 / 2.0 / 44100.0 + static_cast<double>(layout.target_fill) / 44100.0 +
                  std::floor(taps * 48000.0 / 44100.0 / 2.0) / 48000.0 + 256.0 / 48000.0);
    EXPECT_NEAR(info.device_ms, 40.0, 1e-3);
    EXPECT_NEAR(info.latency_ms, expected_ms + 40.0, 1e-3);

    // A bridge that holds more than its steady target (a device's callbacks come unevenly)
    // counts with what it holds.
    rig.state->engine_handle->status()->input_fill.store(
        static_cast<std::uint32_t>(layout.target_fill + 4410));
    rig.service();
    EXPECT_NEAR(rig.state->status->latency().latency_ms, expected_ms + 40.0 + 100.0, 1e-3);

    // Without a microphone only the main period is left.
    rig.fake.remove_device(Direction::Input, "usb");
    rig.fake.remove_device(Direction::Input, "mic");
    rig.service();
    ASSERT_TRUE(rig.running());
    const LatencyInfo bare = rig.state->status->latency();
    EXPECT_EQ(bare.input_channels, 0u);
    EXPECT_NEAR(bare.device_ms, 20.0, 1e-3);
    EXPECT_NEAR(bare.latency_ms, 256.0 / 48.0 + 20.0, 1e-4);
    EXPECT_EQ(rig.state->status->take_input_state(), false);
}

TEST(AudioHost, TheSecondActivationSoundPlaysOnThePreview1800MsAfterTheFirst) {
    HostRig rig;
    HostRequest request = rig.speakers_and_headphones();
    request.input = std::nullopt;
    rig.fake.remove_device(Direction::Input, "mic");
    rig.open(request);
    ASSERT_TRUE(rig.running());
    engine::EngineHandle& handle = *rig.state->engine_handle;
    rig.run_seconds(0.5);
    const std::uint64_t later = handle.position_after_ms(1800);
    const std::uint64_t now = later - 48000 * 18 / 10;
    ASSERT_TRUE(handle.send(engine::PlaySound{engine::When::at(now), 0, 1.0f}).has_value());
    ASSERT_TRUE(handle.send(engine::PlaySound{engine::When::at(later), 1, 1.0f}).has_value());
    rig.run_seconds(4.0);

    // Onsets on the headphones (44.1 kHz): the first loud frame after silence.
    const std::vector<float>& played = rig.fake.played("phones");
    std::vector<double> onsets;
    std::size_t quiet = 44100;
    for (std::size_t f = 0; f < played.size() / 2; ++f) {
        if (std::abs(played[f * 2]) > 0.01f) {
            if (quiet > 4410) {
                onsets.push_back(static_cast<double>(f) / 44100.0);
            }
            quiet = 0;
        } else {
            ++quiet;
        }
    }
    ASSERT_EQ(onsets.size(), 2u);
    EXPECT_NEAR(onsets[1] - onsets[0], 1.8, 0.005);
    EXPECT_LT(rig.recent_rms("spk", 2, 48000, 1.0), 1e-4);  // sounds are for the preview only
}

TEST(AudioHost, InstallSoundLoadsEachIdOnceInOrder) {
    HostRig rig;
    for (const std::vector<std::uint32_t>& ids :
         {std::vector<std::uint32_t>{1, 0}, {0, 0}, {}, {7}}) {
        install_sound(*rig.state->engine_handle, 48000, ids, rig.state->log);
    }
    EXPECT_TRUE(rig.lines.empty());
}

}  // namespace
}  // namespace qm::audio
