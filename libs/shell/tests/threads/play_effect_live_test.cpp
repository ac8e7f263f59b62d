// "Play effect X" end to end: the GUI program's update step (the core and the command runner)
// over the real engine port, audio host, engine and built-in effects, on the scripted device back
// end. The test plays the shell's loop by hand: it hands the core its messages, ticks the engine
// as the shell's timer would, moves the program's clock and steps the devices' blocks itself, so
// nothing depends on how fast this machine is.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <mutex>
#include <numbers>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include <quillmarsh/api-records/binding.hpp>
#include <quillmarsh/audio-io/audio_host.hpp>
#include <quillmarsh/audio-io/engine_port.hpp>
#include <quillmarsh/audio-io/fake_backend.hpp>
#include <quillmarsh/desktop-core/now.hpp>
#include <quillmarsh/domain/device_key.hpp>
#include <quillmarsh/effects/effect_registry.hpp>
#include <quillmarsh/json/json_reader.hpp>
#include <quillmarsh/shell/app.hpp>
#include <quillmarsh/ui-testing/simulator.hpp>

#include "stand_in_ports.hpp"

namespace qm::shell {
namespace {

namespace a = domain::audio_cmd;
namespace msg = core::msg;
using domain::AudioCommand;
using domain::EngineReport;

constexpr std::uint32_t kRate = 48000;
constexpr std::size_t kBlock = 256;  // the engine's callback size
// The microphone: a 300 Hz tone at 0.5. "intergalactic" shifts every frequency up by 750 Hz.
constexpr double kDryHz = 300.0;
constexpr double kWetHz = 1050.0;
// The dry tone on the main output after the engine's −3.01 dB headroom.
constexpr double kDryAmplitude = 0.5 / std::numbers::sqrt2;
// The engine's 15 ms crossfade lasts three blocks; the fourth block is the new voice alone.
constexpr std::size_t kBlocksToSettle = 4;

// Forwards to the test's scripted back end, which the host thread only touches while it opens
// the devices (before the test steps them) and when it closes them at the end.
class BorrowedBackend final : public audio::DeviceBackend {
  public:
    explicit BorrowedBackend(audio::FakeBackend& fake) : fake_(fake) {}
    std::string host_name() const override { return fake_.host_name(); }
    std::vector<audio::BackendDevice> devices(audio::Direction direction) override {
        return fake_.devices(direction);
    }
    std::optional<audio::BackendDevice> default_device(audio::Direction direction) override {
        return fake_.default_device(direction);
    }
    std::expected<std::unique_ptr<audio::BackendStream>, audio::StreamError> open_stream(
        const audio::BackendDevice& device, const audio::StreamConfigChoice& config,
        std::unique_ptr<audio::StreamDataCallback> data,
        audio::StreamErrorCallback errors) override {
        return fake_.open_stream(device, config, std::move(data), std::move(errors));
    }

  private:
    audio::FakeBackend& fake_;
};

// The real engine port, seen from the outside: what the command runner sent through it and what
// the engine tick polled out of it, in order. Only the test thread calls it.
class TappedPort final : public audio::EnginePort {
  public:
    explicit TappedPort(std::shared_ptr<audio::EnginePort> port) : port_(std::move(port)) {}

    void send(const AudioCommand& command) override {
        sent.push_back(command);
        port_->send(command);
    }
    float input_level() const override { return port_->input_level(); }
    audio::AudioDebugStats debug_stats() const override { return port_->debug_stats(); }
    std::vector<EngineReport> poll_events() override {
        std::vector<EngineReport> out = port_->poll_events();
        polled.insert(polled.end(), out.begin(), out.end());
        return out;
    }
    audio::LatencyInfo latency_info() const override { return port_->latency_info(); }

    std::vector<AudioCommand> sent;
    std::vector<EngineReport> polled;

  private:
    std::shared_ptr<audio::EnginePort> port_;
};

template <class T>
std::vector<T> sent_of(const TappedPort& port) {
    std::vector<T> out;
    for (const AudioCommand& c : port.sent) {
        if (const auto* item = std::get_if<T>(&c)) {
            out.push_back(*item);
        }
    }
    return out;
}

std::vector<domain::lane_report::ActiveLaneChanged> lane_changes(const TappedPort& port) {
    std::vector<domain::lane_report::ActiveLaneChanged> out;
    for (const EngineReport& r : port.polled) {
        if (const auto* lane = std::get_if<domain::LaneReport>(&r)) {
            if (const auto* c = std::get_if<domain::lane_report::ActiveLaneChanged>(lane)) {
                out.push_back(*c);
            }
        }
    }
    return out;
}

// The amplitude of one frequency in a stretch of the first channel of an interleaved stereo
// recording, under a Hann window (so the other tone, four bins away even in one block, leaks
// nothing measurable).
double amplitude_at(const std::vector<float>& stereo, std::size_t first_frame, std::size_t frames,
                    double hz) {
    double re = 0.0;
    double im = 0.0;
    double window_sum = 0.0;
    for (std::size_t n = 0; n < frames; ++n) {
        const double w = 0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * static_cast<double>(n) /
                                              static_cast<double>(frames - 1));
        const double phase = 2.0 * std::numbers::pi * hz * static_cast<double>(n) / kRate;
        const double x = stereo.at((first_frame + n) * 2);
        re += w * x * std::cos(phase);
        im -= w * x * std::sin(phase);
        window_sum += w;
    }
    return 2.0 * std::hypot(re, im) / window_sum;
}

std::string fake_key_text(std::string id, std::string name) {
    return domain::device_key_to_setting(
        domain::DeviceKey{.host = "Fake", .id = std::move(id), .name = std::move(name)});
}

// The program with its real audio side on the scripted devices: a microphone, speakers (the main
// output, the engine's rate) and headphones (the preview, so the activation sounds stay off the
// speakers).
class PlayEffectLive : public ::testing::Test {
  protected:
    PlayEffectLive() {
        fake.add_device(audio::fake_device(audio::Direction::Input, "mic", "Microphone", kRate, 1));
        fake.add_device(audio::fake_device(audio::Direction::Output, "spk", "Speakers", kRate, 2));
        fake.add_device(
            audio::fake_device(audio::Direction::Output, "phones", "Headphones", kRate, 2));
        fake.set_default(audio::Direction::Input, "mic");
        fake.set_default(audio::Direction::Output, "spk");
        fake.set_input_signal("mic", [](std::uint64_t frame, std::uint16_t) {
            return 0.5f * static_cast<float>(std::sin(2.0 * std::numbers::pi * kDryHz *
                                                      static_cast<double>(frame) / kRate));
        });
        auto host = audio::spawn_audio_host(
            {.backend_factory = [this] { return std::make_unique<BorrowedBackend>(fake); },
             .registry = std::make_shared<const effects::EffectRegistry>(
                 effects::EffectRegistry::with_builtin_effects()),
             .log = [this](const audio::HostLogLine& line) { keep(line); },
             // The periodic device check would touch the back end while the test steps it.
             .service_interval = std::chrono::hours(24)});
        EXPECT_TRUE(host.has_value());
        if (host) {
            port = std::make_shared<TappedPort>(audio::make_engine_port(
                std::move(*host), [this](const audio::HostLogLine& line) { keep(line); }));
            stand_ins.ports.engine = port;
        }
        app = std::make_unique<App>(stand_ins.ports);
    }

    ~PlayEffectLive() override {
        app.reset();
        stand_ins.ports.engine.reset();
        port.reset();  // the host closes the streams and its thread ends before `fake` goes
    }

    void keep(const audio::HostLogLine& line) {
        if (line.level != audio::HostLogLine::Level::Info) {
            std::lock_guard lock(log_mutex);
            warnings.push_back(line.message);
        }
    }
    std::vector<std::string> warnings_so_far() {
        std::lock_guard lock(log_mutex);
        return warnings;
    }

    void core(core::CoreMessage message) {
        app->update(Message{message::Core(std::move(message))});
    }
    void engine_tick() { app->update(Message{message::EngineTick{}}); }
    // A realtime frame as the shell's link hands it in.
    void realtime(api::RealtimeFrame frame) {
        ASSERT_TRUE(app->shell.realtime) << "no realtime link was asked for";
        app->update(Message{message::Realtime{.item = realtime_item::Frame{std::move(frame)},
                                              .generation = app->shell.realtime->generation}});
    }

    std::uint64_t mono_ms() const { return stand_ins.clock->mono_ms.load(); }
    std::int64_t unix_ms() const { return stand_ins.clock->unix_ms.load(); }
    core::Now now() const { return core::Now::at(mono_ms(), unix_ms()); }
    void clock_to(std::uint64_t mono) {
        ASSERT_GE(mono, mono_ms());
        const std::uint64_t step = mono - mono_ms();
        stand_ins.clock->mono_ms += step;
        stand_ins.clock->unix_ms += static_cast<std::int64_t>(step);
    }

    // Engine ticks until the reports polled so far satisfy `done`. This waits (without stepping
    // the devices) for the host thread and the lane builder, which work on their own.
    template <class F>
    bool tick_until(F done) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!done()) {
            if (std::chrono::steady_clock::now() > deadline) {
                return false;
            }
            engine_tick();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return true;
    }
    bool polled(const EngineReport& report) const {
        return std::ranges::find(port->polled, report) != port->polled.end();
    }

    const std::vector<float>& speakers() const { return fake.played("spk"); }
    std::size_t speaker_frames() const { return speakers().size() / 2; }
    // Steps the simulated devices until the speakers have played `blocks` more engine blocks.
    void play_blocks(std::size_t blocks) {
        const std::size_t target = speaker_frames() + blocks * kBlock;
        while (speaker_frames() < target) {
            fake.run_for(1'000'000);
        }
    }
    // Block `index` counted from `from` (a frame count of the speakers).
    double block_at(std::size_t from, std::size_t index, double hz) const {
        return amplitude_at(speakers(), from + index * kBlock, kBlock, hz);
    }

    // Signed in (a restored login valid for an hour), the devices open, the channel's
    // configuration and a library of one "intergalactic" effect "fx" answered, and its lane
    // built: the program as the streamer sees it a moment after start.
    void start_with_one_effect(bool voting) {
        core::StartupData data;
        data.settings.audio.preview_output_device = fake_key_text("phones", "Headphones");
        auto session = testing::session_for("alice", unix_ms());
        ASSERT_TRUE(session.has_value());
        data.session = std::move(*session);
        app->update(Message{message::SettingsLoaded{
            .data = std::make_shared<core::StartupData>(std::move(data)), .loaded = true}});
        ASSERT_EQ(sent_of<a::ConfigureDevices>(*port).size(), 1u);
        using namespace domain::device_event;
        ASSERT_TRUE(tick_until([&] {
            return polled(domain::DeviceEvent{MainOutputChanged{.running = true}}) &&
                   polled(domain::DeviceEvent{InputStreamChanged{.running = true}});
        })) << "the devices did not open";

        // The link is up, as the channel's own tests have it.
        realtime(api::RealtimeHello{.server_time = now().utc, .heartbeat_seconds = 1'000'000});
        api::ChannelConfigurationDto configuration;
        configuration.fields = api::ChannelConfigurationFieldsDto{
            .id = "config-1",
            .created_at = {},
            .updated_at = {},
            .voting_is_enabled = voting,
            .cooldown_ms = 30'000,
            .chat_message = "Thanks!",
            .user_id = "alice",
        };
        core(msg::ApiResponse{core::api_resp::ChannelConfiguration{std::move(configuration)}});
        api::VoiceEffectDto effect;
        effect.id = "fx";
        effect.type = "intergalactic";
        effect.title = "Space";
        effect.position = 0;
        effect.duration_ms = 12'000;
        effect.cooldown_ms = 30'000;
        effect.in_extension = false;
        core(msg::ApiResponse{core::api_resp::VoiceEffects{std::vector{std::move(effect)}}});

        ASSERT_TRUE(tick_until([&] {
            return std::ranges::any_of(port->polled, [](const EngineReport& r) {
                const auto* built = std::get_if<domain::LaneBuilt>(&r);
                return built != nullptr && built->effect == "fx";
            });
        })) << "the lane was not built";
        ASSERT_EQ(app->core.lanes.at("fx").state, core::LaneState::Ready);
        // Some dry voice first, reports taken as the shell takes them.
        play_blocks(20);
        engine_tick();
        ASSERT_NEAR(block_at(speaker_frames() - kBlock, 0, kDryHz), kDryAmplitude, 0.02);
    }

    // Sends a viewer's vote for `effect` made now, as the realtime link delivers it.
    void vote(std::string id, std::string effect) {
        api::VoteWithVoterDto dto;
        dto.vote.id = std::move(id);
        dto.vote.channel_id = "alice";
        dto.vote.voice_effect_id = std::move(effect);
        dto.vote.created_at = now().utc;
        dto.vote.updated_at = now().utc;
        const auto text = api::encode(dto);
        ASSERT_TRUE(text.has_value());
        JsonReader reader(*text);
        auto payload = reader.read_value();
        ASSERT_TRUE(payload.has_value());
        realtime(api::RealtimeEventFrame{
            .id = "event-" + dto.vote.id, .topic = api::RealtimeTopic::Vote, .payload = *payload});
    }

    // Expects the lane's voice in every block of [from, from + blocks) and the dry voice gone
    // once the crossfade is over.
    void expect_wet(std::size_t from, std::size_t blocks) {
        EXPECT_GT(block_at(from, 0, kWetHz), 0.05) << "not heard in the first block";
        for (std::size_t b = kBlocksToSettle; b < blocks; ++b) {
            SCOPED_TRACE(b);
            EXPECT_GT(block_at(from, b, kWetHz), 0.3);
            EXPECT_LT(block_at(from, b, kDryHz), 0.01);
        }
    }
    void expect_dry(std::size_t from, std::size_t blocks) {
        for (std::size_t b = kBlocksToSettle; b < blocks; ++b) {
            SCOPED_TRACE(b);
            EXPECT_NEAR(block_at(from, b, kDryHz), kDryAmplitude, 0.02);
            EXPECT_LT(block_at(from, b, kWetHz), 0.01);
        }
    }

    audio::FakeBackend fake{"Fake"};
    testing::StandIns stand_ins;
    std::shared_ptr<TappedPort> port;
    std::unique_ptr<App> app;
    std::mutex log_mutex;
    std::vector<std::string> warnings;
};

// A click on the effect: the lane set up when the library came is switched to at once, and the
// stop click gives the dry voice back.
TEST_F(PlayEffectLive, AClickedEffectIsHeardFromTheNextBlockAndStopBringsTheDryVoiceBack) {
    ASSERT_NO_FATAL_FAILURE(start_with_one_effect(false));

    const std::size_t sent_before = port->sent.size();
    std::size_t from = speaker_frames();
    core(msg::EffectCardAction{core::card_action::Activate{"fx"}});
    ASSERT_EQ(port->sent.size(), sent_before + 1);
    const auto* activate = std::get_if<a::Activate>(&port->sent.back());
    ASSERT_NE(activate, nullptr);
    EXPECT_EQ(activate->effect, "fx");
    EXPECT_EQ(activate->duration_ms, std::nullopt);
    const std::uint64_t token = activate->token;
    // The lane was asked for with the library, long before the click.
    const auto set_lane = std::ranges::find_if(port->sent, [](const AudioCommand& c) {
        const auto* lane = std::get_if<a::SetLane>(&c);
        return lane != nullptr && lane->effect == "fx" && lane->kind == "intergalactic";
    });
    EXPECT_LT(set_lane - port->sent.begin(), static_cast<std::ptrdiff_t>(sent_before));

    play_blocks(40);
    engine_tick();
    expect_wet(from, 40);
    EXPECT_EQ(
        lane_changes(*port),
        (std::vector{domain::lane_report::ActiveLaneChanged{.effect = "fx", .token = token}}));

    from = speaker_frames();
    core(msg::EffectCardAction{core::card_action::Activate{std::nullopt}});
    play_blocks(40);
    engine_tick();
    EXPECT_GT(block_at(from, 0, kDryHz), 0.05) << "the dry voice is not back in the first block";
    expect_dry(from, 40);
    EXPECT_EQ(lane_changes(*port).size(), 2u);
    EXPECT_EQ(lane_changes(*port).back().effect, std::nullopt);
    EXPECT_TRUE(warnings_so_far().empty());
}

// A viewer's pick for 12,000 ms: heard from the first block, still heard 1 ms before its
// `until`, and the core's Tick at its `until` stops it. The devices' audio runs 100 ms behind the
// program's clock here, so the engine's own end of the activation (12,000 ms of audio) has not come
// yet when the core's Stop arrives: what brings the dry voice back is the core.
TEST_F(PlayEffectLive, AViewersPickIsHeardAtOnceAndEndsAtTheCoresTickAtItsUntil) {
    ASSERT_NO_FATAL_FAILURE(start_with_one_effect(true));

    const std::size_t sent_before = port->sent.size();
    const std::uint64_t voted_at = mono_ms();
    std::size_t from = speaker_frames();
    ASSERT_NO_FATAL_FAILURE(vote("v1", "fx"));
    const std::vector<a::Activate> activations = sent_of<a::Activate>(*port);
    ASSERT_EQ(activations.size(), 1u);
    EXPECT_EQ(activations[0].effect, "fx");
    EXPECT_EQ(activations[0].duration_ms, 12'000u);
    const std::uint64_t token = activations[0].token;
    ASSERT_TRUE(app->core.playback.chat_pick.has_value());
    EXPECT_EQ(app->core.playback.chat_pick->until, voted_at + 12'000);
    EXPECT_GT(port->sent.size(), sent_before);

    // 11,899 ms of audio while the program's clock moves 100 ms ahead of it, ticking the engine
    // every 100 ms of audio as the shell's timer does.
    play_blocks(kBlocksToSettle + 4);
    engine_tick();
    expect_wet(from, kBlocksToSettle + 4);
    const std::size_t audio_blocks = (11'899 * kRate / 1000) / kBlock;
    for (std::size_t played = kBlocksToSettle + 4; played < audio_blocks;) {
        const std::size_t step = std::min<std::size_t>(19, audio_blocks - played);
        play_blocks(step);
        played += step;
        clock_to(std::min(voted_at + 100 + played * kBlock * 1000 / kRate, voted_at + 11'999));
        engine_tick();
    }
    clock_to(voted_at + 11'999);
    engine_tick();
    EXPECT_TRUE(sent_of<a::Stop>(*port).empty()) << "stopped before its until";
    from = speaker_frames();
    play_blocks(kBlocksToSettle + 2);
    expect_wet(from, kBlocksToSettle + 2);

    // The Tick at `until`.
    clock_to(voted_at + 12'000);
    const std::size_t sent_at_until = port->sent.size();
    engine_tick();
    EXPECT_EQ(sent_of<a::Stop>(*port), (std::vector{a::Stop{.token = token}}));
    EXPECT_FALSE(app->core.playback.chat_pick.has_value());
    EXPECT_GT(port->sent.size(), sent_at_until);
    from = speaker_frames();
    play_blocks(kBlocksToSettle + 4);
    EXPECT_GT(block_at(from, 0, kDryHz), 0.05) << "the dry voice is not back in the first block";
    expect_dry(from, kBlocksToSettle + 4);

    // The engine's report of the end goes back to the core, which leaves it there; the audio
    // runs on past the engine's own 12,000 ms and stays dry.
    const std::size_t sent_after_stop = port->sent.size();
    for (int tick = 0; tick < 10; ++tick) {
        play_blocks(19);
        clock_to(mono_ms() + 100);
        engine_tick();
    }
    EXPECT_EQ(lane_changes(*port),
              (std::vector{
                  domain::lane_report::ActiveLaneChanged{.effect = "fx", .token = token},
                  domain::lane_report::ActiveLaneChanged{.effect = std::nullopt, .token = token}}));
    EXPECT_EQ(sent_of<a::Activate>(*port).size(), 1u) << "the effect was sent again";
    for (std::size_t i = sent_after_stop; i < port->sent.size(); ++i) {
        EXPECT_FALSE(std::holds_alternative<a::Activate>(port->sent[i]));
    }
    from = speaker_frames() - 10 * kBlock;
    expect_dry(from, 10);
    EXPECT_TRUE(warnings_so_far().empty());
}

// The streamer opens the playing effect in the drawer and drags its "Frequency Shift" slider
// to the right end: the window's messages go through the program's update, the lane's parameter
// changes in the running engine while the slider moves, and the voice on the speakers moves
// from 300 + 750 Hz to 300 + 1000 Hz.
TEST_F(PlayEffectLive, TheDrawersSliderChangesTheEffectThatPlays) {
    ASSERT_NO_FATAL_FAILURE(start_with_one_effect(false));
    core(msg::EffectCardAction{core::card_action::Activate{"fx"}});
    std::size_t from = speaker_frames();
    play_blocks(kBlocksToSettle + 4);
    engine_tick();
    expect_wet(from, kBlocksToSettle + 4);

    // The drawer opens and slides in as the shell's animation frames step it.
    core(msg::EffectCardAction{core::card_action::Edit{"fx"}});
    ui::Instant frame{};
    const ui::motion::SpringValue& drawer = app->shell.motion.drawer;
    ASSERT_LT(drawer.position, 0.5f) << "it starts off to the right";
    for (int i = 0; i < 200 && !(drawer.is_settled() && drawer.position == 1.0f); ++i) {
        app->update(Message{message::AnimationFrame{.at = frame}});
        frame += std::chrono::milliseconds(16);
    }
    ASSERT_EQ(drawer.position, 1.0f) << "in place";
    ui::testing::Simulator<Message> window(app->view(), {.window = {1280, 800}});
    const auto slider = window.find(ui::testing::by_id("a11y:Frequency Shift"));
    ASSERT_TRUE(slider) << "the drawer shows the effect's parameter";
    const float y = slider->bounds.center().y;
    window.move_to({slider->bounds.x + slider->bounds.width * 0.8f, y});
    window.send({ui::Event{ui::mouse::Event{ui::mouse::ButtonPressed{ui::mouse::Button::Left}}}});
    window.move_to({slider->bounds.x + slider->bounds.width + 40.0f, y});
    window.send({ui::Event{ui::mouse::Event{ui::mouse::ButtonReleased{ui::mouse::Button::Left}}}});
    const std::size_t sent_before = port->sent.size();
    std::vector<Message> published = window.published();
    ASSERT_GE(published.size(), 3u) << "two moves and the release";
    for (Message& m : published) {
        app->update(std::move(m));
    }

    // Each move reached the engine as the lane's parameter, never as a rebuilt lane.
    std::vector<a::SetParam> params;
    for (std::size_t i = sent_before; i < port->sent.size(); ++i) {
        EXPECT_FALSE(std::holds_alternative<a::SetLane>(port->sent[i]));
        if (const auto* p = std::get_if<a::SetParam>(&port->sent[i])) {
            params.push_back(*p);
        }
    }
    ASSERT_GE(params.size(), 2u);
    EXPECT_EQ(params.back(), (a::SetParam{.effect = "fx", .index = 0, .value = 1000.0f}));

    from = speaker_frames();
    play_blocks(40);
    engine_tick();
    constexpr double kShiftedHz = kDryHz + 1000.0;
    for (std::size_t b = kBlocksToSettle; b < 40; ++b) {
        SCOPED_TRACE(b);
        EXPECT_GT(block_at(from, b, kShiftedHz), 0.3);
    }
    // Over 32 blocks the 250 Hz between the old and the new tone are 42 bins: nothing of the
    // old shift is left.
    const std::size_t settled = from + kBlocksToSettle * kBlock;
    EXPECT_GT(amplitude_at(speakers(), settled, 32 * kBlock, kShiftedHz), 0.3);
    EXPECT_LT(amplitude_at(speakers(), settled, 32 * kBlock, kWetHz), 0.01) << "the old shift";
    EXPECT_LT(amplitude_at(speakers(), settled, 32 * kBlock, kDryHz), 0.01);
    EXPECT_TRUE(warnings_so_far().empty());
}

}  // namespace
}  // namespace qm::shell
