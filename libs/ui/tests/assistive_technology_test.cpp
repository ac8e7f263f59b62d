// A screen reader's view of a real window: the accessible window test program on its own X
// server (Xvfb), a private session bus with the accessibility bus of at-spi2-core on it, and
// an AT-SPI client (Python's pyatspi) that lists, presses, toggles, sets and tabs through the
// window as assistive technology does.
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <unistd.h>

#include <quillmarsh/testing/child_process.hpp>
#include <quillmarsh/testing/temp_dir.hpp>

namespace qm::ui {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using Environment = std::map<std::string, std::string>;

constexpr const char* kBusLauncher = "/usr/libexec/at-spi-bus-launcher";

std::string read_file(const fs::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// `argv` run with exactly `env` as its environment.
std::vector<std::string> with_env(const Environment& env, std::vector<std::string> argv) {
    std::vector<std::string> out{"/usr/bin/env", "-i"};
    for (const auto& [name, value] : env) {
        std::string pair = name;
        pair += '=';
        pair += value;
        out.push_back(std::move(pair));
    }
    out.insert(out.end(), argv.begin(), argv.end());
    return out;
}

bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) {
            return false;
        }
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

class AssistiveTechnology : public ::testing::Test {
  protected:
    void SetUp() override {
        for (const char* tool : {"/usr/bin/Xvfb", "/usr/bin/dbus-daemon", "/usr/bin/dbus-send",
                                 kBusLauncher, "/usr/bin/python3"}) {
            if (!fs::exists(tool)) {
                GTEST_SKIP() << tool << " is not installed (scripts/setup installs it)";
            }
        }
        if (qm::testing::run_child({"/usr/bin/python3", "-c", "import pyatspi"}).exit_code != 0) {
            GTEST_SKIP() << "python3-pyatspi is not installed (scripts/setup installs it)";
        }
        env_ = {{"HOME", dir_.path().string()},
                {"XDG_RUNTIME_DIR", dir_.path().string()},
                {"PATH", "/usr/bin:/bin"},
                // The launcher reads its settings through GSettings: none of the user's.
                {"GSETTINGS_BACKEND", "memory"}};
        ASSERT_TRUE(start_x_server());
        ASSERT_TRUE(start_session_bus());
        ASSERT_TRUE(start_accessibility_bus());
    }

    void TearDown() override {
        // Asked, the launcher stops the accessibility bus it runs (and the registry with it).
        if (launcher_) {
            launcher_->signal(SIGTERM);
            launcher_->wait_for(5s);
        }
    }

    bool start_x_server() {
        for (int display = 110 + static_cast<int>(::getpid() % 100); display < 500; display += 7) {
            const std::string socket = "/tmp/.X11-unix/X" + std::to_string(display);
            if (fs::exists(socket) || fs::exists("/tmp/.X" + std::to_string(display) + "-lock")) {
                continue;
            }
            const std::string name = ":" + std::to_string(display);
            x_server_.emplace(with_env(env_, {"/usr/bin/Xvfb", name, "-nolisten", "tcp", "-screen",
                                              "0", "800x600x24"}),
                              (dir_ / "xvfb.txt").string());
            if (wait_until([&] { return fs::exists(socket); }, 5s)) {
                env_["DISPLAY"] = name;
                return true;
            }
            x_server_.reset();
        }
        return false;
    }

    bool start_session_bus() {
        const fs::path socket = dir_ / "bus";
        std::ofstream(dir_ / "bus.conf")
            << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\" "
               "\"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
               "<busconfig><type>session</type><listen>unix:path="
            << socket.string()
            << "</listen><policy context=\"default\"><allow send_destination=\"*\" "
               "eavesdrop=\"true\"/><allow eavesdrop=\"true\"/><allow own=\"*\"/></policy>"
               "</busconfig>\n";
        session_bus_.emplace(
            with_env(env_, {"/usr/bin/dbus-daemon", "--config-file=" + (dir_ / "bus.conf").string(),
                            "--nofork", "--nopidfile"}),
            (dir_ / "dbus.txt").string());
        env_["DBUS_SESSION_BUS_ADDRESS"] = "unix:path=" + socket.string();
        return wait_until([&] { return fs::exists(socket); }, 5s);
    }

    // The launcher owns org.a11y.Bus on the session bus and runs the accessibility bus, where
    // the registry starts on demand. Turning IsEnabled on is what a screen reader's start does.
    bool start_accessibility_bus() {
        launcher_.emplace(with_env(env_, {kBusLauncher, "--launch-immediately"}),
                          (dir_ / "launcher.txt").string());
        return wait_until(
            [&] {
                return qm::testing::run_child(
                           with_env(env_, {"/usr/bin/dbus-send", "--session", "--print-reply",
                                           "--dest=org.a11y.Bus", "/org/a11y/bus",
                                           "org.freedesktop.DBus.Properties.Set",
                                           "string:org.a11y.Status", "string:IsEnabled",
                                           "variant:boolean:true"}))
                           .exit_code == 0;
            },
            10s);
    }

    Environment program_env() const {
        Environment env = env_;
        env["QT_QPA_PLATFORM"] = "xcb";
        // libxkbcommon-x11 hands strndup an unterminated reply string of the X server; in the
        // sanitizer builds what the system libraries keep until exit is not the program's leak.
        env["ASAN_OPTIONS"] = "intercept_strndup=0";
        const fs::path suppressions = dir_ / "lsan.txt";
        std::ofstream(suppressions) << "leak:libQt6\nleak:libfontconfig\nleak:libglib\n"
                                       "leak:libgobject\nleak:libgio\nleak:libdbus\n"
                                       "leak:libxcb\nleak:libX11\nleak:libEGL\nleak:libGLX\n";
        env["LSAN_OPTIONS"] = "suppressions=" + suppressions.string();
        return env;
    }

    qm::testing::TempDir dir_;
    Environment env_;
    std::optional<qm::testing::BackgroundChild> x_server_;
    std::optional<qm::testing::BackgroundChild> session_bus_;
    std::optional<qm::testing::BackgroundChild> launcher_;
};

TEST_F(AssistiveTechnology, AScreenReaderReadsAndOperatesEveryControlByItsLabel) {
    const fs::path log = dir_ / "messages.txt";
    qm::testing::BackgroundChild program(
        with_env(program_env(), {QM_UI_ACCESSIBLE_WINDOW, log.string()}),
        (dir_ / "program.txt").string());
    const std::string name = fs::path(QM_UI_ACCESSIBLE_WINDOW).filename().string();
    const auto seen =
        qm::testing::run_child(with_env(env_, {"/usr/bin/python3", QM_UI_ATSPI_CLIENT, name}));
    program.signal(SIGTERM);
    program.wait_for(10s);

    EXPECT_EQ(seen.out,
              "window Accessible window\n"
              "label 'Title' sensitive\n"
              "push button 'Save' focusable sensitive\n"
              "check box 'Mute' focusable sensitive\n"
              "slider 'Volume' sensitive\n"
              "text 'Name' focusable sensitive\n"
              "push button 'Play' focusable sensitive\n"
              "title Effects: <b>Robot</b> & co\n"
              "save actions Press SetFocus\n"
              "mute checked False\n"
              "mute checked True\n"
              "volume range 0.0 100.0 10.0\n"
              "volume 42.0\n"
              "name Robot\n"
              "name Giant\n"
              // Tab goes round the controls that take the focus, and back to the first.
              "focus on tab Save Mute Name Play Save\n")
        << read_file(dir_ / "program.txt");
    // The window's own messages, as a click, a drag or typing would have sent them.
    EXPECT_EQ(read_file(log), "save\nmute on\nvolume 42\nname Giant\ntab\ntab\ntab\ntab\ntab\n");
}

}  // namespace
}  // namespace qm::ui
