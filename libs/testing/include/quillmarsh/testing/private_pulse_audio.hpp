#pragma once

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <system_error>
#include <thread>

#include <stdlib.h>
#include <unistd.h>

namespace qm::testing {

// A private PulseAudio server for tests that use real streams, started and stopped by
// libs/audio-io/scripts/private-pulseaudio.sh (`script`): a folder of its own under /tmp (the
// socket path must stay short), no sound card, no D-Bus, one null sink "qm_test"; more null sinks
// on demand. Nothing outside the object points at it: a test hands `server()` to the children
// that should use it (PULSE_SERVER), or sets it for itself. Stopped, its folder removed, when the
// object goes.
//
//     qm::testing::PrivatePulseAudio pulse(QM_PULSE_SCRIPT);
//     ASSERT_TRUE(pulse.started());
//     ASSERT_TRUE(pulse.add_null_sink("qm_main", "Stream", 2));
//     environment["PULSE_SERVER"] = pulse.server();
class PrivatePulseAudio {
  public:
    static bool installed() {
        return std::system(
                   "command -v pulseaudio >/dev/null 2>&1 && "
                   "command -v pactl >/dev/null 2>&1") == 0;
    }

    explicit PrivatePulseAudio(std::string script) : script_(std::move(script)) {
        char pattern[] = "/tmp/qm-pulse-XXXXXX";
        if (const char* made = ::mkdtemp(pattern)) {
            folder_ = made;
            server_ = "unix:" + (folder_ / "native").string();
            started_ = run("start");
        }
    }
    ~PrivatePulseAudio() {
        if (!folder_.empty()) {
            run("stop");
            std::error_code ignored;
            std::filesystem::remove_all(folder_, ignored);
        }
    }
    PrivatePulseAudio(const PrivatePulseAudio&) = delete;
    PrivatePulseAudio& operator=(const PrivatePulseAudio&) = delete;

    bool started() const { return started_; }
    // The PULSE_SERVER value that reaches it.
    const std::string& server() const { return server_; }
    const std::filesystem::path& folder() const { return folder_; }

    // Runs pactl against this server with `arguments` (test-written text, read by a shell);
    // its output without the last line break, or none when it failed.
    std::optional<std::string> pactl(const std::string& arguments) const {
        const std::string command = "PULSE_SERVER='" + server_ + "' pactl " + arguments + " 2>&1";
        FILE* pipe = ::popen(command.c_str(), "r");
        if (pipe == nullptr) {
            return std::nullopt;
        }
        std::string out;
        char buffer[256];
        while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) {
            out += buffer;
        }
        if (::pclose(pipe) != 0) {
            return std::nullopt;
        }
        while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) {
            out.pop_back();
        }
        return out;
    }

    // A null sink at 48 kHz named `name` (its monitor is "<name>.monitor"), shown as
    // `description`; the index of its module, or none when the server refused it.
    std::optional<std::string> add_null_sink(const std::string& name,
                                             const std::string& description,
                                             int channels = 2) const {
        return pactl("load-module module-null-sink sink_name=" + name +
                     " rate=48000 channels=" + std::to_string(channels) +
                     " sink_properties=device.description=" + description);
    }

    // Kills the server outright, as a crash would, and waits until it is gone.
    void kill() {
        std::ifstream pid_file(folder_ / "pid");
        pid_t pid = 0;
        if (pid_file >> pid && pid > 0) {
            ::kill(pid, SIGKILL);
            for (int i = 0; i < 100 && ::kill(pid, 0) == 0; ++i) {
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
        }
    }
    // A new server in the same folder, on the same socket.
    bool restart() {
        started_ = run("start");
        return started_;
    }

  private:
    bool run(const char* command) {
        const std::string line = script_ + " " + command + " '" + folder_.string() + "' >&2";
        return std::system(line.c_str()) == 0;
    }

    std::string script_;
    std::filesystem::path folder_;
    std::string server_;
    bool started_ = false;
};

}  // namespace qm::testing
