#include "rtaudio_backend.hpp"

#include <algorithm>
#include <cstdint>
#include <mutex>

#include <rtaudio/RtAudio.h>

#include "stream_clock.hpp"
#include "stream_failure_watch.hpp"

namespace qm::audio {
namespace {

// RtAudio's PulseAudio device probing keeps its state in globals: two threads probing at once
// (the host thread's service step and any other RtAudio user in the process) can leave one of
// them waiting forever for a main loop that the other one quit. Every probe, and every stream
// opening (which probes too), goes through this one lock. Never taken on a stream's thread.
std::mutex& probe_mutex() {
    static std::mutex mutex;
    return mutex;
}

StreamErrorKind classify(RtAudioError::Type type) {
    switch (type) {
        case RtAudioError::WARNING:
        case RtAudioError::DEBUG_WARNING:
            // Raised from a running stream when a read or write to the server failed: audio was
            // lost, the stream goes on.
            return StreamErrorKind::Xrun;
        case RtAudioError::NO_DEVICES_FOUND:
        case RtAudioError::INVALID_DEVICE:
            return StreamErrorKind::DeviceNotAvailable;
        case RtAudioError::MEMORY_ERROR:
        case RtAudioError::THREAD_ERROR:
            return StreamErrorKind::ResourceExhausted;
        case RtAudioError::INVALID_PARAMETER:
            return StreamErrorKind::InvalidArgument;
        case RtAudioError::INVALID_USE:
            return StreamErrorKind::UnsupportedOperation;
        case RtAudioError::DRIVER_ERROR:
            return StreamErrorKind::HostUnavailable;
        case RtAudioError::SYSTEM_ERROR:
            return StreamErrorKind::BackendSpecific;
        case RtAudioError::UNSPECIFIED:
            return StreamErrorKind::Other;
    }
    return StreamErrorKind::Other;
}

StreamError from_exception(const RtAudioError& e) {
    return {classify(e.getType()), e.getMessage()};
}

std::optional<RtAudioFormat> native_format(SampleFormat format) {
    switch (format) {
        case SampleFormat::F32:
            return RTAUDIO_FLOAT32;
        case SampleFormat::I32:
            return RTAUDIO_SINT32;
        case SampleFormat::I16:
            return RTAUDIO_SINT16;
        default:
            return std::nullopt;  // RtAudio has no unsigned 16-bit format
    }
}

BackendDevice to_device(const RtAudio::DeviceInfo& info, Direction direction) {
    const unsigned channels =
        direction == Direction::Input ? info.inputChannels : info.outputChannels;
    const auto ch = static_cast<std::uint16_t>(std::min(channels, 65535u));
    std::vector<SampleFormat> formats{SampleFormat::F32};
    if (info.nativeFormats & RTAUDIO_SINT32) {
        formats.push_back(SampleFormat::I32);
    }
    if (info.nativeFormats & RTAUDIO_SINT16) {
        formats.push_back(SampleFormat::I16);
    }
    std::vector<ConfigRange> ranges;
    for (unsigned rate : info.sampleRates) {
        for (SampleFormat format : formats) {
            ranges.push_back({.buffer = std::nullopt,
                              .min_rate_hz = rate,
                              .max_rate_hz = rate,
                              .channels = ch,
                              .format = format});
        }
    }
    BackendDevice device{.direction = direction,
                         .id = info.name,
                         .name = info.name,
                         .default_config = std::nullopt,
                         .ranges = std::move(ranges)};
    if (info.preferredSampleRate != 0) {
        device.default_config = DefaultConfig{info.preferredSampleRate, ch, SampleFormat::F32};
    }
    return device;
}

// Callbacks of device buffering a stream asks for.
constexpr unsigned kDeviceBuffers = 4;

// A PulseAudio playback stream gets a buffer of as many callbacks as it asks for; the server
// keeps about a quarter of it in the sink and asks for more each time a quarter has played.
// Callbacks of half a period, five of them, make that buffer two and a half periods (25 ms at the
// usual 10 ms period): the server's requests are a little larger than a callback, so the
// callbacks stay about evenly apart. Four whole periods (the buffer for other hosts) would make
// the delay 40 ms; fewer callbacks of a whole period make the requests smaller than a callback,
// so that callbacks wait for two requests and come unevenly, which the input bridge covers with
// more fill; a buffer of two periods runs dry on a loaded machine.
constexpr unsigned kPulsePlaybackBuffers = 5;

bool pulse_playback(RtAudio::Api api, Direction direction) {
    return api == RtAudio::LINUX_PULSE && direction == Direction::Output;
}

// The frames per callback a stream asks for: RtAudio cannot tell a device's own buffer size, so
// both requests name a size.
unsigned callback_frames(RtAudio::Api api, Direction direction, const StreamConfigChoice& config) {
    if (config.buffer == BufferChoice::Fixed256) {
        return 256;
    }
    if (pulse_playback(api, direction)) {
        return std::max(1u, (config.period_frames + 1) / 2);
    }
    return config.period_frames;
}

// Made before any stream runs, so that reporting them takes no lock and allocates nothing.
const StreamError kXrunReport{StreamErrorKind::Xrun, {}};
const StreamError kLostReport{StreamErrorKind::DeviceNotAvailable,
                              "the stream's transfers keep failing: the sound server is gone"};

// The stream whose callback runs on this thread, for RtAudio's error callback, which carries
// no user data.
struct StreamState;
thread_local StreamState* t_running_stream = nullptr;

struct StreamState {
    std::unique_ptr<StreamDataCallback> data;
    StreamErrorCallback errors;
    Direction direction = Direction::Output;
    unsigned channels = 0;
    StreamFailureWatch watch;
    bool lost_reported = false;

    void report(const StreamError& error) {
        if (errors) {
            errors(error);
        }
    }
};

int on_rtaudio_data(void* output, void* input, unsigned int frames, double,
                    RtAudioStreamStatus status, void* user) {
    const std::uint64_t timestamp = stream_clock_ns();
    auto* state = static_cast<StreamState*>(user);
    t_running_stream = state;
    if (state->watch.lost_at(timestamp)) {
        // Reported once; returning 2 aborts the stream, so its thread sleeps instead of spinning
        // against a server that is gone. The host closes and reopens it.
        if (!state->lost_reported) {
            state->lost_reported = true;
            state->report(kLostReport);
        }
        return 2;
    }
    if (status != 0) {
        state->report(kXrunReport);
    }
    void* buffer = state->direction == Direction::Input ? input : output;
    state->data->on_data(buffer, std::size_t{frames} * state->channels, timestamp);
    return 0;
}

void on_rtaudio_error(RtAudioError::Type type, const std::string& text) {
    StreamState* state = t_running_stream;
    if (state == nullptr) {
        return;
    }
    if (type == RtAudioError::WARNING) {
        // A read or write to the server failed: audio was lost this cycle. Counted without
        // copying the text (this runs on the stream's thread).
        state->watch.failed();
        state->report(kXrunReport);
        return;
    }
    state->report({classify(type), text});
}

class RtAudioStream final : public BackendStream {
  public:
    RtAudioStream(std::unique_ptr<RtAudio> audio, std::unique_ptr<StreamState> state,
                  std::uint32_t latency_frames)
        : audio_(std::move(audio)), state_(std::move(state)), latency_frames_(latency_frames) {}
    ~RtAudioStream() override {
        try {
            if (audio_->isStreamRunning()) {
                // Aborted, not stopped: stopping would wait for the device buffer to play out,
                // which only lengthens the silence while the streams are rebuilt.
                audio_->abortStream();
            }
            if (audio_->isStreamOpen()) {
                audio_->closeStream();
            }
        } catch (const RtAudioError&) {
            // Closing is best effort; nothing is left to report to.
        }
    }

    std::expected<void, StreamError> start() override {
        try {
            audio_->startStream();
            return {};
        } catch (const RtAudioError& e) {
            return std::unexpected(from_exception(e));
        }
    }

    std::uint32_t latency_frames() const override { return latency_frames_; }

  private:
    std::unique_ptr<RtAudio> audio_;
    std::unique_ptr<StreamState> state_;
    std::uint32_t latency_frames_;
};

// The device side's latency of a stream just opened with `frames` per callback. RtAudio tells it
// for most hosts, but not for PulseAudio, whose streams it opens with the latency adjusted to the
// buffer asked for: a playback stream's latency is then its whole buffer
// (`kPulsePlaybackBuffers` callbacks, part of them in the sink), a recording stream's one
// fragment (a callback) plus as much again in the source. Those are the latencies the server
// configures.
std::uint32_t stream_latency_frames(RtAudio& audio, Direction direction, unsigned frames) {
    long reported = 0;
    try {
        reported = audio.getStreamLatency();
    } catch (const RtAudioError&) {
        reported = 0;
    }
    if (reported > 0) {
        return static_cast<std::uint32_t>(std::min<long>(reported, UINT32_MAX));
    }
    if (audio.getCurrentApi() != RtAudio::LINUX_PULSE) {
        return 0;
    }
    const std::uint64_t callbacks = direction == Direction::Output ? kPulsePlaybackBuffers : 2;
    return static_cast<std::uint32_t>(std::min<std::uint64_t>(callbacks * frames, UINT32_MAX));
}

}  // namespace

struct RtAudioBackend::Impl {
    RtAudio::Api api = RtAudio::UNSPECIFIED;
    std::unique_ptr<RtAudio> probe;  // enumeration only; streams get their own instance

    std::vector<std::pair<unsigned, RtAudio::DeviceInfo>> infos() {
        std::vector<std::pair<unsigned, RtAudio::DeviceInfo>> out;
        std::lock_guard lock(probe_mutex());
        try {
            const unsigned count = probe->getDeviceCount();
            for (unsigned i = 0; i < count; ++i) {
                RtAudio::DeviceInfo info = probe->getDeviceInfo(i);
                if (info.probed) {
                    out.emplace_back(i, std::move(info));
                }
            }
        } catch (const RtAudioError&) {
            out.clear();  // an enumeration failure lists nothing
        }
        return out;
    }
};

std::expected<std::unique_ptr<RtAudioBackend>, StreamError> RtAudioBackend::create(
    std::optional<std::string_view> api) {
    auto impl = std::make_unique<Impl>();
    if (api) {
        impl->api = RtAudio::getCompiledApiByName(std::string(*api));
        if (impl->api == RtAudio::UNSPECIFIED) {
            return std::unexpected(StreamError{StreamErrorKind::HostUnavailable,
                                               "audio host not compiled in: " + std::string(*api)});
        }
    }
    try {
        std::lock_guard lock(probe_mutex());
        impl->probe = std::make_unique<RtAudio>(impl->api);
        impl->probe->showWarnings(false);
        impl->api = impl->probe->getCurrentApi();
    } catch (const RtAudioError& e) {
        return std::unexpected(from_exception(e));
    }
    return std::unique_ptr<RtAudioBackend>(new RtAudioBackend(std::move(impl)));
}

RtAudioBackend::RtAudioBackend(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
RtAudioBackend::~RtAudioBackend() = default;

std::string RtAudioBackend::host_name() const {
    return RtAudio::getApiDisplayName(impl_->api);
}

std::vector<BackendDevice> RtAudioBackend::devices(Direction direction) {
    std::vector<BackendDevice> out;
    for (const auto& [index, info] : impl_->infos()) {
        const unsigned channels =
            direction == Direction::Input ? info.inputChannels : info.outputChannels;
        if (channels > 0) {
            out.push_back(to_device(info, direction));
        }
    }
    return out;
}

std::optional<BackendDevice> RtAudioBackend::default_device(Direction direction) {
    for (const auto& [index, info] : impl_->infos()) {
        const bool is_default =
            direction == Direction::Input ? info.isDefaultInput : info.isDefaultOutput;
        const unsigned channels =
            direction == Direction::Input ? info.inputChannels : info.outputChannels;
        if (is_default && channels > 0) {
            return to_device(info, direction);
        }
    }
    return std::nullopt;
}

std::expected<std::unique_ptr<BackendStream>, StreamError> RtAudioBackend::open_stream(
    const BackendDevice& device, const StreamConfigChoice& config,
    std::unique_ptr<StreamDataCallback> data, StreamErrorCallback errors) {
    if (!data) {
        return std::unexpected(StreamError{StreamErrorKind::InvalidArgument, "no data callback"});
    }
    const auto format = native_format(config.format);
    if (!format) {
        return std::unexpected(StreamError{StreamErrorKind::UnsupportedConfig, ""});
    }
    const Direction direction = device.direction;
    std::optional<unsigned> index;
    for (const auto& [i, info] : impl_->infos()) {
        const unsigned channels =
            direction == Direction::Input ? info.inputChannels : info.outputChannels;
        if (device.id && info.name == *device.id && channels > 0) {
            index = i;
            break;
        }
    }
    if (!index) {
        return std::unexpected(StreamError{StreamErrorKind::DeviceNotAvailable, ""});
    }

    auto state = std::make_unique<StreamState>();
    state->data = std::move(data);
    state->errors = std::move(errors);
    state->direction = direction;
    state->channels = config.channels;
    try {
        std::lock_guard lock(probe_mutex());
        auto audio = std::make_unique<RtAudio>(impl_->api);
        audio->showWarnings(false);
        RtAudio::StreamParameters parameters;
        parameters.deviceId = *index;
        parameters.nChannels = config.channels;
        parameters.firstChannel = 0;
        RtAudio::StreamOptions options;
        options.streamName = "QuillMarsh";
        // A bounded device buffer. Without it PulseAudio gives a playback stream its default
        // buffer (well over 100 ms) and, unless another client holds the sink at low latency,
        // asks for it in bursts of ten callbacks every 100 ms or so; a few callbacks keep them
        // evenly apart and the delay small.
        options.numberOfBuffers =
            pulse_playback(impl_->api, direction) ? kPulsePlaybackBuffers : kDeviceBuffers;
        unsigned frames = callback_frames(impl_->api, direction, config);
        audio->openStream(direction == Direction::Output ? &parameters : nullptr,
                          direction == Direction::Input ? &parameters : nullptr, *format,
                          config.sample_rate, &frames, &on_rtaudio_data, state.get(), &options,
                          &on_rtaudio_error);
        const std::uint32_t latency = stream_latency_frames(*audio, direction, frames);
        return std::make_unique<RtAudioStream>(std::move(audio), std::move(state), latency);
    } catch (const RtAudioError& e) {
        return std::unexpected(from_exception(e));
    }
}

}  // namespace qm::audio
