// The engine port over a running audio host thread (on the scripted back end, which only the host
// thread touches): commands from the test thread, reports polled while the host and the lane
// builder work, and a port whose release stops the host.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include <gtest/gtest.h>

#include <quillmarsh/audio-io/engine_port.hpp>
#include <quillmarsh/audio-io/fake_backend.hpp>
#include <quillmarsh/effects/effect_registry.hpp>

#include "thread_names.hpp"

namespace qm::audio {
namespace {

namespace cmd = domain::audio_cmd;
using domain::EngineReport;

TEST(EnginePortThreads, ReportsArriveWhileTheHostServesAndReleasingThePortStopsIt) {
    std::atomic<int> warnings{0};
    const HostLogSink log = [&](const HostLogLine& line) {
        if (line.level != HostLogLine::Level::Info) {
            warnings.fetch_add(1);
        }
    };
    auto host = spawn_audio_host(
        {.backend_factory =
             [] {
                 auto fake = std::make_unique<FakeBackend>("Fake");
                 fake->add_device(fake_device(Direction::Input, "mic", "Microphone", 48000, 1));
                 fake->add_device(fake_device(Direction::Output, "spk", "Speakers", 48000, 2));
                 fake->set_default(Direction::Input, "mic");
                 fake->set_default(Direction::Output, "spk");
                 return fake;
             },
         .registry = std::make_shared<const effects::EffectRegistry>(
             effects::EffectRegistry::with_builtin_effects()),
         .log = log,
         .service_interval = std::chrono::milliseconds(20)});
    ASSERT_TRUE(host.has_value());
    std::shared_ptr<EnginePort> port = make_engine_port(std::move(*host), log);

    port->send(cmd::SetLane{.effect = "fx", .kind = "robot", .params = JsonObject{}});
    port->send(cmd::ConfigureDevices{.input_channel = domain::InputChannel::mix(),
                                     .input = "default",
                                     .main_output = "default",
                                     .preview_output = "default"});
    // Polled as the engine tick does, while the host thread opens the devices and the lane
    // builder builds.
    std::vector<EngineReport> seen;
    const auto lane_built = [&] {
        return std::ranges::find_if(seen, [](const EngineReport& r) {
            return std::holds_alternative<domain::LaneBuilt>(r);
        });
    };
    const EngineReport main_runs = domain::device_event::MainOutputChanged{.running = true};
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while ((lane_built() == seen.end() || std::ranges::find(seen, main_runs) == seen.end()) &&
           std::chrono::steady_clock::now() < deadline) {
        for (EngineReport& r : port->poll_events()) {
            seen.push_back(std::move(r));
        }
        (void)port->input_level();
        (void)port->debug_stats();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_NE(std::ranges::find(seen, main_runs), seen.end());
    ASSERT_NE(lane_built(), seen.end());
    EXPECT_EQ(std::get<domain::LaneBuilt>(*lane_built()).effect, "fx");
    EXPECT_TRUE(port->latency_info().valid);

    // Nothing renders here, but commands are still taken (the engine's ring holds them).
    port->send(cmd::Activate{.token = 1, .effect = "fx", .duration_ms = 100});
    port->send(cmd::SelectDevice{.role = DeviceRole::Preview, .choice = "default"});
    EXPECT_EQ(warnings.load(), 0);

    ASSERT_TRUE(thread_named("quillmarsh-audi"));
    port.reset();
    EXPECT_FALSE(thread_named("quillmarsh-audi"));
}

}  // namespace
}  // namespace qm::audio
