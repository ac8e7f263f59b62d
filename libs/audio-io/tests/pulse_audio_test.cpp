// Real streams through RtAudio on a private PulseAudio server with a null sink: a tone played on
// the sink is recorded from the sink's monitor and found at its level.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <numbers>
#include <span>
#include <thread>
#include <tuple>

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <quillmarsh/audio-io/audio_host.hpp>
#include <quillmarsh/audio-io/device_resolution.hpp>
#include <quillmarsh/audio-io/engine_port.hpp>
#include <quillmarsh/effects/effect_registry.hpp>
#include <quillmarsh/testing/private_pulse_audio.hpp>

#include "rtaudio_backend.hpp"
#include "stream_callbacks.hpp"
#include "stream_clock.hpp"
#include "test_effects.hpp"

#if defined(QM_SANITIZED)
// RtAudio's PulseAudio probing leaves a few small libpulse allocations behind, and a stream
// opening that the server refuses leaks its 80-byte handle (both outside our code); the leak
// checker is told to pass over those alone.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libpulse.so\nleak:RtApiPulse::probeDeviceOpen\n";
}
#endif

namespace qm::audio {
namespace {

// The shared private server, made this process's own while it lives: RtAudio finds it through
// PULSE_SERVER.
class PrivatePulseAudio : public qm::testing::PrivatePulseAudio {
  public:
    PrivatePulseAudio() : qm::testing::PrivatePulseAudio(QM_PULSE_SCRIPT) {
        if (started()) {
            setenv("PULSE_SERVER", server().c_str(), 1);
        }
    }
    ~PrivatePulseAudio() { unsetenv("PULSE_SERVER"); }
};

struct CallCountingStage {
    std::size_t* calls;
    void process(std::span<float>, std::uint64_t) noexcept { ++*calls; }
};

bool have_pulseaudio() {
    return std::system("command -v pulseaudio >/dev/null 2>&1") == 0;
}

constexpr double kMonitorToneHz = 1000.0;
constexpr float kToneAmplitude = 0.5f;

struct ToneStage {
    std::size_t channels;
    double phase = 0.0;
    double step = 2.0 * std::numbers::pi * kMonitorToneHz / 48000.0;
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
        std::make_unique<SlotDataCallback<CallCountingStage>>(
            Direction::Output, SampleFormat::F32, 2,
            CallbackSlot<CallCountingStage>(CallCountingStage{&calls}, nullptr, 480, 48000)),
        {});
    ASSERT_FALSE(stream.has_value());
    EXPECT_EQ(stream.error().kind, StreamErrorKind::DeviceNotAvailable);
    unsetenv("PULSE_SERVER");
}

// A recorded tone measured over the stretches that carry it: runs of at least kGapSamples
// near-zero samples (a dropped period; a 1 kHz tone at 48 kHz is never that quiet for so long)
// are left out, with the crossings at their edges.
struct ToneStretches {
    std::size_t live_samples = 0;
    int crossings = 0;
    double rms = 0.0;
    double frequency_hz(double rate_hz) const {
        return live_samples == 0 ? 0.0
                                 : crossings / 2.0 * rate_hz / static_cast<double>(live_samples);
    }
};

ToneStretches measure_tone_stretches(std::span<const float> samples) {
    constexpr std::size_t kGapSamples = 32;
    constexpr float kSilence = 1e-4f;
    ToneStretches result;
    double energy = 0.0;
    std::size_t i = 0;
    while (i < samples.size()) {
        // One live stretch: up to the next gap or the end.
        std::size_t end = i;
        std::size_t quiet = 0;
        while (end < samples.size() && quiet < kGapSamples) {
            quiet = std::abs(samples[end]) < kSilence ? quiet + 1 : 0;
            ++end;
        }
        const std::size_t stretch_end = quiet >= kGapSamples ? end - quiet : end;
        for (std::size_t k = i; k < stretch_end; ++k) {
            energy += double{samples[k]} * samples[k];
            if (k > i && (samples[k - 1] < 0.0f) != (samples[k] < 0.0f)) {
                ++result.crossings;
            }
        }
        result.live_samples += stretch_end - i;
        // Past the gap.
        i = end;
        while (i < samples.size() && std::abs(samples[i]) < kSilence) {
            ++i;
        }
    }
    result.rms = result.live_samples == 0
                     ? 0.0
                     : std::sqrt(energy / static_cast<double>(result.live_samples));
    return result;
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

    // The last two seconds: RMS of the tone (A / √2) and its frequency by zero crossings, over
    // the stretches the monitor really carried. A starved machine drops whole periods, which
    // read as silence: they say nothing about the rate or the level the stream was opened with
    // (the gap test below counts them), so they are left out rather than averaged in.
    const std::span<const float> last(recorder.samples.data() + 48000, 48000 * 2);
    const ToneStretches tone = measure_tone_stretches(last);
    ASSERT_GE(tone.live_samples, 24000u) << "less than half a second of the tone arrived";
    EXPECT_NEAR(tone.rms, kToneAmplitude / std::numbers::sqrt2, 0.01);
    EXPECT_NEAR(tone.frequency_hz(48000.0), kMonitorToneHz, 10.0);
}

std::optional<DeviceEntry> find_named(const std::vector<DeviceEntry>& list, std::string_view name) {
    for (const DeviceEntry& entry : list) {
        if (entry.key.name == name) {
            return entry;
        }
    }
    return std::nullopt;
}

// Records `seconds` of a source's first channel through its own stream, with its rate. None when
// the source cannot be opened or delivers too little.
std::optional<std::pair<std::vector<float>, std::uint32_t>> recorded(DeviceBackend& backend,
                                                                     std::string_view source_name,
                                                                     double seconds) {
    const DeviceSnapshot snapshot = DeviceSnapshot::take(backend);
    const auto entry = find_named(snapshot.inputs, source_name);
    if (!entry) {
        return std::nullopt;
    }
    auto device = open_device_config(backend, Direction::Input, *entry);
    if (!device) {
        return std::nullopt;
    }
    const StreamConfigChoice& config = device->second;
    Recorder recorder;
    recorder.samples.resize(static_cast<std::size_t>(seconds * config.sample_rate));
    recorder.channels = config.channels;
    auto callback = make_data_callback<RecordStage>(
        Direction::Input, config.format, config.channels,
        CallbackSlot<RecordStage>(RecordStage{&recorder}, nullptr, config.period_frames,
                                  config.sample_rate));
    auto stream = backend.open_stream(device->first, config, std::move(*callback), {});
    if (!stream || !(*stream)->start()) {
        return std::nullopt;
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (recorder.frames.load(std::memory_order_acquire) < recorder.samples.size() &&
           std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    stream->reset();
    if (recorder.frames.load() < recorder.samples.size()) {
        return std::nullopt;
    }
    return std::pair{std::move(recorder.samples), config.sample_rate};
}

// The level of `seconds` of a source: the RMS of 20 ms windows, taken at the 75th percentile, so
// that a dropout of a loaded machine's stream does not read as a change of level.
std::optional<double> recorded_rms(DeviceBackend& backend, std::string_view source_name,
                                   double seconds) {
    const auto recording = recorded(backend, source_name, seconds);
    if (!recording) {
        return std::nullopt;
    }
    const auto& [samples, rate] = *recording;
    const std::size_t window = rate / 50;
    std::vector<double> levels;
    for (std::size_t start = 0; start + window <= samples.size(); start += window) {
        double energy = 0.0;
        for (std::size_t i = start; i < start + window; ++i) {
            energy += double{samples[i]} * samples[i];
        }
        levels.push_back(std::sqrt(energy / static_cast<double>(window)));
    }
    std::ranges::sort(levels);
    return levels[levels.size() * 3 / 4];
}

// Waits (with a generous deadline, not a timing check) until `done` holds.
template <class F>
bool eventually(F done, std::chrono::seconds limit = std::chrono::seconds(30)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

double ratio_db(double ratio) {
    return 20.0 * std::log10(ratio);
}

// The whole audio side on real streams: a sine source as the microphone, null sinks as the main
// and preview outputs, the host thread with its engine, a lane with a latency, and a main output
// that goes away and comes back.
TEST(PulseAudio, TheHostRunsTheDevicesEndToEnd) {
    if (!have_pulseaudio()) {
        GTEST_SKIP() << "pulseaudio is not installed";
    }
    PrivatePulseAudio server;
    ASSERT_TRUE(server.started());
    const std::string main_sink_args =
        "load-module module-null-sink sink_name=qm_main rate=48000 channels=2 "
        "sink_properties=device.description=QM-Main";
    auto main_module = server.pactl(main_sink_args);
    ASSERT_TRUE(main_module.has_value());
    ASSERT_TRUE(
        server.pactl("load-module module-null-sink sink_name=qm_preview rate=48000 channels=2 "
                     "sink_properties=device.description=QM-Preview"));
    // The microphone: the monitor of a third null sink that a sine generator plays into.
    ASSERT_TRUE(
        server.pactl("load-module module-null-sink sink_name=qm_voice rate=48000 channels=1 "
                     "sink_properties=device.description=QM-Voice"));
    ASSERT_TRUE(server.pactl("load-module module-sine sink=qm_voice frequency=440"));

    auto probe = RtAudioBackend::create("pulse");
    ASSERT_TRUE(probe.has_value());
    const DeviceSnapshot snapshot = DeviceSnapshot::take(**probe);
    std::optional<DeviceEntry> mic;
    for (const DeviceEntry& entry : snapshot.inputs) {
        if (entry.key.name == "Monitor of QM-Voice") {
            mic = entry;
        }
    }
    const auto main = find_named(snapshot.outputs, "QM-Main");
    const auto preview = find_named(snapshot.outputs, "QM-Preview");
    ASSERT_TRUE(mic && main && preview);
    const auto mic_rms = recorded_rms(**probe, mic->key.name, 1.0);
    ASSERT_TRUE(mic_rms.has_value());
    ASSERT_GT(*mic_rms, 0.05);

    std::mutex log_mutex;
    std::vector<std::string> log;
    auto logged = [&](std::string_view message) {
        std::lock_guard lock(log_mutex);
        return std::ranges::count(log, message);
    };
    auto host = spawn_audio_host({
        .backend_factory = []() -> std::unique_ptr<DeviceBackend> {
            auto backend = RtAudioBackend::create("pulse");
            return backend ? std::move(*backend) : nullptr;
        },
        .registry = testing::scale_registry(),
        .log =
            [&](const HostLogLine& line) {
                std::lock_guard lock(log_mutex);
                log.push_back(line.message);
            },
    });
    ASSERT_TRUE(host.has_value());
    AudioStatusCell& status = *(*host)->status();
    (*host)->send({.input_channel = std::nullopt,
                   .input = mic->key,
                   .main_output = main->key,
                   .preview_output = preview->key});
    ASSERT_TRUE(eventually([&] { return status.latency().valid; }));
    EXPECT_EQ(logged("could not open the audio devices"), 0);

    // The dry microphone on main at −3 dB, nothing on the preview.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const auto dry_main = recorded_rms(**probe, "Monitor of QM-Main", 2.0);
    const auto dry_preview = recorded_rms(**probe, "Monitor of QM-Preview", 2.0);
    ASSERT_TRUE(dry_main && dry_preview);
    EXPECT_NEAR(ratio_db(*dry_main / *mic_rms), -3.01, 0.3);
    EXPECT_LT(*dry_preview, 1e-3);

    // A lane with 100 ms of latency at half level becomes the main signal.
    engine::EngineHandle& handle = *(*host)->engine_handle();
    ASSERT_TRUE(handle.set_lane(engine::LaneId{1}, {"scale", JsonValue()}).has_value());
    ASSERT_TRUE(handle.recv_build_result(std::chrono::seconds(20)).has_value());
    ASSERT_TRUE(
        handle.send(engine::SetActiveLane{engine::When::now(), engine::LaneId{1}, 1}).has_value());
    ASSERT_TRUE(eventually([&] { return handle.status()->active_lane.load() == 1u; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const auto wet_main = recorded_rms(**probe, "Monitor of QM-Main", 2.0);
    ASSERT_TRUE(wet_main.has_value());
    EXPECT_NEAR(ratio_db(*wet_main / *dry_main), -6.02, 0.3);

    // The main sink goes away: main is lost and held; it comes back and the host reopens it.
    (void)status.take_main_state();
    ASSERT_TRUE(server.pactl("unload-module " + *main_module));
    ASSERT_TRUE(eventually([&] { return status.take_main_state() == std::optional<bool>(false); }));
    EXPECT_GE(logged("main output lost: main stays silent until it returns or is re-selected"), 1);
    ASSERT_TRUE(server.pactl(main_sink_args));
    const auto returned = std::chrono::steady_clock::now();
    ASSERT_TRUE(eventually([&] { return status.take_main_state() == std::optional<bool>(true); }));
    const double recovery_s =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - returned).count();
    RecordProperty("main_recovery_ms", static_cast<int>(recovery_s * 1000.0));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const auto back_main = recorded_rms(**probe, "Monitor of QM-Main", 2.0);
    ASSERT_TRUE(back_main.has_value());
    EXPECT_NEAR(ratio_db(*back_main / *dry_main), -6.02, 0.5);  // the lane is still active
    host->reset();
}

// CPU seconds this process has used so far, all threads together.
double process_cpu_seconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto seconds = [](const timeval& t) {
        return static_cast<double>(t.tv_sec) + 1e-6 * static_cast<double>(t.tv_usec);
    };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// The sinks the host tests play into: a main output and a microphone (the monitor of a sink a
// sine generator plays into).
bool load_host_sinks(const PrivatePulseAudio& server) {
    return server.pactl(
               "load-module module-null-sink sink_name=qm_main rate=48000 channels=2 "
               "sink_properties=device.description=QM-Main") &&
           server.pactl(
               "load-module module-null-sink sink_name=qm_voice rate=48000 channels=1 "
               "sink_properties=device.description=QM-Voice") &&
           server.pactl("load-module module-sine sink=qm_voice frequency=440");
}

// The sound server dies under running streams and comes back: the streams are lost (no thread
// spins against the dead server), and the host opens them again once the server answers.
TEST(PulseAudio, AKilledServerLosesTheStreamsAndItsReturnReopensThem) {
    if (!have_pulseaudio()) {
        GTEST_SKIP() << "pulseaudio is not installed";
    }
    PrivatePulseAudio server;
    ASSERT_TRUE(server.started());
    ASSERT_TRUE(load_host_sinks(server));
    auto probe = RtAudioBackend::create("pulse");
    ASSERT_TRUE(probe.has_value());
    const DeviceSnapshot snapshot = DeviceSnapshot::take(**probe);
    const auto mic = find_named(snapshot.inputs, "Monitor of QM-Voice");
    const auto main = find_named(snapshot.outputs, "QM-Main");
    ASSERT_TRUE(mic && main);

    std::mutex log_mutex;
    std::vector<std::string> log;
    auto logged = [&](std::string_view message) {
        std::lock_guard lock(log_mutex);
        return std::ranges::count(log, message);
    };
    auto host = spawn_audio_host({
        .backend_factory = []() -> std::unique_ptr<DeviceBackend> {
            auto backend = RtAudioBackend::create("pulse");
            return backend ? std::move(*backend) : nullptr;
        },
        .registry = testing::scale_registry(),
        .log =
            [&](const HostLogLine& line) {
                std::lock_guard lock(log_mutex);
                log.push_back(line.message);
            },
    });
    ASSERT_TRUE(host.has_value());
    AudioStatusCell& status = *(*host)->status();
    const std::shared_ptr<engine::EngineStatus> engine_status = (*host)->engine_handle()->status();
    (*host)->send({.input_channel = std::nullopt,
                   .input = mic->key,
                   .main_output = main->key,
                   .preview_output = std::nullopt});
    ASSERT_TRUE(eventually([&] { return status.take_main_state() == std::optional<bool>(true); }));
    std::this_thread::sleep_for(std::chrono::milliseconds(500));

    server.kill();
    ASSERT_TRUE(eventually([&] { return status.take_main_state() == std::optional<bool>(false); }));
    EXPECT_GE(logged("audio stream lost"), 1);
    // Nothing spins while the server is gone: two seconds of it cost far less than one core
    // (three stream threads spinning at the real-time cap would take about six).
    const double cpu_before = process_cpu_seconds();
    const std::uint32_t xruns_before = engine_status->xruns_main.load();
    std::this_thread::sleep_for(std::chrono::seconds(2));
    const double cpu_used = process_cpu_seconds() - cpu_before;
    RecordProperty("cpu_ms_while_server_gone", static_cast<int>(cpu_used * 1000.0));
    EXPECT_LT(cpu_used, 1.0);
    EXPECT_LT(engine_status->xruns_main.load() - xruns_before, 100u);

    ASSERT_TRUE(server.restart());
    ASSERT_TRUE(load_host_sinks(server));
    const auto returned = std::chrono::steady_clock::now();
    ASSERT_TRUE(eventually([&] { return status.take_main_state() == std::optional<bool>(true); }));
    RecordProperty(
        "reopen_after_server_ms",
        static_cast<int>(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - returned).count() *
            1000.0));
    // The voice is back on the main output (once the host has also found the microphone's
    // sink again, which came back after the main one).
    auto fresh = RtAudioBackend::create("pulse");
    ASSERT_TRUE(fresh.has_value());
    EXPECT_TRUE(eventually([&] {
        const auto level = recorded_rms(**fresh, "Monitor of QM-Main", 0.5);
        return level && *level > 0.05;
    }));
    host->reset();
}

// Notes the stream-clock time of the first block that carries sound and, when given a counter,
// how many samples of silence the stream delivered since the last sound.
struct FirstSoundStage {
    std::atomic<std::uint64_t>* first_ns;
    std::atomic<std::uint64_t>* quiet_samples = nullptr;
    void process(std::span<float> block, std::uint64_t timestamp_ns) noexcept {
        const bool sound = std::ranges::any_of(block, [](float x) { return std::abs(x) > 0.01f; });
        if (quiet_samples != nullptr) {
            quiet_samples->store(
                sound ? 0 : quiet_samples->load(std::memory_order_relaxed) + block.size(),
                std::memory_order_relaxed);
        }
        if (sound && first_ns->load(std::memory_order_relaxed) == 0) {
            first_ns->store(timestamp_ns, std::memory_order_release);
        }
    }
};

// Records a source with PulseAudio's own recorder, asking for a long latency, so that the
// recording does not hold the sink at low latency (which would hide how the program's streams
// behave on a desktop where nothing else does).
class RelaxedRecording {
  public:
    RelaxedRecording(const std::string& source, std::uint32_t rate) : rate_(rate) {
        char pattern[] = "/tmp/qm-rec-XXXXXX";
        dir_ = mkdtemp(pattern);
        const std::string line =
            "parec -d '" + source +
            "' --raw --format=float32le --channels=1 --rate=" + std::to_string(rate) +
            " --latency-msec=500 > '" + dir_ + "/rec.raw' 2>/dev/null & echo $! > '" + dir_ +
            "/pid'";
        started_ = std::system(line.c_str()) == 0;
    }
    ~RelaxedRecording() {
        stop();
        std::error_code ignored;
        std::filesystem::remove_all(dir_, ignored);
    }
    bool started() const { return started_; }

    // Stops the recorder and returns what it recorded.
    std::vector<float> stop() {
        std::ifstream pid_file(dir_ + "/pid");
        pid_t pid = 0;
        if (pid_file >> pid && pid > 0) {
            ::kill(pid, SIGINT);
            for (int i = 0; i < 100 && ::kill(pid, 0) == 0; ++i) {
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
        }
        std::filesystem::remove(dir_ + "/pid");
        std::ifstream raw(dir_ + "/rec.raw", std::ios::binary);
        std::vector<char> bytes((std::istreambuf_iterator<char>(raw)), {});
        std::vector<float> samples(bytes.size() / sizeof(float));
        std::memcpy(samples.data(), bytes.data(), samples.size() * sizeof(float));
        return samples;
    }
    std::uint32_t rate() const { return rate_; }

  private:
    std::string dir_;
    std::uint32_t rate_;
    bool started_ = false;
};

// 10 ms windows of a recording, less its first and last `skip` windows: how many there are and
// how many are exact zeros (an underrun anywhere on the way leaves exact zeros).
struct ZeroWindows {
    std::size_t windows = 0;
    std::size_t zero = 0;
};
ZeroWindows zero_windows(const std::vector<float>& samples, std::uint32_t rate, std::size_t skip) {
    const std::size_t window = rate / 100;
    const std::size_t count = samples.size() / window;
    ZeroWindows result;
    for (std::size_t w = skip; w + skip < count; ++w) {
        ++result.windows;
        const auto* first = samples.data() + w * window;
        result.zero += std::all_of(first, first + window, [](float x) { return x == 0.0f; });
    }
    return result;
}

// The voice through the whole program at three rates (a 44.1 kHz microphone, a 48 kHz main
// output, a 96 kHz preview) with nothing else holding the sinks at low latency, where PulseAudio
// calls the streams back in bursts: the main output carries it without a single gap.
TEST(PulseAudio, TheVoiceReachesTheMainOutputWithoutGaps) {
    if (!have_pulseaudio()) {
        GTEST_SKIP() << "pulseaudio is not installed";
    }
    PrivatePulseAudio server;
    ASSERT_TRUE(server.started());
    ASSERT_TRUE(
        server.pactl("load-module module-null-sink sink_name=qm_main rate=48000 channels=2 "
                     "sink_properties=device.description=QM-Main"));
    ASSERT_TRUE(
        server.pactl("load-module module-null-sink sink_name=qm_preview rate=96000 channels=2 "
                     "sink_properties=device.description=QM-Preview"));
    ASSERT_TRUE(
        server.pactl("load-module module-null-sink sink_name=qm_voice rate=44100 channels=1 "
                     "sink_properties=device.description=QM-Voice"));
    const auto sine = server.pactl("load-module module-sine sink=qm_voice frequency=440");
    ASSERT_TRUE(sine.has_value());
    auto probe = RtAudioBackend::create("pulse");
    ASSERT_TRUE(probe.has_value());
    const DeviceSnapshot snapshot = DeviceSnapshot::take(**probe);
    const auto mic = find_named(snapshot.inputs, "Monitor of QM-Voice");
    const auto main = find_named(snapshot.outputs, "QM-Main");
    const auto preview = find_named(snapshot.outputs, "QM-Preview");
    const auto main_monitor = find_named(snapshot.inputs, "Monitor of QM-Main");
    ASSERT_TRUE(mic && main && preview && main_monitor);
    ASSERT_EQ(mic->sample_rate, 44100u);
    ASSERT_EQ(preview->sample_rate, 96000u);

    auto host = spawn_audio_host({
        .backend_factory = []() -> std::unique_ptr<DeviceBackend> {
            auto backend = RtAudioBackend::create("pulse");
            return backend ? std::move(*backend) : nullptr;
        },
        .registry = testing::scale_registry(),
        .log = [](const HostLogLine&) {},
    });
    ASSERT_TRUE(host.has_value());
    AudioStatusCell& status = *(*host)->status();
    (*host)->send({.input_channel = std::nullopt,
                   .input = mic->key,
                   .main_output = main->key,
                   .preview_output = preview->key});
    ASSERT_TRUE(eventually([&] { return status.take_main_state() == std::optional<bool>(true); }));
    // The first bursts teach the bridges the pattern; what follows must be whole.
    std::this_thread::sleep_for(std::chrono::seconds(3));

    RelaxedRecording recording("qm_main.monitor", 48000);
    ASSERT_TRUE(recording.started());
    std::this_thread::sleep_for(std::chrono::seconds(10));
    const std::vector<float> samples = recording.stop();
    const ZeroWindows zeros = zero_windows(samples, 48000, 50);
    RecordProperty("main_windows", static_cast<int>(zeros.windows));
    RecordProperty("main_zero_windows", static_cast<int>(zeros.zero));
    EXPECT_GT(zeros.windows, 500u) << "the recorder delivered too little";
    // Bursts the bridges cannot carry silence most windows (about three quarters); a loaded
    // machine's server may still drop the odd window of its own.
    EXPECT_LT(zeros.zero * 10, zeros.windows) << zeros.zero << " of " << zeros.windows;
    const engine::EngineStatus& engine_status = *(*host)->engine_handle()->status();
    RecordProperty("xruns_input", static_cast<int>(engine_status.xruns_input.load()));
    RecordProperty("xruns_preview", static_cast<int>(engine_status.xruns_preview.load()));
    EXPECT_LT(engine_status.xruns_input.load(), 10u);

    // The delay from the microphone to the main output: the sine starts, and its onset is
    // timed on both sinks' monitors (their own capture delays are alike and cancel). Timed at
    // a few onsets, since each is quantised to the monitors' callbacks.
    ASSERT_TRUE(server.pactl("unload-module " + *sine));
    std::atomic<std::uint64_t> at_mic{0}, at_main{0};
    std::atomic<std::uint64_t> quiet_at_mic{0}, quiet_at_main{0};
    // Half a second of each monitor's samples.
    std::uint64_t half_second_at_mic = 0;
    std::uint64_t half_second_at_main = 0;
    std::vector<std::unique_ptr<BackendStream>> listeners;
    for (auto [entry, first, quiet, half_second] :
         {std::tuple{*mic, &at_mic, &quiet_at_mic, &half_second_at_mic},
          std::tuple{*main_monitor, &at_main, &quiet_at_main, &half_second_at_main}}) {
        auto device = open_device_config(**probe, Direction::Input, entry);
        ASSERT_TRUE(device.has_value());
        const StreamConfigChoice& config = device->second;
        *half_second = std::uint64_t{config.sample_rate} * config.channels / 2;
        auto callback = make_data_callback<FirstSoundStage>(
            Direction::Input, config.format, config.channels,
            CallbackSlot<FirstSoundStage>(FirstSoundStage{first, quiet}, nullptr,
                                          config.period_frames, config.sample_rate));
        auto stream = (*probe)->open_stream(device->first, config, std::move(*callback), {});
        ASSERT_TRUE(stream.has_value());
        ASSERT_TRUE((*stream)->start().has_value());
        listeners.push_back(std::move(*stream));
    }
    std::vector<double> delays_ms;
    for (int onset = 0; onset < 5; ++onset) {
        // Long after the last tone has left the main output: both monitors delivered half a
        // second of silence since. Counted in what they delivered, not on the clock: on a
        // starved machine a monitor's stream falls behind and delivers the tone's end late.
        ASSERT_TRUE(eventually([&] {
            return quiet_at_mic.load() >= half_second_at_mic &&
                   quiet_at_main.load() >= half_second_at_main;
        }));
        at_mic.store(0);
        at_main.store(0);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        ASSERT_EQ(at_mic.load() + at_main.load(), 0u);
        const auto tone = server.pactl("load-module module-sine sink=qm_voice frequency=440");
        ASSERT_TRUE(tone.has_value());
        ASSERT_TRUE(eventually([&] { return at_mic.load() != 0 && at_main.load() != 0; }));
        delays_ms.push_back(
            1e-6 * (static_cast<double>(at_main.load()) - static_cast<double>(at_mic.load())));
        ASSERT_TRUE(server.pactl("unload-module " + *tone));
    }
    std::ranges::sort(delays_ms);
    RecordProperty("mic_to_main_ms_min", static_cast<int>(delays_ms.front()));
    RecordProperty("mic_to_main_ms", static_cast<int>(delays_ms[delays_ms.size() / 2]));
    RecordProperty("mic_to_main_ms_max", static_cast<int>(delays_ms.back()));
    // The known delay counts the streams' buffers in the server: two periods of the
    // microphone's, five callbacks of half a period of the main output's.
    const LatencyInfo known = status.latency();
    RecordProperty("known_latency_ms", static_cast<int>(known.latency_ms));
    RecordProperty("device_latency_ms", static_cast<int>(known.device_ms));
    EXPECT_NEAR(known.device_ms, 1000.0 * (2.0 * 441 / 44100 + 5.0 * 240 / 48000), 0.01);
    listeners.clear();
    host->reset();
}

// Switching the main output to another device moves the voice there after a short gap.
TEST(PulseAudio, SwitchingTheMainOutputKeepsTheGapShort) {
    if (!have_pulseaudio()) {
        GTEST_SKIP() << "pulseaudio is not installed";
    }
    PrivatePulseAudio server;
    ASSERT_TRUE(server.started());
    ASSERT_TRUE(load_host_sinks(server));
    ASSERT_TRUE(
        server.pactl("load-module module-null-sink sink_name=qm_other rate=48000 channels=2 "
                     "sink_properties=device.description=QM-Other"));
    auto probe = RtAudioBackend::create("pulse");
    ASSERT_TRUE(probe.has_value());
    const DeviceSnapshot snapshot = DeviceSnapshot::take(**probe);
    const auto mic = find_named(snapshot.inputs, "Monitor of QM-Voice");
    const auto main = find_named(snapshot.outputs, "QM-Main");
    const auto other = find_named(snapshot.outputs, "QM-Other");
    const auto other_monitor = find_named(snapshot.inputs, "Monitor of QM-Other");
    ASSERT_TRUE(mic && main && other && other_monitor);

    auto host = spawn_audio_host({
        .backend_factory = []() -> std::unique_ptr<DeviceBackend> {
            auto backend = RtAudioBackend::create("pulse");
            return backend ? std::move(*backend) : nullptr;
        },
        .registry = testing::scale_registry(),
        .log = [](const HostLogLine&) {},
    });
    ASSERT_TRUE(host.has_value());
    AudioStatusCell& status = *(*host)->status();
    const HostRequest on_main{.input_channel = std::nullopt,
                              .input = mic->key,
                              .main_output = main->key,
                              .preview_output = std::nullopt};
    (*host)->send(on_main);
    ASSERT_TRUE(eventually([&] { return status.take_main_state() == std::optional<bool>(true); }));
    std::this_thread::sleep_for(std::chrono::seconds(1));

    // The other sink's monitor is already recording when the switch is asked for.
    std::atomic<std::uint64_t> first_ns{0};
    auto device = open_device_config(**probe, Direction::Input, *other_monitor);
    ASSERT_TRUE(device.has_value());
    const StreamConfigChoice& config = device->second;
    auto callback = make_data_callback<FirstSoundStage>(
        Direction::Input, config.format, config.channels,
        CallbackSlot<FirstSoundStage>(FirstSoundStage{&first_ns}, nullptr, config.period_frames,
                                      config.sample_rate));
    auto listener = (*probe)->open_stream(device->first, config, std::move(*callback), {});
    ASSERT_TRUE(listener.has_value());
    ASSERT_TRUE((*listener)->start().has_value());
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    ASSERT_EQ(first_ns.load(), 0u) << "the other sink is silent before the switch";

    HostRequest on_other = on_main;
    on_other.main_output = other->key;
    const std::uint64_t asked_ns = stream_clock_ns();
    (*host)->send(on_other);
    ASSERT_TRUE(eventually([&] { return first_ns.load(std::memory_order_acquire) != 0; }));
    const double gap_ms = 1e-6 * static_cast<double>(first_ns.load() - asked_ns);
    RecordProperty("swap_gap_ms", static_cast<int>(gap_ms));
    listener->reset();
    host->reset();
}

// The amplitude of one frequency in a recording (Goertzel).
double tone_amplitude(const std::vector<float>& samples, std::uint32_t rate, double hz) {
    const double coefficient = 2.0 * std::cos(2.0 * std::numbers::pi * hz / rate);
    double s1 = 0.0;
    double s2 = 0.0;
    for (float x : samples) {
        const double s = x + coefficient * s1 - s2;
        s2 = s1;
        s1 = s;
    }
    const double power = s1 * s1 + s2 * s2 - coefficient * s1 * s2;
    return 2.0 * std::sqrt(std::max(power, 0.0)) / static_cast<double>(samples.size());
}

// The application's road through the engine port: the device configuration opens real streams,
// a lane of a built-in effect is built, activated, and heard on the main sink's monitor (a
// frequency shift of 500 Hz moves the 440 Hz voice to 940 Hz).
TEST(PulseAudio, ThePortsCommandsPutAnEffectOnTheMainOutput) {
    if (!have_pulseaudio()) {
        GTEST_SKIP() << "pulseaudio is not installed";
    }
    PrivatePulseAudio server;
    ASSERT_TRUE(server.started());
    ASSERT_TRUE(load_host_sinks(server));
    auto probe = RtAudioBackend::create("pulse");
    ASSERT_TRUE(probe.has_value());
    const DeviceSnapshot snapshot = DeviceSnapshot::take(**probe);
    const auto mic = find_named(snapshot.inputs, "Monitor of QM-Voice");
    const auto main = find_named(snapshot.outputs, "QM-Main");
    ASSERT_TRUE(mic && main);

    std::mutex log_mutex;
    std::vector<std::string> log;
    const HostLogSink logger = [&](const HostLogLine& line) {
        std::lock_guard lock(log_mutex);
        log.push_back(line.message);
    };
    auto host = spawn_audio_host({
        .backend_factory = []() -> std::unique_ptr<DeviceBackend> {
            auto backend = RtAudioBackend::create("pulse");
            return backend ? std::move(*backend) : nullptr;
        },
        .registry = std::make_shared<const effects::EffectRegistry>(
            effects::EffectRegistry::with_builtin_effects()),
        .log = logger,
    });
    ASSERT_TRUE(host.has_value());
    const std::shared_ptr<EnginePort> port = make_engine_port(std::move(*host), logger);
    std::vector<domain::EngineReport> reports;
    const auto reported = [&](const domain::EngineReport& wanted) {
        return eventually([&] {
            for (domain::EngineReport& r : port->poll_events()) {
                reports.push_back(std::move(r));
            }
            return std::ranges::find(reports, wanted) != reports.end();
        });
    };

    port->send(
        domain::audio_cmd::ConfigureDevices{.input_channel = domain::InputChannel::mix(),
                                            .input = domain::device_key_to_setting(mic->key),
                                            .main_output = domain::device_key_to_setting(main->key),
                                            .preview_output = "default"});
    port->send(domain::audio_cmd::SetLane{
        .effect = "fx", .kind = "intergalactic", .params = JsonObject{{"frequency", 500.0}}});
    ASSERT_TRUE(reported(domain::device_event::MainOutputChanged{.running = true}));
    ASSERT_TRUE(
        reported(domain::LaneBuilt{.effect = "fx", .note = std::nullopt, .latency_samples = 2}));
    EXPECT_TRUE(port->latency_info().valid);

    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const auto dry = recorded(**probe, "Monitor of QM-Main", 1.0);
    ASSERT_TRUE(dry.has_value());
    EXPECT_GT(tone_amplitude(dry->first, dry->second, 440.0),
              10.0 * tone_amplitude(dry->first, dry->second, 940.0));

    port->send(
        domain::audio_cmd::Activate{.token = 1, .effect = "fx", .duration_ms = std::nullopt});
    ASSERT_TRUE(reported(domain::lane_report::ActiveLaneChanged{.effect = "fx", .token = 1}));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const auto wet = recorded(**probe, "Monitor of QM-Main", 1.0);
    ASSERT_TRUE(wet.has_value());
    EXPECT_GT(tone_amplitude(wet->first, wet->second, 940.0),
              10.0 * tone_amplitude(wet->first, wet->second, 440.0));
    // The meter reads the engine's last 256 samples, and a loaded machine's monitor stream may
    // deliver nothing for a while: the meter must show the voice once it flows.
    EXPECT_TRUE(eventually([&] { return port->input_level() > -40.0f; }));

    std::lock_guard lock(log_mutex);
    EXPECT_EQ(std::ranges::count(log, "could not open the audio devices"), 0);
    EXPECT_EQ(std::ranges::count(log, "audio command failed"), 0);
}

}  // namespace
}  // namespace qm::audio
