// The real program as a child process: private home and XDG folders, no session bus, its own
// X server (Xvfb) when there is one, else Qt's offscreen platform, and a private PulseAudio
// server with a null sink when PulseAudio is installed. The settings page's device choice is
// driven in-process first, on the same PulseAudio server and settings file.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <numbers>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <quillmarsh/audio-io/audio_host.hpp>
#include <quillmarsh/audio-io/engine_port.hpp>
#include <quillmarsh/effects/effect_registry.hpp>
#include <quillmarsh/platform/settings_store.hpp>
#include <quillmarsh/shell/app.hpp>
#include <quillmarsh/testing/child_process.hpp>
#include <quillmarsh/testing/private_pulse_audio.hpp>
#include <quillmarsh/testing/private_x_server.hpp>
#include <quillmarsh/testing/system_library_leaks.hpp>
#include <quillmarsh/testing/temp_dir.hpp>
#include <quillmarsh/ui-testing/simulator.hpp>

#include "stand_in_ports.hpp"

#if defined(QM_SANITIZED)
// The settings page's device test runs the real audio side in this process: RtAudio's PulseAudio
// probing leaves a few small libpulse allocations behind (outside our code), which the leak
// checker is told to pass over. The program itself gets the same through LSAN_OPTIONS below.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libpulse.so\nleak:RtApiPulse::probeDeviceOpen\n";
}
#endif

namespace qm::shell {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

using qm::testing::Environment;

bool have(const char* program) {
    return std::system((std::string("command -v ") + program + " >/dev/null 2>&1").c_str()) == 0;
}

std::string read_file(const fs::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

using qm::testing::BackgroundChild;

class DesktopProgram : public ::testing::Test {
  protected:
    void SetUp() override {
        const fs::path home = dir_.path() / "home";
        const fs::path run = dir_.path() / "run";
        fs::create_directories(home);
        fs::create_directories(run);
        ::chmod(run.c_str(), 0700);
        env_ = {
            {"HOME", home.string()},
            {"XDG_CONFIG_HOME", (home / ".config").string()},
            {"XDG_DATA_HOME", (home / ".local/share").string()},
            {"XDG_CACHE_HOME", (home / ".cache").string()},
            {"XDG_RUNTIME_DIR", run.string()},
            // No Secret Service: the program runs signed out and touches no real keyring.
            {"DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (dir_.path() / "no-bus").string()},
            {"PATH", std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin"},
            {"QT_QPA_PLATFORM", "offscreen"},
        };
        for (auto& [name, value] : qm::testing::system_library_leak_settings(dir_.path())) {
            env_[name] = value;
        }
        if (qm::testing::PrivatePulseAudio::installed()) {
            pulse_.emplace(QM_PULSE_SCRIPT);
            if (pulse_->started()) {
                env_["PULSE_SERVER"] = pulse_->server();
            }
        }
    }

    // Runs the program to its end (bounded) and returns its exit code and standard error.
    std::pair<std::optional<int>, std::string> run_to_end(const Environment& env) {
        const fs::path err = dir_.path() / "stderr.txt";
        BackgroundChild child({QM_DESKTOP_PROGRAM}, err, env);
        auto code = child.wait_for(60s);
        return {code, read_file(err)};
    }

    fs::path config_dir() const {
        return fs::path(env_.at("XDG_CONFIG_HOME")) / "quillmarsh" / "QuillMarshApp";
    }

    qm::testing::TempDir dir_;
    Environment env_;
    std::optional<qm::testing::PrivatePulseAudio> pulse_;
};

TEST_F(DesktopProgram, StartUpFailuresReachStandardErrorWithExitCodeOne) {
    struct Case {
        const char* name;
        Environment changes;
        std::vector<std::string> unset;
        std::string stderr_text;
    };
    const fs::path file = dir_.path() / "a-file";
    std::ofstream(file) << "x";
    const Case cases[] = {
        {"no home",
         {},
         {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"},
         "quillmarsh-desktop: no home directory\n"},
        {"folders under a file",
         {{"QUILLMARSH_CONFIG_DIR", (file / "config").string()}},
         {},
         "quillmarsh-desktop: cannot create the app directories: "},
        {"api url",
         {{"QUILLMARSH_API_URL", " ftp://x"}},
         {},
         "quillmarsh-desktop: QUILLMARSH_API_URL is not an http(s) URL:  ftp://x\n"},
        {"plain http elsewhere",
         {{"QUILLMARSH_API_URL", "http://example.com"}},
         {},
         "quillmarsh-desktop: QUILLMARSH_API_URL may use plain http only for a loopback host: "
         "http://example.com\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Environment env = env_;
        for (const auto& [name, value] : c.changes) {
            env[name] = value;
        }
        for (const auto& name : c.unset) {
            env.erase(name);
        }
        const auto [code, err] = run_to_end(env);
        EXPECT_EQ(code, 1);
        EXPECT_TRUE(err.starts_with(c.stderr_text)) << err;
    }
}

class RunningProgram : public DesktopProgram {
  protected:
    void SetUp() override {
#if defined(__SANITIZE_THREAD__)
        // The running program's Qt and PulseAudio threads live in libraries built without
        // ThreadSanitizer, which then reports their own internals as races. The program's threads
        // are checked by the other thread tests, and the program itself runs under the other
        // sanitizers.
        GTEST_SKIP() << "the running program is checked in the AddressSanitizer build";
#endif
        DesktopProgram::SetUp();
        if (qm::testing::PrivateXServer::installed() && have("xwininfo")) {
            x_server_.emplace();
            if (x_server_->started()) {
                env_["DISPLAY"] = x_server_->display();
                env_["QT_QPA_PLATFORM"] = "xcb";
            }
        }
    }
    void TearDown() override {
        x_server_.reset();
        DesktopProgram::TearDown();
    }

    // The main window's size as the X server knows it, once it is shown.
    std::optional<std::pair<int, int>> window_size() {
        if (!env_.contains("DISPLAY")) {
            return std::nullopt;
        }
        // Up to a minute: a sanitized program on a loaded CI machine takes many seconds to start.
        for (int i = 0; i < 1200; ++i) {
            const auto info = qm::testing::run_child(
                {"sh", "-c", "exec xwininfo -display \"$0\" -name 'Quill Marsh' 2>/dev/null",
                 env_["DISPLAY"]});
            if (info.exit_code == 0) {
                int width = 0;
                int height = 0;
                std::istringstream lines(info.out);
                for (std::string line; std::getline(lines, line);) {
                    std::sscanf(line.c_str(), " Width: %d", &width);
                    std::sscanf(line.c_str(), " Height: %d", &height);
                }
                return std::pair(width, height);
            }
            std::this_thread::sleep_for(50ms);
        }
        return std::nullopt;
    }

    // Waits until the program has logged that it runs (its log file holds a line).
    bool wait_for_log(const char* text) {
        const fs::path logs =
            fs::path(env_.at("XDG_DATA_HOME")) / "quillmarsh" / "QuillMarshApp" / "logs";
        for (int i = 0; i < 1200; ++i) {
            std::error_code ignored;
            for (const auto& entry : fs::directory_iterator(logs, ignored)) {
                if (read_file(entry.path()).find(text) != std::string::npos) {
                    return true;
                }
            }
            std::this_thread::sleep_for(50ms);
        }
        return false;
    }

    std::optional<qm::testing::PrivateXServer> x_server_;
};

TEST_F(RunningProgram, OpensTheWindowAndClosesCleanly) {
    // The user's settings survive a run in which nothing changed them.
    const std::string settings = "schema_version = 1\nreduce_motion = true\n";
    fs::create_directories(config_dir());
    std::ofstream(config_dir() / "settings.toml") << settings;
    Environment env = env_;
    env["QUILLMARSH_LOG"] = "debug";
    const fs::path err = dir_.path() / "first.txt";
    BackgroundChild program({QM_DESKTOP_PROGRAM}, err, env);
    if (env_.contains("DISPLAY")) {
        const auto size = window_size();
        ASSERT_TRUE(size.has_value()) << read_file(err);
        EXPECT_EQ(*size, std::pair(800, 600));
    }
    ASSERT_TRUE(wait_for_log("the start-up data is loaded")) << read_file(err);
    program.signal(SIGTERM);
    EXPECT_EQ(program.wait_for(30s), 0) << read_file(err);
    EXPECT_EQ(read_file(config_dir() / "settings.toml"), settings);
}

TEST_F(RunningProgram, ASecondLaunchHandsOverAndExitsWithZero) {
    const fs::path err = dir_.path() / "first.txt";
    BackgroundChild first({QM_DESKTOP_PROGRAM}, err, env_);
    ASSERT_TRUE(wait_for_log("the start-up data is loaded")) << read_file(err);

    const auto [code, second_err] = run_to_end(env_);
    EXPECT_EQ(code, 0) << second_err;
    EXPECT_TRUE(wait_for_log("a second launch asked for the window")) << read_file(err);
    EXPECT_FALSE(first.wait_for(0ms).has_value()) << "the first instance still runs";

    first.signal(SIGTERM);
    EXPECT_EQ(first.wait_for(30s), 0) << read_file(err);
}

// ---- The main output chosen on the settings page -------------------------------------------

constexpr double kVoiceHz = 440.0;
constexpr std::uint32_t kRecordRate = 48000;

// The strongest amplitude of `hz` over the 20-ms windows of a mono recording (a single DFT bin
// under a Hann window each): what a monitor delivers comes in bursts with gaps between them.
double amplitude_at(const std::vector<float>& samples, double hz) {
    constexpr std::size_t window = kRecordRate / 50;
    double strongest = 0.0;
    for (std::size_t first = 0; first + window <= samples.size(); first += window) {
        double re = 0.0;
        double im = 0.0;
        double window_sum = 0.0;
        for (std::size_t n = 0; n < window; ++n) {
            const double t = static_cast<double>(n);
            const double w = 0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * t / (window - 1));
            const double phase = 2.0 * std::numbers::pi * hz * t / kRecordRate;
            re += w * samples[first + n] * std::cos(phase);
            im -= w * samples[first + n] * std::sin(phase);
            window_sum += w;
        }
        strongest = std::max(strongest, 2.0 * std::hypot(re, im) / window_sum);
    }
    return strongest;
}

class SettingsPageDevices : public RunningProgram {
  protected:
    // pactl on the private server; its standard output, none when it failed.
    std::optional<std::string> pactl(const std::vector<std::string>& args) const {
        std::string line;
        for (const std::string& arg : args) {
            line += " " + arg;
        }
        return pulse_->pactl(line);
    }
    // Up to two seconds of each sink's monitor, mono, recorded at the same time (the recorder
    // takes a while to start delivering).
    std::map<std::string, std::vector<float>> record_monitors(
        const std::vector<std::string>& sinks) const {
        std::string line;
        for (const std::string& sink : sinks) {
            line += "timeout -s INT 2 parec --latency-msec=20 -d " + sink +
                    ".monitor --raw --format=float32le --channels=1 --rate=" +
                    std::to_string(kRecordRate) + " > '" + (dir_.path() / sink).string() +
                    ".raw' & ";
        }
        qm::testing::run_child(
            {"env", "PULSE_SERVER=" + env_.at("PULSE_SERVER"), "sh", "-c", line + "wait"});
        std::map<std::string, std::vector<float>> out;
        for (const std::string& sink : sinks) {
            const std::string bytes = read_file(dir_.path() / (sink + ".raw"));
            std::vector<float> samples(bytes.size() / sizeof(float));
            if (!samples.empty()) {
                std::memcpy(samples.data(), bytes.data(), samples.size() * sizeof(float));
            }
            out[sink] = std::move(samples);
        }
        return out;
    }
    // The sink inputs (streams) playing into the sink named `sink` now.
    int streams_on(const std::string& sink) const {
        const auto sinks = pactl({"list", "short", "sinks"});
        const auto inputs = pactl({"list", "short", "sink-inputs"});
        if (!sinks || !inputs) {
            return -1;
        }
        std::string index;
        std::istringstream sink_lines(*sinks);
        for (std::string line; std::getline(sink_lines, line);) {
            std::istringstream fields(line);
            std::string number;
            std::string name;
            fields >> number >> name;
            if (name == sink) {
                index = number;
            }
        }
        int count = 0;
        std::istringstream input_lines(*inputs);
        for (std::string line; std::getline(input_lines, line);) {
            std::istringstream fields(line);
            std::string number;
            std::string on;
            fields >> number >> on;
            count += !index.empty() && on == index ? 1 : 0;
        }
        return count;
    }
};

// The program lists both null sinks in the main output picker; choosing one moves the main
// output there (its monitor carries the microphone, the other sink's does not any more), the
// choice is saved, and the real program started on that settings file plays into that sink.
TEST_F(SettingsPageDevices, TheChosenMainOutputCarriesTheVoiceAndSurvivesARestart) {
    if (!pulse_ || !pulse_->started()) {
        GTEST_SKIP() << "PulseAudio is not installed";
    }
    // The default sink "QuillMarsh-Test", a second one, and a 440 Hz tone as the microphone.
    ASSERT_TRUE(pactl({"load-module", "module-null-sink", "sink_name=qm_stream", "rate=48000",
                       "channels=2", "sink_properties=device.description=QM-Stream"}));
    ASSERT_TRUE(pactl({"load-module", "module-sine-source", "source_name=qm_voice", "rate=48000",
                       "frequency=440"}));
    ASSERT_TRUE(pactl({"set-default-source", "qm_voice"}));
    ASSERT_TRUE(pactl({"set-default-sink", "qm_test"}));
    const fs::path settings_file = config_dir() / "settings.toml";
    fs::create_directories(config_dir());

    std::string chosen_key;
    {
        // The in-process program: the real audio side on this server, the real settings file,
        // stand-ins for the rest, signed in (a signed-out program keeps the microphone muted).
        ::setenv("PULSE_SERVER", env_.at("PULSE_SERVER").c_str(), 1);
        testing::StandIns stand_ins;
        auto host =
            audio::spawn_audio_host({.backend_factory = {},  // RtAudio's default: PulseAudio here
                                     .registry = std::make_shared<const effects::EffectRegistry>(
                                         effects::EffectRegistry::with_builtin_effects()),
                                     .log = [](const audio::HostLogLine&) {}});
        ASSERT_TRUE(host.has_value());
        stand_ins.ports.engine = audio::make_engine_port(std::move(*host), {});
        stand_ins.ports.settings = std::make_shared<platform::FileSettingsStore>(settings_file);
        App app(stand_ins.ports);
        {
            ui::testing::AppSimulator sim(app, {.window = {1280, 2200}});
            core::StartupData data;
            data.session = testing::session_for("alice", stand_ins.clock->now_unix_ms());
            ASSERT_TRUE(data.session.has_value());
            sim.loop().queue(ui::Message(Message{message::SettingsLoaded{
                .data = std::make_shared<core::StartupData>(std::move(data)), .loaded = true}}));
            sim.settle();
            ASSERT_TRUE(sim.click(ui::testing::by_id("a11y:Settings")));
            sim.settle();
            ASSERT_EQ(app.core.page, core::Page::Settings);

            // Engine ticks until the audio side listed the sinks and opened the main output.
            auto listed = [&](std::string_view name) {
                return app.core.device_lists &&
                       std::ranges::any_of(app.core.device_lists->outputs,
                                           [&](const auto& d) { return d.name == name; });
            };
            for (int i = 0; i < 1500 && !(listed("QM-Stream") && listed("QuillMarsh-Test") &&
                                          streams_on("qm_test") > 0);
                 ++i) {
                sim.loop().queue(ui::Message(Message{message::EngineTick{}}));
                sim.settle();
                std::this_thread::sleep_for(20ms);
            }
            ASSERT_TRUE(listed("QM-Stream") && listed("QuillMarsh-Test"));
            EXPECT_EQ(streams_on("qm_stream"), 0);

            // The picker's menu lists both sinks; the second one is picked.
            ASSERT_TRUE(sim.click(ui::testing::by_id("a11y:Main Audio Output")));
            sim.settle();
            EXPECT_TRUE(sim.exists(ui::testing::by_text("QuillMarsh-Test")));
            const auto rows = sim.find_all(ui::testing::by_text("QM-Stream"));
            ASSERT_FALSE(rows.empty());
            sim.click_at(rows.back().bounds.center());
            sim.settle();
            const auto& outputs = app.core.device_lists->outputs;
            const auto stream = std::ranges::find(outputs, std::string("QM-Stream"),
                                                  &domain::AudioDeviceEntry::name);
            ASSERT_NE(stream, outputs.end());
            chosen_key = stream->key;
            EXPECT_EQ(app.core.settings.audio.main_output_device, chosen_key);
            // The face shows the new choice at once.
            EXPECT_TRUE(sim.exists(ui::testing::by_text("QM-Stream")));

            for (int i = 0; i < 1500 && streams_on("qm_stream") == 0; ++i) {
                sim.loop().queue(ui::Message(Message{message::EngineTick{}}));
                sim.settle();
                std::this_thread::sleep_for(20ms);
            }
            ASSERT_GT(streams_on("qm_stream"), 0) << "the main output did not move";
            // The default sink keeps the preview output alone, which is silent; a silent null
            // sink's monitor delivers little, so every sample it gave counts.
            auto after = record_monitors({"qm_stream", "qm_test"});
            ASSERT_GT(after["qm_stream"].size(), kRecordRate / 10) << "the recorder heard nothing";
            EXPECT_GT(amplitude_at(after["qm_stream"], kVoiceHz), 0.1)
                << "the chosen sink carries the voice";
            ASSERT_GT(after["qm_test"].size(), kRecordRate / 100) << "the recorder heard nothing";
            EXPECT_LT(std::ranges::max(after["qm_test"], {}, [](float x) { return std::abs(x); }),
                      0.001f)
                << "the voice left the default sink";
        }
        // The choice was saved (the settings writer runs on its own thread).
        platform::FileSettingsStore reader(settings_file);
        for (int i = 0;
             i < 250 &&
             reader.load().value_or(domain::Settings{}).audio.main_output_device != chosen_key;
             ++i) {
            std::this_thread::sleep_for(20ms);
        }
        EXPECT_EQ(reader.load().value().audio.main_output_device, chosen_key);
    }
    ::unsetenv("PULSE_SERVER");
    ASSERT_EQ(streams_on("qm_stream"), 0) << "the in-process program closed its streams";

    // A restart: the real program reads the settings file and opens the chosen sink.
    const fs::path err = dir_.path() / "restart.txt";
    BackgroundChild program({QM_DESKTOP_PROGRAM}, err, env_);
    ASSERT_TRUE(wait_for_log("the start-up data is loaded")) << read_file(err);
    bool playing = false;
    for (int i = 0; i < 1500 && !playing; ++i) {
        playing = streams_on("qm_stream") > 0;
        std::this_thread::sleep_for(20ms);
    }
    EXPECT_TRUE(playing) << "the restarted program does not play into the chosen sink";
    program.signal(SIGTERM);
    EXPECT_EQ(program.wait_for(30s), 0) << read_file(err);
    EXPECT_EQ(platform::FileSettingsStore(settings_file).load().value().audio.main_output_device,
              chosen_key);
}

}  // namespace
}  // namespace qm::shell
