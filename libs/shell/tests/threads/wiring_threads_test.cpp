// The wiring and the start-up load against real files, a real instance lock and the stand-ins.
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include <quillmarsh/audio-io/fake_backend.hpp>
#include <quillmarsh/platform/settings_store.hpp>
#include <quillmarsh/shell/startup_load.hpp>
#include <quillmarsh/shell/wiring.hpp>
#include <quillmarsh/testing/temp_dir.hpp>

#include "stand_in_ports.hpp"

namespace qm::shell {
namespace {

namespace fs = std::filesystem;

std::string read_file(const fs::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

platform::AppPaths paths_in(const fs::path& root) {
    return platform::AppPaths{.config_dir = root / "config",
                              .data_dir = root / "data",
                              .cache_dir = root / "cache",
                              .logs_dir = root / "data" / "logs"};
}

TEST(Wiring, AFailedWiringReleasesTheInstanceLockItWasGiven) {
    qm::testing::TempDir dir;
    const fs::path socket = dir.path() / "instance.sock";
    auto claim = platform::acquire_single_instance(socket, std::vector<std::string>{"first"});
    ASSERT_TRUE(claim);
    auto lock = std::move(std::get<platform::InstanceAcquired>(*claim).lock);
    ASSERT_TRUE(fs::exists(socket));

    auto ports = wire(paths_in(dir.path()), std::move(lock),
                      {.env = [](std::string_view name) -> std::optional<std::string> {
                          if (name == "QUILLMARSH_API_URL") {
                              return " ftp://x";
                          }
                          return std::nullopt;
                      }});
    ASSERT_FALSE(ports);
    EXPECT_EQ(ports.error().text, "QUILLMARSH_API_URL is not an http(s) URL:  ftp://x");
    // The listener was stopped and joined: its socket is gone and a new instance may start.
    EXPECT_FALSE(fs::exists(socket));
    auto again = platform::acquire_single_instance(socket, std::vector<std::string>{"second"});
    ASSERT_TRUE(again);
    EXPECT_TRUE(std::holds_alternative<platform::InstanceAcquired>(*again));
}

// The names of this process's threads, as the system lists them.
std::vector<std::string> thread_names() {
    std::vector<std::string> names;
    for (const auto& task : fs::directory_iterator("/proc/self/task")) {
        std::string name = read_file(task.path() / "comm");
        names.push_back(name.substr(0, name.find('\n')));
    }
    std::ranges::sort(names);
    return names;
}

// A failure late in the wiring, after the audio host and the runtime started: everything built
// is released before the error returns, so no thread of it is left and the lock is free again.
TEST(Wiring, AFailureAfterTheAudioHostStartedJoinsEveryThreadItStarted) {
    qm::testing::TempDir dir;
    const fs::path socket = dir.path() / "instance.sock";
    auto claim = platform::acquire_single_instance(socket, std::vector<std::string>{"first"});
    ASSERT_TRUE(claim);
    auto lock = std::move(std::get<platform::InstanceAcquired>(*claim).lock);
    // The listener names itself once it runs.
    std::vector<std::string> before = thread_names();
    for (int i = 0; i < 1000 && std::ranges::find(before, "single-instance") == before.end(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        before = thread_names();
    }
    ASSERT_NE(std::ranges::find(before, "single-instance"), before.end());

    auto ports =
        wire(paths_in(dir.path()), std::move(lock),
             {.env = [](std::string_view) -> std::optional<std::string> { return std::nullopt; },
              .audio_backend = [] { return std::make_unique<audio::FakeBackend>("Fake"); },
              .twitch_identity_url = "not a url"});
    ASSERT_FALSE(ports);
    // The listener went with the lock; nothing else is left.
    std::vector<std::string> expected = before;
    expected.erase(std::ranges::find(expected, "single-instance"));
    EXPECT_EQ(thread_names(), expected);
    EXPECT_FALSE(fs::exists(socket));
}

TEST(StartupLoad, ACorruptSettingsFileIsMovedAsideAndTheDefaultsUsed) {
    testing::StandIns stand_ins;
    const fs::path file = stand_ins.dir.path() / "settings.toml";
    std::ofstream(file) << "theme = [unterminated";
    std::ofstream(stand_ins.dir.path() / "settings.toml.bak") << "an older backup";
    stand_ins.ports.settings = std::make_shared<platform::FileSettingsStore>(file);

    const StartupLoad load = load_startup_state(stand_ins.ports);
    EXPECT_TRUE(load.settings_read) << "a damaged file is no reason to stop saving";
    const core::StartupData& data = load.data;
    EXPECT_EQ(data.settings, domain::Settings{});
    EXPECT_FALSE(data.session.has_value());
    EXPECT_FALSE(fs::exists(file));
    EXPECT_EQ(read_file(stand_ins.dir.path() / "settings.toml.bak"), "theme = [unterminated");
}

}  // namespace
}  // namespace qm::shell
