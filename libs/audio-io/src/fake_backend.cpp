/*
 * Simulates an audio backend in which time moves only inside run_for, so streams run on the
 * calling thread in a repeatable order. Tests add devices and set clock errors, latencies and
 * signals by device id, open streams, and advance the clock; input callbacks get generated
 * samples, and what output callbacks write is collected for played(). The backend and its streams
 * share one State, in which each open stream is registered for as long as it exists.
 */
#include <algorithm>
#include <cmath>
#include <map>

#include <quillmarsh/audio-io/fake_backend.hpp>

#include "sample_conversion.hpp"

namespace qm::audio {

// Owned by its FakeStream; the backend reaches it through the plain pointers in State::streams.
struct FakeStreamState {
    std::string id;
    Direction direction = Direction::Output;
    StreamConfigChoice config;
    std::unique_ptr<StreamDataCallback> data;
    StreamErrorCallback errors;
    double period_ns = 0.0;
    // Simulated time at which the next callback is due. Kept as a double so that fractions of a
    // nanosecond add up over many periods instead of being cut off each time.
    double next_ns = 0.0;
    std::uint64_t frames = 0;
    bool started = false;
    bool lost = false;
    std::vector<std::byte> buffer;
    std::vector<float> scratch;
    std::uint32_t latency_frames = 0;
};

// Held by shared_ptr from the backend and from each stream, so a stream that outlives the backend
// can still remove itself from `streams`.
struct FakeBackend::State {
    std::string host;
    std::vector<BackendDevice> inputs;
    std::vector<BackendDevice> outputs;
    std::optional<std::string> default_input;
    std::optional<std::string> default_output;
    // std::less<> lets these maps be searched with a string_view without building a string.
    std::map<std::string, double, std::less<>> clock_error_ppm;
    std::map<std::string, std::uint32_t, std::less<>> latency_frames;
    std::map<std::string, Signal, std::less<>> signals;
    std::map<std::string, std::vector<float>, std::less<>> played;
    std::optional<StreamError> next_open_error;
    std::vector<FakeStreamState*> streams;
    double now_ns = 0.0;

    std::vector<BackendDevice>& list(Direction direction) {
        return direction == Direction::Input ? inputs : outputs;
    }

    // Runs one period of a stream and sets its next due time. The callback sees the data in the
    // device's own format; `scratch` holds the same samples as floats.
    void run_callback(FakeStreamState& s) {
        const std::size_t samples = static_cast<std::size_t>(s.config.period_frames) *
                                    std::max<std::uint16_t>(s.config.channels, 1);
        const auto timestamp = static_cast<std::uint64_t>(s.next_ns);
        if (s.direction == Direction::Input) {
            const auto signal = signals.find(s.id);
            for (std::size_t i = 0; i < samples; ++i) {
                // The samples are interleaved: with 2 channels, i = 5 is channel 1 of the third
                // frame, s.frames + 2.
                const std::uint64_t frame = s.frames + i / s.config.channels;
                const auto channel = static_cast<std::uint16_t>(i % s.config.channels);
                s.scratch[i] = signal == signals.end() ? 0.0f : signal->second(frame, channel);
            }
            f32_to_device(s.config.format, s.scratch, s.buffer.data());
            s.data->on_data(s.buffer.data(), samples, timestamp);
        } else {
            std::fill(s.buffer.begin(), s.buffer.end(), std::byte{0x5a});  // catches unwritten
            s.data->on_data(s.buffer.data(), samples, timestamp);
            device_to_f32(s.config.format, s.buffer.data(), s.scratch);
            // Collected per device id, not per stream, so a stream reopened on the same device
            // appends to what was played before.
            auto& out = played[s.id];
            out.insert(out.end(), s.scratch.begin(), s.scratch.end());
        }
        s.frames += s.config.period_frames;
        // Advances from the due time, not from the current time, so the callbacks keep an exact
        // spacing.
        s.next_ns += s.period_ns;
    }
};

namespace {

class FakeStream final : public BackendStream {
  public:
    FakeStream(std::shared_ptr<FakeBackend::State> backend, std::unique_ptr<FakeStreamState> s)
        : backend_(std::move(backend)), state_(std::move(s)) {
        backend_->streams.push_back(state_.get());
    }
    // Unregisters before the state is freed, since run_for and the error functions would otherwise
    // follow a dangling pointer.
    ~FakeStream() override { std::erase(backend_->streams, state_.get()); }

    std::expected<void, StreamError> start() override {
        if (state_->lost) {
            return std::unexpected(StreamError{StreamErrorKind::DeviceNotAvailable, ""});
        }
        state_->started = true;
        // The first callback is due at once, at the current simulated time, but runs only within
        // run_for.
        state_->next_ns = backend_->now_ns;
        return {};
    }
    std::uint32_t latency_frames() const override { return state_->latency_frames; }

  private:
    std::shared_ptr<FakeBackend::State> backend_;
    std::unique_ptr<FakeStreamState> state_;
};

}  // namespace

FakeBackend::FakeBackend(std::string host) : state_(std::make_shared<State>()) {
    state_->host = std::move(host);
}

FakeBackend::~FakeBackend() = default;

void FakeBackend::add_device(BackendDevice device) {
    state_->list(device.direction).push_back(std::move(device));
}

void FakeBackend::remove_device(Direction direction, std::string_view id) {
    std::erase_if(state_->list(direction), [&](const BackendDevice& d) { return d.id == id; });
    // Error handlers are called from inside this loop, so they must not open or destroy a stream:
    // that would change the vector being iterated.
    for (FakeStreamState* s : state_->streams) {
        if (s->id == id && s->direction == direction && !s->lost) {
            // Set before the handler runs, so a start() from within it already fails. Streams
            // already lost are skipped and report the removal only once.
            s->lost = true;
            if (s->errors) {
                s->errors(StreamError{StreamErrorKind::DeviceNotAvailable, ""});
            }
        }
    }
}

void FakeBackend::set_default(Direction direction, std::optional<std::string> id) {
    (direction == Direction::Input ? state_->default_input : state_->default_output) =
        std::move(id);
}

// Read when a stream is opened; a stream that is already open keeps its period.
void FakeBackend::set_clock_error_ppm(std::string_view id, double ppm) {
    state_->clock_error_ppm.insert_or_assign(std::string(id), ppm);
}

void FakeBackend::set_stream_latency_frames(std::string_view id, std::uint32_t frames) {
    state_->latency_frames.insert_or_assign(std::string(id), frames);
}

// Looked up at each callback, so a new signal also reaches streams that are already running.
void FakeBackend::set_input_signal(std::string_view id, Signal signal) {
    state_->signals.insert_or_assign(std::string(id), std::move(signal));
}

void FakeBackend::fail_next_open(StreamError error) {
    // Used up by the next open_stream call that has a data callback; later calls go on as usual.
    state_->next_open_error = std::move(error);
}

// Only calls the handlers. The stream is not marked lost, so its callbacks go on even after a
// fatal kind of error.
void FakeBackend::inject_error(std::string_view id, const StreamError& error) {
    for (FakeStreamState* s : state_->streams) {
        if (s->id == id && s->errors) {
            s->errors(error);
        }
    }
}

// Runs the due callbacks in time order across all streams; on a tie the stream opened first goes
// first. The end is inclusive: with a period of 10 ms and a start at 0, the first run of 20 ms
// makes callbacks at 0, 10 and 20, the next one at 30 and 40.
void FakeBackend::run_for(std::uint64_t duration_ns) {
    const double end = state_->now_ns + static_cast<double>(duration_ns);
    while (true) {
        FakeStreamState* due = nullptr;
        // Searched afresh after each callback, because that callback may have changed which stream
        // is due next.
        for (FakeStreamState* s : state_->streams) {
            if (s->started && !s->lost && s->next_ns <= end &&
                (due == nullptr || s->next_ns < due->next_ns)) {
                due = s;
            }
        }
        if (due == nullptr) {
            break;
        }
        // The clock is set before the callback, so now_ns() read inside it gives the due time; the
        // max keeps time from running backwards.
        state_->now_ns = std::max(state_->now_ns, due->next_ns);
        state_->run_callback(*due);
    }
    // Moves on to the end even if the last callback came earlier or none was due.
    state_->now_ns = end;
}

std::uint64_t FakeBackend::now_ns() const noexcept {
    return static_cast<std::uint64_t>(state_->now_ns);
}

const std::vector<float>& FakeBackend::played(std::string_view id) const {
    // Gives ids that have played nothing an empty vector to refer to. For others the reference
    // points into the live record, which grows with later runs.
    static const std::vector<float> kNothing;
    const auto found = state_->played.find(id);
    return found == state_->played.end() ? kNothing : found->second;
}

std::size_t FakeBackend::open_streams() const noexcept {
    return state_->streams.size();
}

std::string FakeBackend::host_name() const {
    return state_->host;
}

std::vector<BackendDevice> FakeBackend::devices(Direction direction) {
    return state_->list(direction);
}

std::optional<BackendDevice> FakeBackend::default_device(Direction direction) {
    const auto& id = direction == Direction::Input ? state_->default_input : state_->default_output;
    for (const BackendDevice& device : state_->list(direction)) {
        // A default whose device has been removed matches nothing, so the result is empty as if no
        // default were set.
        if (id && device.id == *id) {
            return device;
        }
    }
    return std::nullopt;
}

// The checks run in a fixed order: missing callback, prepared error, unlisted device, unusable
// format. A call without a callback therefore leaves the prepared error in place for the next one.
std::expected<std::unique_ptr<BackendStream>, StreamError> FakeBackend::open_stream(
    const BackendDevice& device, const StreamConfigChoice& config,
    std::unique_ptr<StreamDataCallback> data, StreamErrorCallback errors) {
    if (!data) {
        return std::unexpected(StreamError{StreamErrorKind::InvalidArgument, "no data callback"});
    }
    if (state_->next_open_error) {
        StreamError error = std::move(*state_->next_open_error);
        state_->next_open_error.reset();
        return std::unexpected(std::move(error));
    }
    const auto& list = state_->list(device.direction);
    if (!device.id || std::none_of(list.begin(), list.end(),
                                   [&](const BackendDevice& d) { return d.id == device.id; })) {
        return std::unexpected(StreamError{StreamErrorKind::DeviceNotAvailable, ""});
    }
    if (config.format == SampleFormat::Unsupported || config.sample_rate == 0 ||
        config.period_frames == 0 || config.channels == 0) {
        return std::unexpected(StreamError{StreamErrorKind::UnsupportedConfig, ""});
    }
    auto s = std::make_unique<FakeStreamState>();
    s->id = *device.id;
    s->direction = device.direction;
    s->config = config;
    s->data = std::move(data);
    s->errors = std::move(errors);
    const auto ppm = state_->clock_error_ppm.find(s->id);
    const double error = ppm == state_->clock_error_ppm.end() ? 0.0 : ppm->second;
    // A positive error means a fast device clock and so a shorter period: 480 frames at 48000 Hz
    // take 10,000,000 ns, and about 9,999,000 ns at +100 ppm.
    s->period_ns = 1e9 * config.period_frames / (config.sample_rate * (1.0 + error * 1e-6));
    if (const auto latency = state_->latency_frames.find(s->id);
        latency != state_->latency_frames.end()) {
        s->latency_frames = latency->second;
    }
    // Both buffers get their full size here, one period of samples, and run_callback reuses them
    // without resizing.
    const std::size_t samples = static_cast<std::size_t>(config.period_frames) * config.channels;
    s->buffer.resize(samples * sample_bytes(config.format));
    s->scratch.resize(samples);
    return std::make_unique<FakeStream>(state_, std::move(s));
}

// The ranges are wide on purpose of matching: for a rate from 8000 to 192000, choose_stream_config
// picks rate_hz itself, and 256 frames fit the buffer range of 16 to 4096.
BackendDevice fake_device(Direction direction, std::string id, std::string name,
                          std::uint32_t rate_hz, std::uint16_t channels) {
    return BackendDevice{
        .direction = direction,
        .id = std::move(id),
        .name = std::move(name),
        .default_config = DefaultConfig{rate_hz, channels, SampleFormat::F32},
        .ranges = std::vector<ConfigRange>{{.buffer = BufferRange{16, 4096},
                                            .min_rate_hz = 8000,
                                            .max_rate_hz = 192000,
                                            .channels = channels,
                                            .format = SampleFormat::F32}},
    };
}

}  // namespace qm::audio
