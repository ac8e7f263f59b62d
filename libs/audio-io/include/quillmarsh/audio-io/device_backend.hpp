#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <quillmarsh/audio-io/audio_io_error.hpp>
#include <quillmarsh/audio-io/sample_format.hpp>

namespace qm::audio {

enum class Direction : std::uint8_t { Input, Output };

// A device's buffer sizes in frames.
struct BufferRange {
    std::uint32_t min_frames = 0;
    std::uint32_t max_frames = 0;
    bool operator==(const BufferRange&) const = default;
};

// One supported configuration range of a device; `buffer` is absent when the back end does not
// say which buffer sizes the device takes.
struct ConfigRange {
    std::optional<BufferRange> buffer;
    std::uint32_t min_rate_hz = 0;
    std::uint32_t max_rate_hz = 0;
    std::uint16_t channels = 0;
    SampleFormat format = SampleFormat::Unsupported;
    bool operator==(const ConfigRange&) const = default;
};

// The configuration a device prefers.
struct DefaultConfig {
    std::uint32_t rate_hz = 0;
    std::uint16_t channels = 0;
    SampleFormat format = SampleFormat::Unsupported;
    bool operator==(const DefaultConfig&) const = default;
};

// A device as the back end lists it. Fields the back end cannot read are absent.
struct BackendDevice {
    Direction direction = Direction::Output;
    std::optional<std::string> id = std::nullopt;
    std::optional<std::string> name = std::nullopt;
    std::optional<DefaultConfig> default_config = std::nullopt;
    std::optional<std::vector<ConfigRange>> ranges = std::nullopt;  // absent: not readable
};

// The buffer request of a stream: a fixed 256-frame buffer or the device's own size.
enum class BufferChoice : std::uint8_t { Fixed256 = 0, DeviceDefault = 1 };

// The configuration a stream is opened with.
struct StreamConfigChoice {
    BufferChoice buffer = BufferChoice::DeviceDefault;
    std::uint32_t sample_rate = 0;
    std::uint32_t period_frames = 0;  // the expected frames per callback
    std::uint16_t channels = 0;
    SampleFormat format = SampleFormat::F32;
    bool operator==(const StreamConfigChoice&) const = default;
};

// The data side of an open stream. The back end calls it on the stream's thread with the device
// buffer in the stream's native format (interleaved, `samples` values) and the callback's
// timestamp on the shared stream clock. [audio thread]
class StreamDataCallback {
  public:
    virtual ~StreamDataCallback() = default;
    virtual void on_data(void* buffer, std::size_t samples,
                         std::uint64_t timestamp_ns) noexcept = 0;
};

// Called with every stream error, possibly on a back-end thread of its own; it must not block.
using StreamErrorCallback = std::function<void(const StreamError&)>;

// An open stream; it runs from `start` until it is destroyed. [audio host thread]
class BackendStream {
  public:
    virtual ~BackendStream() = default;
    virtual std::expected<void, StreamError> start() = 0;
    // The frames the device side of the stream holds between the device and the callback (its
    // buffers in the sound server or driver); 0 when the back end cannot tell.
    virtual std::uint32_t latency_frames() const { return 0; }
};

// What the program needs of the operating system's audio: the devices of each direction, the
// system defaults, and streams with a data and an error callback. Everything here is called on
// the audio host's thread and may block; nothing may be called from a stream callback.
//
//     std::vector<BackendDevice> outputs = backend.devices(Direction::Output);
//     auto stream = backend.open_stream(outputs[0], config, std::move(data_callback),
//                                       fault_reporter(on_fault));
//     if (stream) { (*stream)->start(); }  // runs until *stream is destroyed
class DeviceBackend {
  public:
    virtual ~DeviceBackend() = default;

    // The host's name, the first part of every device key ("PulseAudio", "ALSA", "WASAPI").
    virtual std::string host_name() const = 0;
    // The active devices of a direction in the back end's order; empty when enumeration fails.
    virtual std::vector<BackendDevice> devices(Direction direction) = 0;
    // The system default device of a direction, or none.
    virtual std::optional<BackendDevice> default_device(Direction direction) = 0;
    virtual std::expected<std::unique_ptr<BackendStream>, StreamError> open_stream(
        const BackendDevice& device, const StreamConfigChoice& config,
        std::unique_ptr<StreamDataCallback> data, StreamErrorCallback errors) = 0;
};

}  // namespace qm::audio
