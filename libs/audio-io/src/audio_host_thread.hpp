#pragma once

// What the audio host's thread owns and the steps it runs: opening the devices, serving
// requests, noticing lost streams. The public face is AudioHost (audio_host.hpp).
#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <variant>
#include <vector>

#include <quillmarsh/audio-engine/engine_handle.hpp>
#include <quillmarsh/audio-io/audio_host.hpp>
#include <quillmarsh/audio-io/audio_status.hpp>
#include <quillmarsh/audio-io/device_resolution.hpp>
#include <quillmarsh/audio-io/device_settings.hpp>
#include <quillmarsh/concurrency/channel.hpp>
#include <quillmarsh/concurrency/parker.hpp>

#include "device_layer.hpp"

namespace qm::audio {

// What an attempt to open the devices reports.
struct OpenReport {
    std::vector<MissingChoice> missing;
    std::vector<DeviceRole> lost;
    std::vector<std::uint32_t> reload_sounds;
    std::optional<domain::DeviceKey> main_lost;
    bool reconfigured = false;
};
using OpenResult = std::expected<OpenReport, AudioIoError>;

struct StreamsClosed {};
struct StreamsRunning {
    DevicesReady devices;
    std::array<double, 4> latency_parts{};
    double device_latency_seconds = 0.0;  // the microphone's and the main output's streams
    std::unique_ptr<RunningStreams> streams;
};
struct StreamsParked {
    engine::Engine engine;
    std::optional<domain::DeviceKey> lost_main;  // the chosen main output that went away
};
using HostStreams = std::variant<StreamsClosed, StreamsRunning, StreamsParked>;

// Everything the audio host's thread owns. The engine is always in exactly one place: `engine`
// before the first opening, inside the main output's stage while the streams run, or parked.
struct HostState {
    HostRequest desired;
    DeviceLayer layer;
    DeviceBackend* backend = nullptr;
    HostStreams streams = StreamsClosed{};
    // What the last format change emptied from the engine, until an opening succeeds (its
    // engine member was moved out and stays empty).
    std::optional<engine::ReconfigureOutcome::Reconfigured> pending_restore;
    bool restore_done = false;
    bool hold_main = false;
    // The last opening found no output device at all (said once, until one appears).
    bool no_output = false;
    std::optional<engine::Engine> engine;
    std::shared_ptr<engine::EngineHandle> engine_handle;
    std::shared_ptr<AudioStatusCell> status;
    std::uint32_t engine_rate = 48000;
    HostLogSink log;
};

// Decodes the built-in sounds named in `ids` (sound 0 before sound 1, each once) at
// `output_rate` and installs them; failures are logged and the other sound still loads.
void install_sound(engine::EngineHandle& handle, std::uint32_t output_rate,
                   const std::vector<std::uint32_t>& ids, const HostLogSink& log);

// The newest of `request` and every request already queued behind it.
HostRequest recv_host_request(Receiver<HostRequest>& requests, HostRequest request);

// Adapts the engine to the resolved main output, restores its lanes after a format change and
// opens the input, preview and main output streams; with `running_input` (whose ends match the
// devices) the input stream runs on and only the outputs are opened. Leaves the streams running
// or the engine parked, never lost. [audio host thread]
OpenResult open_audio_streams(HostState& state, engine::Engine engine,
                              const ResolvedDevices& devices, OpenReport report,
                              std::optional<RunningInput> running_input = std::nullopt);
// A fresh device list and resolution of `desired`, then open_audio_streams.
OpenResult reopen_audio_devices(HostState& state, engine::Engine engine, OpenReport report);

// Logs the outcome of an opening, reloads the sounds after a rate change and publishes device
// lists, missing roles, states and latency.
void publish_open_result(HostState& state, const OpenResult& result);

// One service step: with a request, reopen for it; without, look for lost streams and changed
// devices and reopen only when something changed (or retry a parked engine).
void service_audio_host(HostState& state, Receiver<HostRequest>& requests,
                        std::optional<HostRequest> request);

// The first opening: the newest queued request becomes `desired` and the engine, taken from
// `state.engine`, goes to the devices.
void open_first_request(HostState& state, Receiver<HostRequest>& requests, HostRequest first);

// What the audio host thread is started with.
struct AudioHostStart {
    engine::Engine engine;
    Receiver<HostRequest> requests;
    std::chrono::nanoseconds service_interval = std::chrono::seconds(2);
    std::shared_ptr<engine::EngineHandle> engine_handle;
    std::shared_ptr<AudioStatusCell> status;
    std::uint32_t engine_rate = 48000;
    std::unique_ptr<DeviceBackend> backend;
    HostLogSink log;
    // Notified by the sender after every request and when it closes the channel.
    std::shared_ptr<Parker> wakeup = std::make_shared<Parker>();
};

// The thread body: waits for the first request, opens the devices, then serves requests, device
// events and a service step every `service_interval` until the request channel closes.
void audio_host_loop(AudioHostStart start);

// Set by the host thread as its very last act, so that the owner can wait for it with a bound.
struct AudioHostFinished {
    std::mutex mutex;
    std::condition_variable cv;
    bool done = false;

    void signal() {
        std::lock_guard lock(mutex);
        done = true;
        cv.notify_all();
    }
};

}  // namespace qm::audio
