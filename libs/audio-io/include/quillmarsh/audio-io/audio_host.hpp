#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <quillmarsh/audio-engine/engine_handle.hpp>
#include <quillmarsh/audio-io/audio_status.hpp>
#include <quillmarsh/audio-io/device_backend.hpp>
#include <quillmarsh/audio-io/device_settings.hpp>
#include <quillmarsh/concurrency/channel.hpp>
#include <quillmarsh/concurrency/parker.hpp>
#include <quillmarsh/concurrency/thread.hpp>
#include <quillmarsh/effects/effect_registry.hpp>

namespace qm::audio {

// One line of the audio host's log, handed to the program's logger.
struct HostLogLine {
    enum class Level : std::uint8_t { Info, Warn, Error };
    Level level = Level::Warn;
    std::string message;
    std::vector<std::pair<std::string, std::string>> fields;
};
using HostLogSink = std::function<void(const HostLogLine&)>;

struct AudioHostOptions {
    // Made on the host thread; null picks RtAudio's default back end.
    std::function<std::unique_ptr<DeviceBackend>()> backend_factory;
    std::shared_ptr<const effects::EffectRegistry> registry;
    HostLogSink log;  // null: lines go to standard error
    std::chrono::nanoseconds service_interval = std::chrono::seconds(2);
    std::chrono::milliseconds stop_timeout = std::chrono::seconds(10);
};

// Signalled by the host thread as its very last act (audio_host_thread.hpp).
struct AudioHostFinished;

// The application's audio side: the engine, its handle, the published status and the thread
// "quillmarsh-audio-host" that owns the devices. Destroying it closes the request channel and
// waits (at most `stop_timeout`) for the thread to close the streams and end.
//
//     auto host = spawn_audio_host({.registry = registry});
//     host->send(HostRequest{});  // open the system default devices
class AudioHost {
  public:
    ~AudioHost();
    AudioHost(const AudioHost&) = delete;
    AudioHost& operator=(const AudioHost&) = delete;

    // [any thread] A complete device configuration; the newest one wins.
    void send(HostRequest request);
    const std::shared_ptr<engine::EngineHandle>& engine_handle() const { return handle_; }
    const std::shared_ptr<AudioStatusCell>& status() const { return status_; }

  private:
    friend std::expected<std::unique_ptr<AudioHost>, ThreadStartError> spawn_audio_host(
        AudioHostOptions options);
    AudioHost() = default;

    std::optional<Sender<HostRequest>> requests_;
    std::shared_ptr<engine::EngineHandle> handle_;
    std::shared_ptr<AudioStatusCell> status_;
    std::optional<JoinHandle<void>> thread_;
    std::shared_ptr<AudioHostFinished> finished_;
    std::shared_ptr<Parker> wakeup_;
    std::chrono::milliseconds stop_timeout_{};
    HostLogSink log_;
};

// Creates the engine (48 kHz, 256-frame callbacks), queues the two built-in sounds and starts the
// host thread. No device is touched until the first request.
std::expected<std::unique_ptr<AudioHost>, ThreadStartError> spawn_audio_host(
    AudioHostOptions options);

}  // namespace qm::audio
