/*
 * Runs FileSettingsStore against real files in temporary folders: first saves, damaged and
 * unreadable files, text that cannot be written, and saves cut short by SIGKILL. A test typically
 * puts a file in some state, calls load or save, and then looks at the result, the warnings
 * collected by Recorded and the names left in the folder. Two kinds of trouble are kept apart.
 * Contents that do not parse are moved to a .bak file and load returns the defaults, while a file
 * that cannot be read makes load return an error and stays where it is.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <quillmarsh/platform/app_paths.hpp>
#include <quillmarsh/platform/settings_file.hpp>
#include <quillmarsh/platform/settings_store.hpp>
#include <quillmarsh/testing/temp_dir.hpp>

#include "random_settings.hpp"

namespace {

using namespace qm::domain;
using qm::platform::AtomicWriteStep;
using qm::platform::FileSettingsStore;
using qm::platform::serialize_settings;
using qm::platform::StoreError;
using qm::platform::Warning;
using qm::testing::file_names;
using qm::testing::read_bytes;
using qm::testing::TempDir;
using qm::testing::write_bytes;
namespace fs = std::filesystem;

// The warnings a store sent, as "message {name=value, …}" lines.
struct Recorded {
    std::vector<std::string> lines;

    // The callback keeps a pointer to this object, so a Recorded must stay in place and outlive
    // the store that uses it. The tests declare it before the store, which destroys it afterwards.
    // Lines are kept in the order the warnings were sent, and later loads add to the same list.
    FileSettingsStore::Options options() {
        FileSettingsStore::Options options;
        options.warn = [this](const Warning& w) {
            EXPECT_EQ(w.target, "quillmarsh_desktop_platform::settings_store");
            std::string line(w.message);
            for (const auto& field : w.fields) {
                line += " " + std::string(field.name) + "=" + field.value;
            }
            lines.push_back(line);
        };
        return options;
    }
};

// Builds an equal value on each call, so tests can save one copy and compare with another. The
// device name contains quotes and the profile key a space, which TOML allows only in a quoted key.
Settings customised() {
    Settings s;
    s.theme = Theme::Light;
    s.audio.input_device = device_key_to_setting({"ALSA", "hw:2", "Mic \"Pro\""});
    s.audio.input_channel = InputChannel::channel(2);
    s.streaming.obs_port = 4460;
    s.voice_profiles["user 1"] = {210.0f};
    return s;
}

TEST(SettingsStore, MissingFileGivesDefaultsAndTheFirstSaveWritesTheDefaultFile) {
    const TempDir dir;
    Recorded warnings;
    FileSettingsStore store(dir / "settings.toml", warnings.options());
    // A file that is not there is no error: load gives the defaults and must not create anything
    // in the folder.
    EXPECT_EQ(store.load(), Settings{});
    EXPECT_TRUE(dir.names().empty());

    ASSERT_TRUE(store.save(Settings{}));
    // Comparing bytes pins the layout as well as the values, so a change to a default or to the
    // writer's format also needs a new fixture.
    EXPECT_EQ(read_bytes(dir / "settings.toml"),
              read_bytes(QM_PLATFORM_FIXTURES "/default-settings.toml"));
    EXPECT_EQ(dir.names(), std::vector<std::string>{"settings.toml"});

    // An empty file is valid TOML: defaults, no warning, no backup.
    write_bytes(dir / "settings.toml", "");
    EXPECT_EQ(store.load(), Settings{});
    EXPECT_TRUE(warnings.lines.empty());
    EXPECT_EQ(dir.names(), std::vector<std::string>{"settings.toml"});
}

TEST(SettingsStore, SavedSettingsLoadBackEqual) {
    const TempDir dir;
    // The test does not create "nested"; the first save has to.
    FileSettingsStore store(dir / "nested/settings.toml");
    qm::platform::test::RandomSettings random(77);
    for (int i = 0; i < 50; ++i) {
        // Loading returns the normal form, so the settings are sanitized before saving or the
        // comparison could fail. Each round saves over the file of the round before, so remains of
        // a longer earlier text would show up too.
        const Settings s = random.next().sanitized();
        ASSERT_TRUE(store.save(s));
        EXPECT_EQ(store.load(), s) << read_bytes(store.file());
    }
}

TEST(SettingsStore, ADamagedFileIsBackedUpAndTheDefaultsUsed) {
    // PATH in warning_start is replaced by the real file name inside the loop, because each case
    // gets its own folder. The byte 0xFF cannot occur in UTF-8, so the third case is rejected for
    // its encoding.
    const struct {
        const char* what;
        std::string bytes;
        std::string warning_start;
    } cases[] = {
        {"syntax error", "theme = \"dark\"\n[audio\n",
         "corrupt settings file; using defaults path=PATH error="},
        {"key twice", "theme = \"dark\"\ntheme = \"dark\"\n",
         "corrupt settings file; using defaults path=PATH error="},
        {"not UTF-8", "theme = \"dark\xFF\"\n", "settings file is not UTF-8 path=PATH"},
    };
    for (const auto& c : cases) {
        const TempDir dir;
        const fs::path file = dir / "settings.toml";
        Recorded warnings;
        FileSettingsStore store(file, warnings.options());
        // An existing backup must give way to the newer damaged file; the byte comparison after
        // the load checks this.
        write_bytes(dir / "settings.toml.bak", "an older backup");
        write_bytes(file, c.bytes);

        EXPECT_EQ(store.load(), Settings{}) << c.what;
        ASSERT_EQ(warnings.lines.size(), 1u) << c.what;
        std::string expected = c.warning_start;
        expected.replace(expected.find("PATH"), 4, file.string());
        EXPECT_EQ(warnings.lines[0].substr(0, expected.size()), expected) << c.what;
        // Parse errors must say on which line they occurred. The encoding warning is not held to
        // that.
        if (c.warning_start.starts_with("corrupt")) {
            EXPECT_NE(warnings.lines[0].find("line "), std::string::npos) << warnings.lines[0];
        }
        // The damaged file is moved, not copied: only the backup name remains after the load.
        EXPECT_EQ(dir.names(), std::vector<std::string>{"settings.toml.bak"}) << c.what;
        EXPECT_EQ(read_bytes(dir / "settings.toml.bak"), c.bytes) << c.what;

        // The next save writes a good file beside the backup.
        ASSERT_TRUE(store.save(customised())) << c.what;
        EXPECT_EQ(store.load(), customised()) << c.what;
        EXPECT_EQ(dir.names(), (std::vector<std::string>{"settings.toml", "settings.toml.bak"}));
        EXPECT_EQ(warnings.lines.size(), 1u) << c.what;
    }
}

TEST(SettingsStore, ABackupThatCannotBeMadeLeavesTheFileForTheNextSave) {
    const TempDir dir;
    const fs::path file = dir / "settings.toml";
    // A folder with something in it blocks the backup name, because a file cannot be renamed over
    // it. This works for root too, unlike a test built on permissions.
    fs::create_directories(dir / "settings.toml.bak/kept");
    write_bytes(file, "[[[");
    Recorded warnings;
    FileSettingsStore store(file, warnings.options());

    EXPECT_EQ(store.load(), Settings{});
    // The order matters: first the warning about the damaged file, then the one about the failed
    // backup. The load still succeeds with the defaults.
    ASSERT_EQ(warnings.lines.size(), 2u);
    EXPECT_TRUE(warnings.lines[0].starts_with("corrupt settings file; using defaults"));
    EXPECT_TRUE(warnings.lines[1].starts_with(
        "cannot back up the corrupt settings file path=" + file.string() + " error="))
        << warnings.lines[1];
    // With no backup made, the damaged file is the only copy of the contents, so load must leave
    // its bytes alone. The save below does replace it.
    EXPECT_EQ(read_bytes(file), "[[[");

    ASSERT_TRUE(store.save(customised()));
    EXPECT_EQ(store.load(), customised());
}

// Settings that are there but cannot be read fail the load and stay as they are: the defaults
// the program then runs with must not be saved over them.
TEST(SettingsStore, SettingsThatCannotBeReadFailTheLoadAndAreLeftAlone) {
    const TempDir dir;
    // The lambdas capture nothing, so they convert to plain function pointers. Each one gets the
    // path of the settings file and puts something unreadable there.
    struct Case {
        const char* what;
        void (*make)(const fs::path& file);
    };
    std::vector<Case> cases = {
        {"a folder in its place", [](const fs::path& file) { fs::create_directories(file / "x"); }},
        // Reading a process's memory from its start fails with an i/o error, whoever reads it.
        {"a read that fails",
         [](const fs::path& file) { fs::create_symlink("/proc/self/mem", file); }},
    };
    // Root can read a file whatever its permission bits say, so this case would not fail for root.
    if (::geteuid() != 0) {
        cases.push_back({"no read permission", [](const fs::path& file) {
                             write_bytes(file, "theme = \"light\"\n");
                             fs::permissions(file, fs::perms::none);
                         }});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The case's description doubles as its folder name, which keeps the cases apart. The save
        // after the loop uses the first of these folders by name, so the two strings must match.
        const fs::path file = dir / c.what / "settings.toml";
        fs::create_directories(file.parent_path());
        c.make(file);
        Recorded warnings;
        FileSettingsStore store(file, warnings.options());

        const auto loaded = store.load();
        ASSERT_FALSE(loaded.has_value());
        EXPECT_EQ(loaded.error().kind, StoreError::Kind::Io);
        EXPECT_TRUE(loaded.error().message().starts_with("i/o error: "))
            << loaded.error().message();
        ASSERT_EQ(warnings.lines.size(), 1u);
        EXPECT_TRUE(warnings.lines[0].starts_with(
            "cannot read settings; using defaults path=" + file.string() + " error="))
            << warnings.lines[0];
        // The entry is still there under its own name, with no backup or temporary file beside it.
        EXPECT_EQ(file_names(file.parent_path()), std::vector<std::string>{"settings.toml"});
    }
    // A folder in the file's place cannot be saved over either.
    const auto saved = FileSettingsStore(dir / "a folder in its place" / "settings.toml").save({});
    ASSERT_FALSE(saved);
    EXPECT_EQ(saved.error().kind, StoreError::Kind::Io);
}

TEST(SettingsStore, TextThatIsNotUtf8FailsToSaveAndKeepsTheFile) {
    const TempDir dir;
    FileSettingsStore store(dir / "settings.toml");
    ASSERT_TRUE(store.save(customised()));
    Settings bad;
    // The byte 0xC0 cannot occur in UTF-8, so the text cannot be written. The save must fail
    // without touching the target, and the load at the end still finds the settings saved before.
    bad.streaming.obs_host = "host\xC0";
    const auto saved = store.save(bad);
    ASSERT_FALSE(saved);
    EXPECT_EQ(saved.error().message(),
              "serialization error: an error occurred when writing a value");
    EXPECT_EQ(store.load(), customised());
}

// A child process saves `next` over `previous` and is killed the moment it reaches `step`.
TEST(SettingsStore, ASaveKilledAtAnyStepLeavesTheOldOrTheNewFile) {
    const Settings previous = customised();
    // The new settings differ in one value and have one more profile, so the old and new texts
    // cannot be mistaken for each other.
    Settings next = customised();
    next.theme = Theme::Dark;
    next.voice_profiles["another"] = {99.5f};
    const std::string previous_text = serialize_settings(previous).value();
    const std::string next_text = serialize_settings(next).value();

    for (const AtomicWriteStep step :
         {AtomicWriteStep::Created, AtomicWriteStep::Written, AtomicWriteStep::Flushed,
          AtomicWriteStep::Closed, AtomicWriteStep::Renamed}) {
        for (const bool had_file : {true, false}) {
            const std::string what = "step " + std::to_string(static_cast<int>(step)) +
                                     (had_file ? " over a file" : " without a file");
            const TempDir dir;
            const fs::path file = dir / "settings.toml";
            if (had_file) {
                ASSERT_TRUE(FileSettingsStore(file).save(previous));
            }

            // The save runs in a child process so that the kill ends only that process and the
            // test can inspect what is left on disk.
            const pid_t child = ::fork();
            ASSERT_GE(child, 0);
            // The child must never return into the test framework. If the save finishes, _exit
            // ends it without running destructors, so objects copied from the parent, such as the
            // TempDir, do nothing here.
            if (child == 0) {
                FileSettingsStore::Options options;
                // SIGKILL cannot be caught, so no cleanup code runs after the chosen step, much as
                // in a sudden crash.
                options.write_hooks.after_step = [step](AtomicWriteStep reached, const fs::path&) {
                    if (reached == step) {
                        ::raise(SIGKILL);
                    }
                };
                FileSettingsStore store(file, std::move(options));
                (void)store.save(next);
                ::_exit(0);
            }
            int status = 0;
            // Waiting also reaps the child, so its process no longer exists when the next store is
            // opened below.
            ASSERT_EQ(::waitpid(child, &status, 0), child);
            // A child that got to _exit(0) was not ended by a signal, so this also proves that the
            // save reached the chosen step.
            ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << what;

            // Before the rename the killed write leaves its temporary file beside the target.
            const std::size_t leftovers = step == AtomicWriteStep::Renamed ? 0 : 1;
            // The target exists if it was there before or the rename has happened. A kill at
            // Closed over a file leaves 1 + 1 = 2 names, the same kill without a file 0 + 1 = 1,
            // and a kill at Renamed 1 + 0 = 1.
            const std::size_t target = step == AtomicWriteStep::Renamed || had_file ? 1 : 0;
            // Counted before a new store is opened, because the new store removes the leftover
            // file.
            EXPECT_EQ(file_names(dir.path()).size(), target + leftovers) << what;

            Recorded warnings;
            FileSettingsStore store(file, warnings.options());
            if (step == AtomicWriteStep::Renamed) {
                // The whole text is compared as well as the loaded value, so a partly written file
                // cannot pass.
                EXPECT_EQ(read_bytes(file), next_text) << what;
                EXPECT_EQ(store.load(), next) << what;
            } else if (had_file) {
                EXPECT_EQ(read_bytes(file), previous_text) << what;
                EXPECT_EQ(store.load(), previous) << what;
            } else {
                EXPECT_FALSE(fs::exists(file)) << what;
                EXPECT_EQ(store.load(), Settings{}) << what;
            }
            EXPECT_TRUE(warnings.lines.empty()) << what;
            // Its process is gone: the next start removes what it left.
            EXPECT_EQ(file_names(dir.path()).size(), target) << what;
        }
    }
}

TEST(SettingsStore, TheConfigDirVariablePlacesTheSettingsFile) {
    const TempDir dir;
    ::setenv("QUILLMARSH_CONFIG_DIR", (dir / "portable").c_str(), 1);
    // The variable is set only around this call and cleared before the first assertion, so a
    // failure cannot leave it behind for other tests in the process.
    const auto paths = qm::platform::resolve_app_paths();
    ::unsetenv("QUILLMARSH_CONFIG_DIR");
    ASSERT_TRUE(paths);
    FileSettingsStore store(paths->settings_file());
    ASSERT_TRUE(store.save(customised()));
    // The variable names the folder itself: the settings file lies directly in it, with no further
    // folder in between.
    EXPECT_EQ(file_names(dir / "portable"), std::vector<std::string>{"settings.toml"});
    EXPECT_EQ(store.load(), customised());
}

}  // namespace
