// The wiring and the start-up load against real files, a real instance lock and the stand-ins.
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include <quillmarsh/platform/settings_store.hpp>
#include <quillmarsh/shell/startup_load.hpp>
#include <quillmarsh/shell/wiring.hpp>
#include <quillmarsh/testing/temp_dir.hpp>

#include "shell_test_helpers.hpp"
#include "stand_in_ports.hpp"

namespace qm::shell {
namespace {

namespace fs = std::filesystem;
using testing::app_paths_in;

TEST(Wiring, AFailedWiringReleasesTheInstanceLockItWasGiven) {
    qm::testing::TempDir dir;
    const fs::path socket = dir.path() / "instance.sock";
    auto claim = platform::acquire_single_instance(socket, std::vector<std::string>{"first"});
    ASSERT_TRUE(claim);
    auto lock = std::move(std::get<platform::InstanceAcquired>(*claim).lock);
    ASSERT_TRUE(fs::exists(socket));

    auto ports = wire(app_paths_in(dir.path()), std::move(lock),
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

TEST(StartupLoad, ACorruptSettingsFileIsMovedAsideAndTheDefaultsUsed) {
    testing::StandIns stand_ins;
    const fs::path file = stand_ins.dir.path() / "settings.toml";
    std::ofstream(file) << "theme = [unterminated";
    std::ofstream(stand_ins.dir.path() / "settings.toml.bak") << "an older backup";
    stand_ins.ports.settings = std::make_shared<platform::FileSettingsStore>(file);

    const core::StartupData data = load_startup_state(stand_ins.ports);
    EXPECT_EQ(data.settings, domain::Settings{});
    EXPECT_FALSE(data.session.has_value());
    EXPECT_FALSE(fs::exists(file));
    EXPECT_EQ(qm::testing::read_bytes(stand_ins.dir.path() / "settings.toml.bak"),
              "theme = [unterminated");
}

}  // namespace
}  // namespace qm::shell
