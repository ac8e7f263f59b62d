// The real program as a child process: private home and XDG folders, no session bus, its own
// X server (Xvfb) when there is one, else Qt's offscreen platform, and a private PulseAudio
// server with a null sink when PulseAudio is installed.
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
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

#include <quillmarsh/testing/child_process.hpp>
#include <quillmarsh/testing/private_pulse_audio.hpp>
#include <quillmarsh/testing/system_library_leaks.hpp>
#include <quillmarsh/testing/temp_dir.hpp>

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
        if (have("Xvfb") && have("xwininfo")) {
            start_x_server();
        }
    }
    void TearDown() override {
        x_server_.reset();
        DesktopProgram::TearDown();
    }

    void start_x_server() {
        for (int display = 90 + static_cast<int>(::getpid() % 100); display < 400; display += 7) {
            if (fs::exists("/tmp/.X11-unix/X" + std::to_string(display)) ||
                fs::exists("/tmp/.X" + std::to_string(display) + "-lock")) {
                continue;
            }
            const std::string name = ":" + std::to_string(display);
            x_server_.emplace(std::vector<std::string>{"/usr/bin/Xvfb", name, "-nolisten", "tcp",
                                                       "-screen", "0", "1280x1024x24"},
                              dir_.path() / "xvfb.txt", env_);
            for (int i = 0; i < 100 && !fs::exists("/tmp/.X11-unix/X" + std::to_string(display));
                 ++i) {
                std::this_thread::sleep_for(50ms);
            }
            if (fs::exists("/tmp/.X11-unix/X" + std::to_string(display))) {
                env_["DISPLAY"] = name;
                env_["QT_QPA_PLATFORM"] = "xcb";
                return;
            }
            x_server_.reset();
        }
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

    std::optional<BackgroundChild> x_server_;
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

}  // namespace
}  // namespace qm::shell
