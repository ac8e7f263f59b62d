#pragma once

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <thread>

#include <stdlib.h>
#include <sys/stat.h>

#include <quillmarsh/testing/child_process.hpp>

namespace qm::testing {

// A private Secret Service: a session bus of its own (dbus-daemon on a socket in a folder under
// /tmp) with gnome-keyring-daemon on it, whose login keyring is created and unlocked with the
// password "test", its files in a home folder of its own. A test hands `bus_address()` to the
// programs that should keep their secrets there (DBUS_SESSION_BUS_ADDRESS). The daemons stop and
// the folder goes with the object.
//
//     qm::testing::PrivateSecretService keyring;
//     ASSERT_TRUE(keyring.started());
//     environment["DBUS_SESSION_BUS_ADDRESS"] = keyring.bus_address();
class PrivateSecretService {
  public:
    static bool installed() {
        return std::system(
                   "command -v dbus-daemon >/dev/null 2>&1 && "
                   "command -v gnome-keyring-daemon >/dev/null 2>&1 && "
                   "command -v dbus-send >/dev/null 2>&1") == 0;
    }

    PrivateSecretService() {
        char pattern[] = "/tmp/qm-keyring-XXXXXX";
        const char* made = ::mkdtemp(pattern);
        if (made == nullptr) {
            return;
        }
        folder_ = made;
        namespace fs = std::filesystem;
        for (const char* sub : {"home", "runtime"}) {
            fs::create_directories(folder_ / sub);
        }
        ::chmod((folder_ / "runtime").c_str(), 0700);
        address_ = "unix:path=" + (folder_ / "bus").string();
        // A session bus without the system's service files: a question for the Secret Service
        // before the daemon below has taken its name must not start a second, locked one.
        std::ofstream(folder_ / "bus.conf")
            << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\" "
               "\"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
               "<busconfig><type>session</type><listen>"
            << address_
            << "</listen><auth>EXTERNAL</auth><policy context=\"default\">"
               "<allow send_destination=\"*\" eavesdrop=\"true\"/><allow eavesdrop=\"true\"/>"
               "<allow own=\"*\"/></policy></busconfig>\n";
        bus_ = std::make_unique<BackgroundChild>(
            std::vector<std::string>{"dbus-daemon", "--nofork", "--nopidfile",
                                     "--config-file=" + (folder_ / "bus.conf").string()},
            (folder_ / "dbus.txt").string());
        for (int i = 0; i < 200 && !fs::exists(folder_ / "bus"); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        std::ofstream(folder_ / "password") << "test";
        const Environment environment = {
            {"DBUS_SESSION_BUS_ADDRESS", address_},
            {"HOME", (folder_ / "home").string()},
            {"XDG_DATA_HOME", (folder_ / "home" / ".local" / "share").string()},
            {"XDG_RUNTIME_DIR", (folder_ / "runtime").string()},
            {"PATH", std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin"},
        };
        // The daemon reads the password on its standard input.
        keyring_ = std::make_unique<BackgroundChild>(
            std::vector<std::string>{"sh", "-c",
                                     "exec gnome-keyring-daemon --foreground --unlock "
                                     "--components=secrets <\"$0\"",
                                     (folder_ / "password").string()},
            (folder_ / "keyring.txt").string(), environment);
        // Ready once the default collection is the login keyring and it is unlocked: the
        // service answers before the daemon has read the password.
        const std::string send =
            "DBUS_SESSION_BUS_ADDRESS='" + address_ +
            "' dbus-send --session --print-reply --dest=org.freedesktop.secrets ";
        const std::string ask =
            "(" + send +
            "/org/freedesktop/secrets org.freedesktop.Secret.Service.ReadAlias string:default "
            "| grep -q /collection/login) 2>/dev/null && (" +
            send +
            "/org/freedesktop/secrets/collection/login org.freedesktop.DBus.Properties.Get "
            "string:org.freedesktop.Secret.Collection string:Locked | grep -q 'boolean false') "
            "2>/dev/null";
        for (int i = 0; i < 250 && !started_; ++i) {
            started_ = std::system(ask.c_str()) == 0;
            if (!started_) {
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
        }
    }
    ~PrivateSecretService() {
        for (auto* daemon : {&keyring_, &bus_}) {
            if (*daemon) {
                (*daemon)->signal(SIGTERM);
                (*daemon)->wait_for(std::chrono::seconds(5));
                daemon->reset();
            }
        }
        if (!folder_.empty()) {
            std::error_code ignored;
            std::filesystem::remove_all(folder_, ignored);
        }
    }
    PrivateSecretService(const PrivateSecretService&) = delete;
    PrivateSecretService& operator=(const PrivateSecretService&) = delete;

    bool started() const { return started_; }
    // The DBUS_SESSION_BUS_ADDRESS value of its bus.
    const std::string& bus_address() const { return address_; }

  private:
    std::filesystem::path folder_;
    std::string address_;
    std::unique_ptr<BackgroundChild> bus_;
    std::unique_ptr<BackgroundChild> keyring_;
    bool started_ = false;
};

}  // namespace qm::testing
