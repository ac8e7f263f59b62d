// Real streams through RtAudio on a private PulseAudio server with a null sink: a tone played on
// the sink is recorded from the sink's monitor and found at its level.
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <numbers>
#include <thread>

#include <gtest/gtest.h>

#include <quillmarsh/audio-io/device_resolution.hpp>
#include <quillmarsh/audio-io/rtaudio_backend.hpp>
#include <quillmarsh/audio-io/stream_callbacks.hpp>

#if defined(QM_SANITIZED)
// RtAudio's PulseAudio probing leaves a few small libpulse allocations behind (outside our
// code); the leak checker is told to pass over libpulse alone.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libpulse.so\n";
}
#endif

namespace qm::audio {
namespace {

class PrivatePulseAudio {
  public:
    PrivatePulseAudio() {
        char pattern[] = "/tmp/qm-pulse-XXXXXX";
        dir_ = mkdtemp(pattern);
        started_ = run("start");
        if (started_) {
            setenv("PULSE_SERVER", ("unix:" + dir_ + "/native").c_str(), 1);
        }
    }
    ~PrivatePulseAudio() {
        run("stop");
        unsetenv("PULSE_SERVER");
        std::error_code ignored;
        std::filesystem::remove_all(dir_, ignored);
    }
    bool started() const { return started_; }

  private:
    bool run(const char* command) {
        const std::string line =
            std::string(QM_PULSE_SCRIPT) + " " + command + " '" + dir_ + "' >&2";
        return std::system(line.c_str()) == 0;
    }
    std::string dir_;
    bool started_ = false;
};

struct CountingStage {
    std::size_t* calls;
    void process(std::span<float>, std::uint64_t) noexcept { ++*calls; }
};

bool have_pulseaudio() {
    return std::system("command -v pulseaudio >/dev/null 2>&1") == 0;
}

constexpr double kToneHz = 1000.0;
constexpr float kToneAmplitude = 0.5f;

struct ToneStage {
    std::size_t channels;
    double phase = 0.0;
    double step = 2.0 * std::numbers::pi * kToneHz / 48000.0;
    void process(std::span<float> block, std::uint64_t) noexcept {
        for (std::size_t i = 0; i + channels <= block.size(); i += channels) {
            const auto s = static_cast<float>(kToneAmplitude * std::sin(phase));
            phase = std::fmod(phase + step, 2.0 * std::numbers::pi);
            std::fill_n(block.begin() + static_cast<std::ptrdiff_t>(i), channels, s);
        }
    }
};

// Keeps the first channel of everything it hears, up to its capacity.
struct Recorder {
    std::vector<float> samples;
    std::atomic<std::size_t> frames{0};
    std::size_t channels = 1;
};
struct RecordStage {
    Recorder* recorder;
    void process(std::span<float> block, std::uint64_t) noexcept {
        Recorder& r = *recorder;
        std::size_t n = r.frames.load(std::memory_order_relaxed);
        for (std::size_t i = 0; i + r.channels <= block.size() && n < r.samples.size();
             i += r.channels) {
            r.samples[n++] = block[i];
        }
        r.frames.store(n, std::memory_order_release);
    }
};

// First in this file: RtAudio keeps the last device list it read from a server that has since
// gone, so in one process this must run before any server was seen.
TEST(PulseAudio, WithoutAServerNothingIsListedAndNothingOpens) {
    setenv("PULSE_SERVER", "unix:/nonexistent/quillmarsh/native", 1);
    auto backend = RtAudioBackend::create("pulse");
    ASSERT_TRUE(backend.has_value()) << backend.error().message;
    const DeviceSnapshot snapshot = DeviceSnapshot::take(**backend);
    EXPECT_TRUE(snapshot.inputs.empty());
    EXPECT_TRUE(snapshot.outputs.empty());
    EXPECT_EQ(resolve_devices({}, snapshot, false), ResolvedDevices{NoOutput{}});
    const BackendDevice ghost{.direction = Direction::Output, .id = "Ghost", .name = "Ghost"};
    std::size_t calls = 0;
    auto stream = (*backend)->open_stream(
        ghost, {BufferChoice::DeviceDefault, 48000, 480, 2, SampleFormat::F32},
        std::make_unique<SlotDataCallback<CountingStage>>(
            Direction::Output, SampleFormat::F32, 2,
            CallbackSlot<CountingStage>(CountingStage{&calls}, nullptr, 480, 48000)),
        {});
    ASSERT_FALSE(stream.has_value());
    EXPECT_EQ(stream.error().kind, StreamErrorKind::DeviceNotAvailable);
    unsetenv("PULSE_SERVER");
}

TEST(PulseAudio, ToneOnTheNullSinkReachesItsMonitor) {
    if (!have_pulseaudio()) {
        GTEST_SKIP() << "pulseaudio is not installed";
    }
    PrivatePulseAudio server;
    ASSERT_TRUE(server.started());

    auto backend = RtAudioBackend::create("pulse");
    ASSERT_TRUE(backend.has_value()) << backend.error().message;
    EXPECT_EQ((*backend)->host_name(), "Pulse");
    const DeviceSnapshot snapshot = DeviceSnapshot::take(**backend);
    const auto named = [](const std::vector<DeviceEntry>& list, std::string_view part) {
        return std::find_if(list.begin(), list.end(), [&](const DeviceEntry& e) {
            return e.key.name.find(part) != std::string::npos;
        });
    };
    const auto sink = named(snapshot.outputs, "QuillMarsh-Test");
    const auto monitor = named(snapshot.inputs, "Monitor of QuillMarsh-Test");
    ASSERT_NE(sink, snapshot.outputs.end());
    ASSERT_NE(monitor, snapshot.inputs.end());
    EXPECT_EQ(sink->sample_rate, 48000u);
    EXPECT_EQ(sink->channels, 2u);
    EXPECT_EQ(sink->period_frames, 480u) << "no buffer sizes known: ceil(rate / 100)";
    EXPECT_EQ(snapshot.default_output, sink->key);

    auto out_device = open_device_config(**backend, Direction::Output, *sink);
    auto in_device = open_device_config(**backend, Direction::Input, *monitor);
    ASSERT_TRUE(out_device.has_value()) << out_device.error().message;
    ASSERT_TRUE(in_device.has_value()) << in_device.error().message;

    Recorder recorder;
    recorder.samples.resize(48000 * 3);
    recorder.channels = in_device->second.channels;
    std::atomic<int> failures{0};
    const auto on_error = fault_reporter([&](StreamFault f) {
        if (f == StreamFault::Failed) {
            failures.fetch_add(1);
        }
    });

    const StreamConfigChoice& in_config = in_device->second;
    auto recorder_callback = make_data_callback<RecordStage>(
        Direction::Input, in_config.format, in_config.channels,
        CallbackSlot<RecordStage>(RecordStage{&recorder}, std::make_unique<RealtimePromotion>(),
                                  in_config.period_frames, in_config.sample_rate));
    const StreamConfigChoice& out_config = out_device->second;
    auto tone_callback = make_data_callback<ToneStage>(
        Direction::Output, out_config.format, out_config.channels,
        CallbackSlot<ToneStage>(ToneStage{out_config.channels},
                                std::make_unique<RealtimePromotion>(), out_config.period_frames,
                                out_config.sample_rate));
    auto input = (*backend)->open_stream(in_device->first, in_config, std::move(*recorder_callback),
                                         on_error);
    auto output =
        (*backend)->open_stream(out_device->first, out_config, std::move(*tone_callback), on_error);
    ASSERT_TRUE(input.has_value()) << input.error().message;
    ASSERT_TRUE(output.has_value()) << output.error().message;
    ASSERT_TRUE((*output)->start().has_value());
    ASSERT_TRUE((*input)->start().has_value());

    // Wait (with a generous deadline, not a timing check) until the recording is full.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (recorder.frames.load(std::memory_order_acquire) < recorder.samples.size() &&
           std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    input->reset();
    output->reset();
    ASSERT_EQ(recorder.frames.load(), recorder.samples.size())
        << "the monitor delivered too little";
    EXPECT_EQ(failures.load(), 0);

    // The last second: RMS of the tone (A / √2) and its frequency by zero crossings.
    const std::span<const float> last(recorder.samples.data() + 48000 * 2, 48000);
    double energy = 0.0;
    int crossings = 0;
    for (std::size_t i = 0; i < last.size(); ++i) {
        energy += double{last[i]} * last[i];
        if (i > 0 && (last[i - 1] < 0.0f) != (last[i] < 0.0f)) {
            ++crossings;
        }
    }
    const double rms = std::sqrt(energy / static_cast<double>(last.size()));
    EXPECT_NEAR(rms, kToneAmplitude / std::numbers::sqrt2, 0.01);
    EXPECT_NEAR(crossings / 2.0, kToneHz, 10.0);
}

}  // namespace
}  // namespace qm::audio
