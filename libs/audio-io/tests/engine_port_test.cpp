// The engine port over the audio host's steps on the scripted back end, with the real engine and
// the built-in effects: the core's commands reach the engine, the lane builder and the host; the
// reports come back in the application's terms.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <iterator>
#include <limits>
#include <numbers>
#include <thread>

#include <gtest/gtest.h>

#include <quillmarsh/effects/effect_registry.hpp>

#include "audio_host_port.hpp"
#include "host_rig.hpp"

namespace qm::audio {
namespace {

namespace cmd = domain::audio_cmd;
namespace report = domain::lane_report;
namespace device_event = domain::device_event;
using domain::AudioCommand;
using domain::EngineReport;
using domain::InputChannel;
using testing::fake_key;

// One registry is built on first use and shared by the rigs that name none of their own. It is
// const, so no test can add a kind that another test would then see.
std::shared_ptr<const effects::EffectRegistry> builtin_registry() {
    static const auto registry = std::make_shared<const effects::EffectRegistry>(
        effects::EffectRegistry::with_builtin_effects());
    return registry;
}

std::string key_text(std::string id, std::string name) {
    return domain::device_key_to_setting(fake_key(std::move(id), std::move(name)));
}

// Commands carry device choices as settings text and the device lists report keys in the same
// form, so these constants serve both as input and as expected values.
const std::string kMic = key_text("mic", "Microphone");
const std::string kSpeakers = key_text("spk", "Speakers");
const std::string kHeadphones = key_text("phones", "Headphones");

// The microphone is a 300 Hz tone at 0.5: −9.03 dBFS RMS.
constexpr double kToneHz = 300.0;
const float kToneDb = static_cast<float>(20.0 * std::log10(0.5 / std::numbers::sqrt2));
// The meter's 256-sample window holds 1.6 periods of the tone, so its reading wanders a little.
constexpr float kMeterToleranceDb = 0.5f;

// The amplitude of one frequency in the last `seconds` of a device's first channel (Goertzel).
double tone_amplitude(const FakeBackend& fake, std::string_view id, std::uint32_t rate, double hz,
                      double seconds = 0.5) {
    const std::vector<float>& played = fake.played(id);
    const auto frames = static_cast<std::size_t>(seconds * rate);
    // Samples are interleaved stereo, so a frame is two floats and the loop reads index f * 2.
    // With fewer frames than asked for, `total - frames` would wrap below zero; the function
    // returns 0 instead.
    const std::size_t total = played.size() / 2;
    if (total < frames) {
        return 0.0;
    }
    // The phase step per frame, for example 2π · 1050 / 44100 ≈ 0.15 rad. Half a second holds
    // whole periods of the frequencies tested here (150 of 300 Hz, 525 of 1050 Hz), so one steady
    // tone hardly leaks into the reading of another.
    const double w = 2.0 * std::numbers::pi * hz / rate;
    double s1 = 0.0;
    double s2 = 0.0;
    for (std::size_t f = total - frames; f < total; ++f) {
        const double s = played[f * 2] + 2.0 * std::cos(w) * s1 - s2;
        s2 = s1;
        s1 = s;
    }
    const double power = s1 * s1 + s2 * s2 - 2.0 * std::cos(w) * s1 * s2;
    // A sine of amplitude A over N frames gives a magnitude of A · N / 2, hence the factor 2 / N:
    // 0.5 over 24000 frames reads 6000, and 2 · 6000 / 24000 is 0.5 again. Rounding can push a
    // power near zero slightly negative, so it is clamped before the root.
    return 2.0 * std::sqrt(std::max(power, 0.0)) / static_cast<double>(frames);
}

// The host's steps driven from the test thread, with the engine port over them.
struct PortRig {
    // Declared before `port`, which is built from its engine handle, status and log, so the port
    // member is released first on destruction.
    testing::HostRig host;
    std::shared_ptr<AudioHostPort> port;
    // Tells serve() whether the first request was already used to open the host; a test that calls
    // `host.open` itself has to set it.
    bool opened = false;

    explicit PortRig(std::shared_ptr<const effects::EffectRegistry> registry = builtin_registry())
        : host(std::move(registry)) {
        // The port gets a copy of the request sender plus the handles the host's state already
        // holds. Posting just queues a request, so a device change has no effect on the host until
        // serve() takes it out.
        port = std::make_shared<AudioHostPort>(
            HostConnection{.post_request =
                               [sender = host.requests_in](HostRequest request) mutable {
                                   (void)sender.send(std::move(request));
                               },
                           .engine = host.state->engine_handle,
                           .status = host.state->status},
            host.state->log);
    }

    void send(const AudioCommand& command) { port->send(command); }

    // What the host thread would do with the requests the port posted.
    void serve() {
        // Empties the queue without waiting. The first request opens the host and later ones
        // change it, in the order they were posted.
        while (auto request = host.requests.try_recv()) {
            if (!opened) {
                host.open(std::move(*request));
                opened = true;
            } else {
                host.request(std::move(*request));
            }
        }
    }

    void configure(std::string preview = kHeadphones) {
        send(cmd::ConfigureDevices{.input_channel = InputChannel::mix(),
                                   .input = kMic,
                                   .main_output = kSpeakers,
                                   .preview_output = std::move(preview)});
        serve();
    }

    // Polls (the lane builder works on its own thread) until a report satisfies `wanted`; every
    // report seen is kept in `seen`.
    template <class F>
    bool poll_until(F wanted, std::vector<EngineReport>& seen) {
        // Nothing here renders audio or serves requests, so `wanted` has to be something that the
        // lane builder or already queued events can bring about. Running into the limit returns
        // false instead of hanging the test.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (std::chrono::steady_clock::now() < deadline) {
            for (EngineReport& r : port->poll_events()) {
                // Stored before it is tested, so on success the match is the last element of
                // `seen`, and set_lane() depends on that. `r` is moved from by then, so the
                // predicate looks at `seen.back()`.
                seen.push_back(std::move(r));
                if (wanted(seen.back())) {
                    return true;
                }
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return false;
    }

    // Sets a lane and waits for its build report, which it returns.
    EngineReport set_lane(std::string effect, std::string kind, JsonValue params = JsonObject{}) {
        send(cmd::SetLane{.effect = effect, .kind = std::move(kind), .params = std::move(params)});
        std::vector<EngineReport> seen;
        const bool answered = poll_until(
            [&](const EngineReport& r) {
                const auto* built = std::get_if<domain::LaneBuilt>(&r);
                const auto* failed = std::get_if<domain::LaneFailed>(&r);
                // A failed build is an answer as well; matching the effect name keeps a report
                // about another lane from ending the wait.
                return (built && built->effect == effect) || (failed && failed->effect == effect);
            },
            seen);
        EXPECT_TRUE(answered) << effect;
        // Copied out before the next line moves the contents of `seen` away. After a timeout the
        // failure is already recorded and the caller gets a default-constructed report.
        EngineReport answer = answered ? seen.back() : EngineReport{};
        std::ranges::move(seen, std::back_inserter(set_lane_seen));
        return answer;
    }
    // Every report that set_lane polled.
    std::vector<EngineReport> set_lane_seen;

    // Running before polling matters: the result then includes what the rendered audio caused as
    // well as reports left from earlier steps. Calling it and ignoring the result is also how
    // tests clear start-up reports.
    std::vector<EngineReport> run_and_poll(double seconds) {
        host.run_seconds(seconds);
        return port->poll_events();
    }

    std::size_t logged(std::string_view message) const { return host.count(message); }
};

// The reports of one kind, wherever it sits in the report's layers.
template <class T>
std::vector<T> only(const std::vector<EngineReport>& reports) {
    std::vector<T> out;
    const auto take = [&](const auto& item) {
        if constexpr (std::is_same_v<std::decay_t<decltype(item)>, T>) {
            out.push_back(item);
        }
    };
    for (const EngineReport& r : reports) {
        std::visit(
            [&](const auto& item) {
                using Item = std::decay_t<decltype(item)>;
                // Lane reports and device events are variants inside the report variant and need a
                // second visit; the remaining alternatives are compared directly. Reports keep
                // their order, so tests can compare whole vectors.
                if constexpr (std::is_same_v<Item, domain::LaneReport> ||
                              std::is_same_v<Item, domain::DeviceEvent>) {
                    std::visit(take, item);
                } else {
                    take(item);
                }
            },
            r);
    }
    return out;
}

// Every engine and lane command, applied through the port to a running host with an
// "intergalactic" lane (a frequency shift of 750 Hz: the 300 Hz voice comes out at 1050 Hz).
TEST(EnginePort, EachCommandReachesTheEngine) {
    // `commands` are sent back to back with no audio between them, `seconds` of audio follow, and
    // `check` sees the reports of that run. The tone checks look at the last half second, so a
    // timed command needs a run that ends at least that long after its deadline.
    struct Case {
        const char* name;
        std::vector<AudioCommand> commands;
        double seconds;
        std::function<void(PortRig&, const std::vector<EngineReport>&)> check;
    };
    const auto main_at = [](PortRig& rig, double hz) {
        return tone_amplitude(rig.host.fake, "spk", 48000, hz);
    };
    // The rate has to be that of the device: the headphones run at 44100 Hz, and measuring them at
    // 48000 Hz would look at a different frequency.
    const auto preview_at = [](PortRig& rig, double hz) {
        return tone_amplitude(rig.host.fake, "phones", 44100, hz);
    };
    const Case cases[] = {
        {"SetMuted",
         {cmd::SetMuted{.muted = true}},
         1.0,
         [&](PortRig& rig, const auto&) {
             EXPECT_LT(rig.port->input_level(), -90.0f);
             EXPECT_LT(main_at(rig, kToneHz), 1e-4);
         }},
        {"SetInputGainDb",
         {cmd::SetInputGainDb{.db = 6.0f}},
         0.5,
         [&](PortRig& rig, const auto&) {
             // The gain shows in the meter: −9.03 + 6 gives about −3.03 dBFS.
             EXPECT_NEAR(rig.port->input_level(), kToneDb + 6.0f, kMeterToleranceDb);
         }},
        {"Activate",
         {cmd::Activate{.token = 7, .effect = "fx", .duration_ms = std::nullopt}},
         1.0,
         [&](PortRig& rig, const auto& reports) {
             EXPECT_EQ(only<report::ActiveLaneChanged>(reports),
                       (std::vector{report::ActiveLaneChanged{.effect = "fx", .token = 7}}));
             EXPECT_GT(main_at(rig, 1050.0), 0.1);
             EXPECT_LT(main_at(rig, kToneHz), 0.01);
         }},
        {"Activate the dry voice for a while",
         {cmd::Activate{.token = 7, .effect = "fx", .duration_ms = std::nullopt},
          cmd::Activate{.token = 8, .effect = std::nullopt, .duration_ms = 300}},
         1.0,
         [&](PortRig& rig, const auto& reports) {
             // The dry voice is an activation too, with token 8 and no effect. Its 300 ms are over
             // before the measured half second starts at 0.5 s, and neither a third report nor a
             // return of `fx` is expected.
             EXPECT_EQ(
                 only<report::ActiveLaneChanged>(reports),
                 (std::vector{report::ActiveLaneChanged{.effect = "fx", .token = 7},
                              report::ActiveLaneChanged{.effect = std::nullopt, .token = 8}}));
             EXPECT_GT(main_at(rig, kToneHz), 0.1);
         }},
        {"Activate for a while",
         {cmd::Activate{.token = 9, .effect = "fx", .duration_ms = 500}},
         1.5,
         [&](PortRig& rig, const auto& reports) {
             // Expiry is reported with the token of the activation that ran out. The lane ends
             // after about 0.5 s, and the measurement covers 1.0 to 1.5 s.
             EXPECT_EQ(
                 only<report::ActiveLaneChanged>(reports),
                 (std::vector{report::ActiveLaneChanged{.effect = "fx", .token = 9},
                              report::ActiveLaneChanged{.effect = std::nullopt, .token = 9}}));
             EXPECT_LT(main_at(rig, 1050.0), 0.01);
         }},
        {"Stop",
         {cmd::Activate{.token = 7, .effect = "fx", .duration_ms = std::nullopt},
          cmd::Stop{.token = 6}, cmd::Stop{.token = 7}},
         1.0,
         [&](PortRig& rig, const auto& reports) {
             // Token 6 does not belong to the active lane; the last change has to carry token 7,
             // that of the activation being stopped.
             EXPECT_EQ(only<report::ActiveLaneChanged>(reports).back(),
                       (report::ActiveLaneChanged{.effect = std::nullopt, .token = 7}));
             EXPECT_GT(main_at(rig, kToneHz), 0.1);
         }},
        {"StopAfter",
         {cmd::Activate{.token = 7, .effect = "fx", .duration_ms = std::nullopt},
          cmd::StopAfter{.token = 7, .delay_ms = 400}},
         1.0,
         [&](PortRig& rig, const auto& reports) {
             // Two changes: the activation and its end after 400 ms, which is before the measured
             // window opens at 500 ms.
             EXPECT_EQ(only<report::ActiveLaneChanged>(reports).size(), 2u);
             EXPECT_GT(main_at(rig, kToneHz), 0.1);
         }},
        {"SetParam",
         {cmd::Activate{.token = 7, .effect = "fx", .duration_ms = std::nullopt},
          cmd::SetParam{.effect = "fx", .index = 0, .value = 250.0f}},
         1.0,
         [&](PortRig& rig, const auto&) {
             // Parameter 0 is the shift in Hz here: 300 + 250 gives 550 Hz, and the old 1050 Hz
             // must be gone.
             EXPECT_GT(main_at(rig, 550.0), 0.1);
             EXPECT_LT(main_at(rig, 1050.0), 0.01);
         }},
        {"RemoveLane",
         {cmd::RemoveLane{.effect = "fx"},
          cmd::Activate{.token = 7, .effect = "fx", .duration_ms = std::nullopt}},
         0.5,
         [&](PortRig& rig, const auto& reports) {
             // The entry's next lane is a new one the engine has never seen.
             EXPECT_EQ(only<report::LaneMissing>(reports),
                       (std::vector{report::LaneMissing{.effect = "fx", .token = 7}}));
             EXPECT_GT(main_at(rig, kToneHz), 0.1);
         }},
        {"SetPreview",
         {cmd::SetPreview{.effect = "fx"}},
         1.0,
         [&](PortRig& rig, const auto&) {
             EXPECT_GT(preview_at(rig, 1050.0), 0.1);
             EXPECT_GT(main_at(rig, kToneHz), 0.1);  // main keeps the dry voice
         }},
        {"SetPreview of an unknown entry",
         {cmd::SetPreview{.effect = "fx"}, cmd::SetPreview{.effect = "nothing"}},
         1.0,
         [&](PortRig& rig, const auto&) { EXPECT_LT(preview_at(rig, 1050.0), 1e-3); }},
        {"PlaySound",
         {cmd::PlaySound{.sound = 1, .volume = 1.0f}},
         0.5,
         [&](PortRig& rig, const auto&) {
             EXPECT_GT(rig.host.recent_rms("phones", 2, 44100, 0.3), 0.01);
             // The main output must measure as the voice alone: RMS 0.5 / √2 times the mix scale.
             // The sound would raise it if it were played there too.
             EXPECT_NEAR(rig.host.recent_rms("spk", 2, 48000, 0.3),
                         0.5 / std::numbers::sqrt2 * engine::kMixScale, 0.01);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new rig per case, so a lane left active or a muted input cannot reach the next one.
        PortRig rig;
        rig.configure();
        const EngineReport built = rig.set_lane("fx", "intergalactic");
        EXPECT_EQ(built, EngineReport(domain::LaneBuilt{
                             .effect = "fx", .note = std::nullopt, .latency_samples = 2}));
        // Half a second lets the streams fill and takes the start-up reports out of the queue;
        // without it they would turn up among the reports passed to `check`.
        rig.run_and_poll(0.5);
        for (const AudioCommand& command : c.commands) {
            rig.send(command);
        }
        c.check(rig, rig.run_and_poll(c.seconds));
        EXPECT_EQ(rig.logged("audio command failed"), 0u);
    }
}

TEST(EnginePort, TheActivationSoundsPlayOnThePreview1800MsApart) {
    PortRig rig;
    // Without a microphone there is no voice, so what the onset search finds on the headphones,
    // and the silence expected on the speakers, concern the activation sounds alone.
    rig.host.fake.remove_device(Direction::Input, "mic");
    rig.configure();
    rig.run_and_poll(0.5);
    // The frame count before the command; the search starts here so that onset times are relative
    // to the command.
    const std::size_t from = rig.host.fake.played("phones").size() / 2;
    rig.send(cmd::PlayActivationSound{.volume = 0.8f});
    rig.run_and_poll(4.0);

    // Onsets on the headphones (44.1 kHz): the first loud frame after silence.
    const std::vector<float>& played = rig.host.fake.played("phones");
    std::vector<double> onsets;
    // Starts as if a second of silence had passed, so a loud first frame counts as an onset.
    std::size_t quiet = 44100;
    for (std::size_t f = from; f < played.size() / 2; ++f) {
        if (std::abs(played[f * 2]) > 0.01f) {
            // A new onset needs more than 4410 quiet frames, 100 ms at 44.1 kHz. Shorter gaps,
            // such as the zero crossings of the waveform, stay inside the same sound.
            if (quiet > 4410) {
                onsets.push_back(static_cast<double>(f - from) / 44100.0);
            }
            quiet = 0;
        } else {
            ++quiet;
        }
    }
    ASSERT_EQ(onsets.size(), 2u);
    EXPECT_NEAR(onsets[1] - onsets[0], 1.8, 0.02);
    EXPECT_LT(rig.host.recent_rms("spk", 2, 48000, 3.0), 1e-4);
}

// Device choices wait for the first whole configuration; from then on each posts all of it.
TEST(EnginePort, DeviceCommandsPostTheWholeConfigurationOnceConfigured) {
    PortRig rig;
    // Sent before a configuration exists, these post nothing. The first request shows that they
    // are not merged in later either: it has the speakers and no channel.
    rig.send(cmd::SelectDevice{.role = DeviceRole::Main, .choice = kHeadphones});
    rig.send(cmd::SetInputChannel{.channel = InputChannel::channel(3)});
    EXPECT_FALSE(rig.host.requests.try_recv().has_value());

    rig.send(cmd::ConfigureDevices{.input_channel = InputChannel::mix(),
                                   .input = "default",
                                   .main_output = kSpeakers,
                                   .preview_output = "not a key"});
    // Taken from the queue by hand to look at it before the host does. `opened` then has to be set
    // by hand too, or the next serve() would open the host a second time.
    auto first = rig.host.requests.try_recv();
    ASSERT_TRUE(first.has_value());
    EXPECT_EQ(*first, (HostRequest{.input_channel = std::nullopt,
                                   .input = std::nullopt,
                                   .main_output = fake_key("spk", "Speakers"),
                                   .preview_output = std::nullopt}));
    rig.host.open(std::move(*first));
    rig.opened = true;
    ASSERT_TRUE(rig.host.running());

    // These three requests build on what the earlier commands set, so serving them in order leaves
    // the host with the last and fullest one.
    rig.send(cmd::SelectDevice{.role = DeviceRole::Preview, .choice = kHeadphones});
    rig.send(cmd::SetInputChannel{.channel = InputChannel::channel(0)});
    rig.send(cmd::SelectDevice{.role = DeviceRole::Input, .choice = kMic});
    rig.serve();
    EXPECT_EQ(rig.host.state->desired,
              (HostRequest{.input_channel = 0,
                           .input = fake_key("mic", "Microphone"),
                           .main_output = fake_key("spk", "Speakers"),
                           .preview_output = fake_key("phones", "Headphones")}));
    EXPECT_EQ(rig.host.fake.open_streams(), 3u);

    // The main output moves to the headphones (44.1 kHz) and the preview joins it.
    rig.send(cmd::SelectDevice{.role = DeviceRole::Main, .choice = kHeadphones});
    rig.serve();
    EXPECT_FLOAT_EQ(rig.port->latency_info().sample_rate, 44100.0f);
}

TEST(EnginePort, LaneBuildsAreReportedBuiltFailedOrUnknown) {
    PortRig rig;
    rig.configure();
    EXPECT_EQ(rig.set_lane("fx", "tremolo"),
              EngineReport(
                  domain::LaneBuilt{.effect = "fx", .note = std::nullopt, .latency_samples = 0}));
    // An unknown kind still counts as a built lane, with a note, so nothing is logged for it and
    // the count of one failure below holds.
    EXPECT_EQ(rig.set_lane("odd", "kazoo"),
              EngineReport(domain::LaneBuilt{
                  .effect = "odd",
                  .note = "unknown effect kind `kazoo`: the lane passes the dry signal",
                  .latency_samples = 0}));
    // At most two asynchronous effects live at once: a third baby voice fails.
    EXPECT_TRUE(std::holds_alternative<domain::LaneBuilt>(rig.set_lane("baby-1", "baby")));
    EXPECT_TRUE(std::holds_alternative<domain::LaneBuilt>(rig.set_lane("baby-2", "baby")));
    EXPECT_EQ(rig.set_lane("baby-3", "baby"),
              EngineReport(domain::LaneFailed{.effect = "baby-3",
                                              .error = "at most 2 async lanes may exist at once"}));
    ASSERT_EQ(rig.logged("lane build failed"), 1u);
    EXPECT_EQ(rig.host.lines.back().fields,
              (std::vector<std::pair<std::string, std::string>>{
                  {"lane", "baby-3"}, {"error", "at most 2 async lanes may exist at once"}}));
}

// The engine tick: levels, statistics and latency are read, and a quiet tick reports nothing.
TEST(EnginePort, TheEngineTickReadsLevelsStatisticsAndLatency) {
    PortRig rig;
    EXPECT_TRUE(rig.port->poll_events().empty());
    EXPECT_FALSE(rig.port->latency_info().valid);
    rig.configure();

    const std::vector<EngineReport> first = rig.run_and_poll(0.5);
    // One report of each of the four kinds checked below, so the count also rules out repeats. The
    // missing-devices report comes even with an empty list of roles.
    ASSERT_EQ(first.size(), 4u);
    const auto lists = only<device_event::DevicesListed>(first);
    ASSERT_EQ(lists.size(), 1u);
    EXPECT_EQ(lists[0].lists.inputs,
              (std::vector{domain::AudioDeviceEntry{.key = kMic, .name = "Microphone"}}));
    EXPECT_EQ(lists[0].lists.outputs.size(), 2u);
    EXPECT_EQ(only<device_event::InputStreamChanged>(first),
              std::vector{device_event::InputStreamChanged{.running = true}});
    EXPECT_EQ(only<device_event::MainOutputChanged>(first),
              std::vector{device_event::MainOutputChanged{.running = true}});
    EXPECT_EQ(only<device_event::MissingDevices>(first),
              std::vector{device_event::MissingDevices{}});

    for (int tick = 0; tick < 3; ++tick) {
        SCOPED_TRACE(tick);
        EXPECT_TRUE(rig.run_and_poll(0.5).empty());
        EXPECT_NEAR(rig.port->input_level(), kToneDb, kMeterToleranceDb);
        const AudioDebugStats stats = rig.port->debug_stats();
        EXPECT_GT(stats.input_fill_frames, 0u);
        EXPECT_GT(stats.preview_fill_frames, 0u);
        EXPECT_EQ(stats.events_dropped, 0u);
        const LatencyInfo latency = rig.port->latency_info();
        EXPECT_TRUE(latency.valid);
        EXPECT_FLOAT_EQ(latency.sample_rate, 48000.0f);
        EXPECT_EQ(latency.input_channels, 1u);
    }
}

// A device that goes away and comes back is reported once each way, however many service steps
// run in between.
TEST(EnginePort, LostAndReturningDevicesAreReportedOnceEach) {
    PortRig rig;
    rig.configure();
    rig.run_and_poll(0.5);

    // Both outputs vanish but the microphone stays. The input is still reported as stopped,
    // because it does not run on without a main output.
    rig.host.fake.remove_device(Direction::Output, "spk");
    rig.host.fake.remove_device(Direction::Output, "phones");
    std::vector<EngineReport> away;
    for (int step = 0; step < 3; ++step) {
        rig.host.service();
        for (EngineReport& r : rig.run_and_poll(0.5)) {
            away.push_back(std::move(r));
        }
    }
    EXPECT_EQ(only<device_event::StreamLost>(away),
              (std::vector{device_event::StreamLost{DeviceRole::Main},
                           device_event::StreamLost{DeviceRole::Preview}}));
    EXPECT_EQ(only<device_event::MainOutputChanged>(away),
              std::vector{device_event::MainOutputChanged{.running = false}});
    EXPECT_EQ(only<device_event::InputStreamChanged>(away),
              std::vector{device_event::InputStreamChanged{.running = false}});

    rig.host.fake.add_device(fake_device(Direction::Output, "spk", "Speakers", 48000, 2));
    std::vector<EngineReport> back;
    for (int step = 0; step < 3; ++step) {
        rig.host.service();
        for (EngineReport& r : rig.run_and_poll(0.5)) {
            back.push_back(std::move(r));
        }
    }
    EXPECT_TRUE(only<device_event::StreamLost>(back).empty());
    EXPECT_EQ(only<device_event::MainOutputChanged>(back),
              std::vector{device_event::MainOutputChanged{.running = true}});
    EXPECT_EQ(only<device_event::InputStreamChanged>(back),
              std::vector{device_event::InputStreamChanged{.running = true}});
    // The chosen preview is still away: the system default stands in, once reported.
    EXPECT_EQ(only<device_event::MissingDevices>(back),
              std::vector{device_event::MissingDevices{.roles = {DeviceRole::Preview}}});
}

// A new main output rate rebuilds the engine's lanes: the port's book still names them, the
// active lane plays on, and the application hears of the restart once.
TEST(EnginePort, TheLaneBookHoldsAcrossADeviceRateChange) {
    PortRig rig;
    rig.configure();
    rig.set_lane("fx", "intergalactic");
    rig.send(cmd::Activate{.token = 5, .effect = "fx", .duration_ms = std::nullopt});
    rig.run_and_poll(1.0);

    rig.send(cmd::SelectDevice{.role = DeviceRole::Main, .choice = kHeadphones});
    rig.serve();
    std::vector<EngineReport> seen;
    // No SetLane is sent after the rate change: this build report comes from the rebuild alone.
    ASSERT_TRUE(rig.poll_until(
        [](const EngineReport& r) { return std::holds_alternative<domain::LaneBuilt>(r); }, seen));
    // `seen` ends with the build report, so the restart has to be announced before it.
    EXPECT_EQ(only<report::EngineRestarted>(seen).size(), 1u);
    EXPECT_EQ(only<domain::LaneBuilt>(seen),
              (std::vector{
                  domain::LaneBuilt{.effect = "fx", .note = std::nullopt, .latency_samples = 2}}));
    // Run without polling, so reports raised here stay queued and are part of the check on
    // `later`.
    rig.host.run_seconds(1.0);
    EXPECT_GT(tone_amplitude(rig.host.fake, "phones", 44100, 1050.0), 0.1);

    // The port must send this to the rebuilt lane: 300 − 100 gives 200 Hz.
    rig.send(cmd::SetParam{.effect = "fx", .index = 0, .value = -100.0f});
    const std::vector<EngineReport> later = rig.run_and_poll(1.0);
    EXPECT_TRUE(only<report::EngineRestarted>(later).empty());
    EXPECT_GT(tone_amplitude(rig.host.fake, "phones", 44100, 200.0), 0.1);
    EXPECT_EQ(rig.logged("audio command failed"), 0u);
}

// "measured": passes the voice and shows one status record, shared by all its effects, whose
// median pitch the test sets as an asynchronous effect's worker would.
class MeasuredFactory final : public effects::EffectFactory {
  public:
    // Shared by the factory, the effects it makes and the test, which has to take its copy before
    // the factory is moved into the registry.
    std::shared_ptr<AsyncStatus> status = std::make_shared<AsyncStatus>();

    std::string_view id() const override { return "measured"; }
    std::expected<std::unique_ptr<Effect>, AudioCoreError> create(
        const JsonValue&, const ProcessConfig&) const override {
        class Measured final : public Effect {
          public:
            explicit Measured(std::shared_ptr<AsyncStatus> status) : status_(std::move(status)) {}
            std::expected<void, AudioCoreError> prepare(const ProcessConfig&) override {
                return {};
            }
            void reset() noexcept override {}
            void set_param(std::uint16_t, float) noexcept override {}
            void process(const ProcessContext&, std::span<float>) noexcept override {}
            std::shared_ptr<AsyncStatus> shared_status() const override { return status_; }

          private:
            std::shared_ptr<AsyncStatus> status_;
        };
        return std::make_unique<Measured>(status);
    }
    effects::ParamValues param_values(const JsonValue&) const override { return {}; }
    bool needs_rebuild(const JsonValue&, const JsonValue&) const override { return false; }
};

TEST(EnginePort, ASpeakersMedianPitchIsReportedWhenItChanges) {
    auto factory = std::make_unique<MeasuredFactory>();
    const std::shared_ptr<AsyncStatus> status = factory->status;
    auto registry = std::make_shared<effects::EffectRegistry>();
    registry->register_factory(std::move(factory));
    // This rig is not configured: no stream runs, and the median has to reach the reports through
    // the status record alone.
    PortRig rig(std::move(registry));
    rig.set_lane("voice", "measured");
    // Takes the waiting reports and keeps the medians, so each call shows just what is new since
    // the last poll.
    const auto medians = [&] { return only<report::SpeakerMedian>(rig.port->poll_events()); };

    EXPECT_TRUE(medians().empty());  // nothing measured yet
    status->set_median_f0_hz(210.0f);
    EXPECT_EQ(medians(),
              (std::vector{report::SpeakerMedian{.effect = "voice", .median_hz = 210.0f}}));
    EXPECT_TRUE(medians().empty());  // the same value again
    status->set_median_f0_hz(215.0f);
    EXPECT_EQ(medians(),
              (std::vector{report::SpeakerMedian{.effect = "voice", .median_hz = 215.0f}}));

    // Set again, the entry's new lane reports its measurement anew (possibly already in the poll
    // that brought its build report).
    rig.send(cmd::RemoveLane{.effect = "voice"});
    EXPECT_TRUE(medians().empty());
    rig.set_lane_seen.clear();
    rig.set_lane("voice", "measured");
    std::vector<report::SpeakerMedian> again = only<report::SpeakerMedian>(rig.set_lane_seen);
    // Whichever poll brings it, the median must appear once in the two taken together.
    std::ranges::move(medians(), std::back_inserter(again));
    EXPECT_EQ(again, (std::vector{report::SpeakerMedian{.effect = "voice", .median_hz = 215.0f}}));
}

#if QM_HAS_MXCSR
// Counts its runs and keeps the floating-point mode it found.
struct RecordingHook final : RealtimeHook {
    struct Record {
        int runs = 0;
        unsigned mxcsr = 0;
    };
    // Held by pointer because the hook is given away to the stream layer; the test can still read
    // the counts afterwards.
    std::shared_ptr<Record> record = std::make_shared<Record>();
    void run(std::uint32_t, std::uint32_t) noexcept override {
        ++record->runs;
        record->mxcsr = _mm_getcsr();
    }
};

// The device callbacks run on the calling thread here: its floating-point mode must come back
// exactly, and each stream's start hook runs once, also for the streams of a reopening.
TEST(EnginePort, CallbacksLeaveTheFloatingPointModeAsTheyFoundItAndHookOnce) {
    PortRig rig;
    std::vector<std::shared_ptr<RecordingHook::Record>> hooks;
    // Set before configure(), since that is when the first streams are opened and ask for their
    // hooks.
    rig.host.state->layer.realtime_hook_factory = [&] {
        auto hook = std::make_unique<RecordingHook>();
        hooks.push_back(hook->record);
        return std::unique_ptr<RealtimeHook>(std::move(hook));
    };
    // The control bits only: the test's own work between the callbacks raises status flags.
    const auto control = [](unsigned mxcsr) { return mxcsr & ~0x3Fu; };
    const unsigned before = control(_mm_getcsr());
    // Bits 0x8000 and 0x40 make the CPU treat denormals as zero. They have to be off at the start,
    // or a callback that left them set could go unnoticed.
    ASSERT_EQ(before & 0x8040u, 0u);
    rig.configure();
    rig.set_lane("fx", "intergalactic");
    rig.send(cmd::Activate{.token = 1, .effect = "fx", .duration_ms = std::nullopt});
    rig.host.run_seconds(1.0);
    EXPECT_EQ(control(_mm_getcsr()), before);
    rig.send(cmd::SelectDevice{.role = DeviceRole::Preview, .choice = "default"});
    rig.serve();
    rig.host.run_seconds(1.0);
    EXPECT_EQ(control(_mm_getcsr()), before);

    // Three streams, then the main output alone after the reopening: the microphone's stream
    // runs on, and the default preview plays through the main output.
    ASSERT_EQ(hooks.size(), 4u);
    for (const auto& hook : hooks) {
        // A count of 2 would mean that a stream kept running across the reopening had its hook
        // called again.
        EXPECT_EQ(hook->runs, 1);
        EXPECT_EQ(control(hook->mxcsr), before);  // before the stage's mode is set
    }
}
#endif

TEST(EnginePort, AFullCommandRingCostsOneWarningAndSkipsTheRestOfTheCommand) {
    PortRig rig;  // nothing renders: the engine's command ring fills up
    for (int i = 0; i < 2000 && rig.logged("audio command failed") == 0; ++i) {
        rig.send(cmd::SetMuted{.muted = false});
    }
    ASSERT_EQ(rig.logged("audio command failed"), 1u);
    EXPECT_EQ(
        rig.host.lines.back().fields,
        (std::vector<std::pair<std::string, std::string>>{{"error", "engine command queue full"}}));
    // These commands have several parts or a time attached. With the ring still full each must
    // stop at the first refusal, which shows as exactly one more warning and not one per part.
    for (const AudioCommand& command :
         {AudioCommand{cmd::Activate{.token = 1, .effect = "fx", .duration_ms = 100}},
          AudioCommand{cmd::PlayActivationSound{.volume = 1.0f}},
          AudioCommand{cmd::StopAfter{.token = 1, .delay_ms = 10}}}) {
        const std::size_t warned = rig.logged("audio command failed");
        rig.send(command);
        EXPECT_EQ(rig.logged("audio command failed"), warned + 1);
    }
}

}  // namespace
}  // namespace qm::audio
