/*
 * Builds a complete HostState that has no thread of its own: requests are handled only inside
 * open, service and request, and device time moves only in run_seconds. The constructor plugs in
 * the devices, starts the engine and wires both into the state; the destructor takes running
 * streams down again. The state reaches the devices through CountingBackend, so a test can tell
 * how often it opened streams, while the test itself reads played audio straight from the
 * FakeBackend. Log lines collect in the rig, where count searches them.
 */
#pragma once

// A device host on the scripted back end, driven step by step from the test thread: a
// microphone, speakers, headphones at another rate, the real engine, and a log that is kept.
#include <cmath>
#include <numbers>

#include <quillmarsh/audio-engine/engine_handle.hpp>
#include <quillmarsh/audio-io/fake_backend.hpp>

#include "audio_host_thread.hpp"
#include "test_effects.hpp"

namespace qm::audio::testing {

// The host part is the same text HostRig names its FakeBackend with; the two must agree for a key
// to match a listed device.
inline domain::DeviceKey fake_key(std::string id, std::string name) {
    return domain::DeviceKey{"Fake", std::move(id), std::move(name)};
}

// Forwards to the scripted back end and counts the streams opened.
class CountingBackend final : public DeviceBackend {
  public:
    explicit CountingBackend(DeviceBackend& inner) : inner_(inner) {}
    std::size_t opened = 0;

    std::string host_name() const override { return inner_.host_name(); }
    std::vector<BackendDevice> devices(Direction direction) override {
        return inner_.devices(direction);
    }
    std::optional<BackendDevice> default_device(Direction direction) override {
        return inner_.default_device(direction);
    }
    std::expected<std::unique_ptr<BackendStream>, StreamError> open_stream(
        const BackendDevice& device, const StreamConfigChoice& config,
        std::unique_ptr<StreamDataCallback> data, StreamErrorCallback errors) override {
        // Counted before forwarding, so an open that the inner back end refuses is included.
        ++opened;
        return inner_.open_stream(device, config, std::move(data), std::move(errors));
    }

  private:
    // Not owned: the inner back end must outlive this object.
    DeviceBackend& inner_;
};

// The member order matters. The backend refers to fake, and state holds a pointer to backend and a
// log function that captures the rig, so state comes last and is destroyed first. For the same
// reason a rig must stay where it was built.
struct HostRig {
    FakeBackend fake{"Fake"};
    CountingBackend backend{fake};
    std::vector<HostLogLine> lines;
    Sender<HostRequest> requests_in;
    Receiver<HostRequest> requests;
    std::unique_ptr<HostState> state;

    HostRig() : HostRig(make_channel<HostRequest>()) {}
    explicit HostRig(std::shared_ptr<const effects::EffectRegistry> registry)
        : HostRig(make_channel<HostRequest>(), std::move(registry)) {}

    // The other constructors delegate here with a fresh channel, so that both ends come from one
    // pair.
    explicit HostRig(std::pair<Sender<HostRequest>, Receiver<HostRequest>> channel,
                     std::shared_ptr<const effects::EffectRegistry> registry = scale_registry())
        : requests_in(std::move(channel.first)), requests(std::move(channel.second)) {
        fake.add_device(fake_device(Direction::Input, "mic", "Microphone", 48000, 1));
        fake.add_device(fake_device(Direction::Output, "spk", "Speakers", 48000, 2));
        fake.add_device(fake_device(Direction::Output, "phones", "Headphones", 44100, 2));
        fake.set_default(Direction::Input, "mic");
        fake.set_default(Direction::Output, "spk");
        // A 300 Hz tone at 0.5.
        fake.set_input_signal("mic", [](std::uint64_t frame, std::uint16_t) {
            return 0.5f * static_cast<float>(std::sin(2.0 * std::numbers::pi * 300.0 *
                                                      static_cast<double>(frame) / 48000.0));
        });
        engine::EngineConfig config;
        config.registry = std::move(registry);
        auto created = engine::start_engine(config);
        state = std::make_unique<HostState>();
        state->backend = &backend;
        state->engine.emplace(std::move(created->engine));
        state->engine_handle = std::make_shared<engine::EngineHandle>(std::move(created->handle));
        state->status = std::make_shared<AudioStatusCell>();
        state->log = [this](const HostLogLine& line) { lines.push_back(line); };
        // The stream threads are the test's own: no real-time promotion.
        state->layer.realtime_hook_factory = [] { return std::unique_ptr<RealtimeHook>(); };
        // Comes last because it uses the engine handle and the log set above.
        install_sound(*state->engine_handle, 48000, {0, 1}, state->log);
    }

    ~HostRig() {
        // The engine ends on this thread, like on the host's.
        HostStreams taken = std::exchange(state->streams, StreamsClosed{});
        if (auto* running = std::get_if<StreamsRunning>(&taken)) {
            engine::Engine engine = std::move(*running->streams).close();
        }
    }

    HostRequest speakers_and_headphones() const {
        return {.input_channel = std::nullopt,
                .input = fake_key("mic", "Microphone"),
                .main_output = fake_key("spk", "Speakers"),
                .preview_output = fake_key("phones", "Headphones")};
    }

    // Handles the first request by its own path; later ones go through request, which passes one
    // in directly, while service makes a pass without any.
    void open(HostRequest request) { open_first_request(*state, requests, std::move(request)); }
    void service() { service_audio_host(*state, requests, std::nullopt); }
    void request(HostRequest request) { service_audio_host(*state, requests, std::move(request)); }

    bool running() const { return std::holds_alternative<StreamsRunning>(state->streams); }
    // Null unless parked. The pointer is good only until the streams change state again.
    const StreamsParked* parked() const { return std::get_if<StreamsParked>(&state->streams); }

    // Matches the whole message, not a part of it, over everything logged since the rig was built.
    std::size_t count(std::string_view message) const {
        return static_cast<std::size_t>(std::ranges::count_if(
            lines, [&](const HostLogLine& line) { return line.message == message; }));
    }

    // Seconds of simulated device time.
    void run_seconds(double seconds) { fake.run_for(static_cast<std::uint64_t>(seconds * 1e9)); }

    // RMS of the last `seconds` of a device's first channel.
    double recent_rms(std::string_view id, std::uint16_t channels, std::uint32_t rate,
                      double seconds) const {
        const std::vector<float>& played = fake.played(id);
        const auto frames = static_cast<std::size_t>(seconds * rate);
        const std::size_t total = played.size() / channels;
        // Too little audio reads as silence, so run at least `seconds` before taking 0.0 as proof
        // of it. Half a second at 44,100 Hz needs 22,050 frames.
        if (total < frames) {
            return 0.0;
        }
        double sum = 0.0;
        for (std::size_t f = total - frames; f < total; ++f) {
            const double s = played[f * channels];
            sum += s * s;
        }
        return std::sqrt(sum / static_cast<double>(frames));
    }
};

}  // namespace qm::audio::testing
