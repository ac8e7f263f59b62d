// The credential store against a real Secret Service: gnome-keyring-daemon with a keyring unlocked
// for the test, on a session bus of its own (dbus-run-session), in a private home folder. The
// outer tests start this test program again inside that session to run the disabled inner tests.
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <quillmarsh/platform/secret_service_store.hpp>
#include <quillmarsh/platform/stored_login.hpp>
#include <quillmarsh/testing/temp_dir.hpp>

namespace {

using qm::SecretString;
using qm::platform::SecretServiceStore;
namespace entry = qm::platform::credential_entry;
namespace fs = std::filesystem;

std::string self_path() {
    return fs::read_symlink("/proc/self/exe").string();
}

// Runs the inner tests matching `filter` in a child with `environment` (shell assignments) and
// `wrapper` (a command that runs the program given after it), stopped after two minutes at the
// latest; true when all `count` of them ran and passed. The child's output goes to the test log
// when they did not.
bool run_inner(const qm::testing::TempDir& dir, const std::string& environment,
               const std::string& wrapper, const std::string& filter, int count) {
    const fs::path log = dir / "child.log";
    const std::string command = "cd '" + dir.path().string() + "' && env -u DISPLAY -u " +
                                "WAYLAND_DISPLAY -u DBUS_SESSION_BUS_ADDRESS " + environment +
                                " timeout 120 " + wrapper + " '" + self_path() +
                                "' --gtest_also_run_disabled_tests '--gtest_filter=" + filter +
                                "' > '" + log.string() + "' 2>&1";
    const int status = std::system(command.c_str());
    std::ifstream in(log);
    std::ostringstream text;
    text << in.rdbuf();
    const std::string all_passed =
        "[  PASSED  ] " + std::to_string(count) + (count == 1 ? " test." : " tests.");
    const bool passed = status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == 0 &&
                        text.str().find(all_passed) != std::string::npos;
    if (!passed) {
        ADD_FAILURE() << "inner run failed (status " << status << "):\n" << text.str();
    }
    return passed;
}

TEST(SecretServiceStore, SavesReadsAndDeletesTheEntriesInARealKeyring) {
    const qm::testing::TempDir dir;
    for (const char* sub : {"home", "data", "config", "cache", "runtime"}) {
        fs::create_directories(dir / sub);
    }
    ::chmod((dir / "runtime").c_str(), 0700);
    const std::string d = dir.path().string();
    const std::string environment = "HOME=" + d + "/home XDG_DATA_HOME=" + d +
                                    "/data XDG_CONFIG_HOME=" + d + "/config XDG_CACHE_HOME=" + d +
                                    "/cache XDG_RUNTIME_DIR=" + d + "/runtime";
    // The keyring daemon unlocks (creating) the login keyring with the password read from its
    // input, then the tests run on the same bus; the bus and the daemon end with them.
    const std::string wrapper =
        "dbus-run-session -- sh -c 'echo -n test | gnome-keyring-daemon --unlock "
        "--components=secrets >/dev/null && exec \"$@\"' sh";
    EXPECT_TRUE(run_inner(dir, environment, wrapper, "SecretServiceInKeyring.*", 2));
}

TEST(SecretServiceStore, WithoutASessionBusEveryOperationIsUnavailable) {
    const qm::testing::TempDir dir;
    const std::string environment =
        "DBUS_SESSION_BUS_ADDRESS=unix:path=" + (dir / "no-bus").string() +
        " XDG_RUNTIME_DIR=" + dir.path().string() + " HOME=" + dir.path().string();
    EXPECT_TRUE(run_inner(dir, environment, "", "SecretServiceWithoutBus.*", 1));
    EXPECT_EQ(dir.names(), std::vector<std::string>{"child.log"}) << "no file stands in for it";
}

// Inner tests, run by the ones above.

TEST(SecretServiceInKeyring, DISABLED_TheFiveEntries) {
    SecretServiceStore store("com.quillmarsh.QuillMarshApp.test");
    const std::pair<std::string_view, std::string> entries[] = {
        {entry::access_token, "access-ABC.123"},
        {entry::refresh_token, "refresh-xyz"},
        {entry::id_token, "eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiIxIn0.sig"},
        {entry::meta, R"({"v":1,"exp":1714564800})"},
        {entry::obs_password, "pässwörd ✓ \xF0\x9F\x94\x91 \"quoted\""},
    };
    for (const auto& [name, text] : entries) {
        const auto absent = store.get(name);
        ASSERT_TRUE(absent) << absent.error().message();
        EXPECT_FALSE(*absent) << name;
        const auto set = store.set(name, SecretString(text));
        ASSERT_TRUE(set) << set.error().message();
    }
    for (const auto& [name, text] : entries) {
        const auto read = store.get(name);
        ASSERT_TRUE(read && *read) << name;
        EXPECT_EQ((*read)->expose(), text);
    }

    // Replacing one entry leaves the others; another program's entries are apart from these.
    ASSERT_TRUE(store.set(entry::obs_password, SecretString("second")));
    EXPECT_EQ((*store.get(entry::obs_password))->expose(), "second");
    EXPECT_EQ((*store.get(entry::refresh_token))->expose(), "refresh-xyz");
    SecretServiceStore other("com.example.Other");
    EXPECT_FALSE(*other.get(entry::access_token));
    ASSERT_TRUE(other.remove(entry::access_token));
    EXPECT_TRUE(*store.get(entry::access_token));

    for (const auto& [name, text] : entries) {
        ASSERT_TRUE(store.remove(name)) << name;
        EXPECT_FALSE(*store.get(name)) << name;
        EXPECT_TRUE(store.remove(name)) << "deleting an absent entry succeeds";
    }
}

TEST(SecretServiceInKeyring, DISABLED_AStoredLoginComesBack) {
    SecretServiceStore store("com.quillmarsh.QuillMarshApp.test");
    const qm::platform::StoredSession session{SecretString("a"), SecretString("r"),
                                              SecretString("i"), -12};
    ASSERT_TRUE(qm::platform::save_session(store, session));
    const auto loaded = qm::platform::load_session(store);
    ASSERT_TRUE(loaded && *loaded);
    EXPECT_EQ((*loaded)->id_token.expose(), "i");
    EXPECT_EQ((*loaded)->expires_at, -12);
    ASSERT_TRUE(qm::platform::delete_session(store));
    EXPECT_EQ(qm::platform::load_session(store), std::nullopt);
}

TEST(SecretServiceWithoutBus, DISABLED_EveryOperationIsUnavailable) {
    SecretServiceStore store;
    const std::string unavailable = "credential store unavailable: no default store";
    const auto read = store.get(entry::meta);
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error().message(), unavailable);
    const auto written = store.set(entry::obs_password, SecretString("pw"));
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error().message(), unavailable);
    const auto removed = store.remove(entry::meta);
    ASSERT_FALSE(removed);
    EXPECT_EQ(removed.error().message(), unavailable);
}

}  // namespace
