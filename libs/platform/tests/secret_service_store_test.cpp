// The credential store against a real Secret Service: gnome-keyring-daemon with a keyring unlocked
// for the test, on a session bus of its own (dbus-run-session), in a private home folder. The
// outer tests start this test program again inside that session to run the disabled inner tests.
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <quillmarsh/platform/secret_service_store.hpp>
#include <quillmarsh/platform/stored_login.hpp>
#include <quillmarsh/testing/child_process.hpp>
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

// Runs the inner tests matching `filter` in a private session bus with a keyring daemon whose
// login keyring is unlocked with the password "test".
bool run_in_keyring(const std::string& filter, int count) {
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
    return run_inner(dir, environment, wrapper, filter, count);
}

TEST(SecretServiceStore, SavesReadsAndDeletesTheEntriesInARealKeyring) {
    EXPECT_TRUE(run_in_keyring("SecretServiceInKeyring.*", 2));
}

TEST(SecretServiceStore, ALockedKeyringRefusesEveryOperation) {
    EXPECT_TRUE(run_in_keyring("SecretServiceLocked.*", 1));
}

TEST(SecretServiceStore, TheStoreConnectsAgainAfterTheKeyringDaemonRestarts) {
    EXPECT_TRUE(run_in_keyring("SecretServiceRestart.*", 1));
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

// Locks the default collection, as the desktop does on a timer or at the screen lock.
void lock_default_collection() {
    const auto reply = qm::testing::run_child(
        {"dbus-send", "--session", "--print-reply", "--dest=org.freedesktop.secrets",
         "/org/freedesktop/secrets", "org.freedesktop.Secret.Service.Lock",
         "array:objpath:/org/freedesktop/secrets/aliases/default"});
    ASSERT_EQ(reply.exit_code, 0);
    ASSERT_NE(reply.out.find("\"/org/freedesktop/secrets/aliases/default\""), std::string::npos)
        << reply.out;
}

// The program's items in the keyring, locked or not, asked of the service by dbus-send.
int stored_items(const std::string& application) {
    const auto reply = qm::testing::run_child(
        {"dbus-send", "--session", "--print-reply", "--dest=org.freedesktop.secrets",
         "/org/freedesktop/secrets", "org.freedesktop.Secret.Service.SearchItems",
         "dict:string:string:application," + application});
    EXPECT_EQ(reply.exit_code, 0);
    int count = 0;
    for (std::size_t at = reply.out.find("object path"); at != std::string::npos;
         at = reply.out.find("object path", at + 1)) {
        ++count;
    }
    return count;
}

// A locked keyring must not read as "no login" nor let a sign-out pass while the tokens stay:
// every operation says there is no access, and nothing is deleted.
TEST(SecretServiceLocked, DISABLED_EveryOperationIsRefusedAndNothingDeleted) {
    const std::string application = "com.quillmarsh.QuillMarshApp.test";
    SecretServiceStore store(application);
    const qm::platform::StoredSession session{SecretString("a"), SecretString("r"),
                                              SecretString("i"), 1714564800};
    ASSERT_TRUE(qm::platform::save_session(store, session));
    const int stored = stored_items(application);
    ASSERT_EQ(stored, 4);
    lock_default_collection();

    const std::string refused = "credential store unavailable: no storage access";
    for (const std::string_view name : {entry::access_token, entry::obs_password}) {
        const auto read = store.get(name);
        ASSERT_FALSE(read) << name;
        EXPECT_EQ(read.error().message(), refused);
        const auto removed = store.remove(name);
        ASSERT_FALSE(removed) << name;
        EXPECT_EQ(removed.error().message(), refused);
        const auto written = store.set(name, SecretString("x"));
        ASSERT_FALSE(written) << name;
        EXPECT_EQ(written.error().message(), refused);
    }
    EXPECT_FALSE(qm::platform::load_session(store));
    EXPECT_FALSE(qm::platform::delete_session(store));
    EXPECT_EQ(stored_items(application), stored);
}

// The daemon is replaced by a new one (which unlocks the same keyring file): the store's old
// connection died with the old daemon, and a later call connects to the new one.
TEST(SecretServiceRestart, DISABLED_TheStoreConnectsToTheNewDaemon) {
    SecretServiceStore store("com.quillmarsh.QuillMarshApp.test");
    ASSERT_TRUE(store.set(entry::refresh_token, SecretString("refresh-xyz")));
    ASSERT_EQ(std::system("echo -n test | gnome-keyring-daemon --replace --unlock "
                          "--components=secrets >/dev/null 2>&1"),
              0);
    std::optional<std::string> read;
    for (int attempt = 0; attempt < 50 && !read; ++attempt) {
        if (auto value = store.get(entry::refresh_token); value && *value) {
            read = std::string((*value)->expose());
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    }
    EXPECT_EQ(read, "refresh-xyz");
    EXPECT_TRUE(store.set(entry::refresh_token, SecretString("second")));
    EXPECT_EQ((*store.get(entry::refresh_token))->expose(), "second");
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
