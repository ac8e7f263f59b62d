#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <unistd.h>

#include <quillmarsh/platform/atomic_write.hpp>
#include <quillmarsh/testing/temp_dir.hpp>

namespace {

using qm::platform::AtomicWriteHooks;
using qm::platform::AtomicWriteStep;
using qm::platform::write_file_atomically;
using qm::testing::file_names;
using qm::testing::read_bytes;
using qm::testing::TempDir;
using qm::testing::write_bytes;
namespace fs = std::filesystem;

TEST(AtomicWrite, ReplacesTheTargetAndLeavesNothingElse) {
    const TempDir dir;
    const struct {
        const char* what;
        fs::path target;
        std::string bytes;
    } cases[] = {
        {"new file in missing folders", dir / "a/b/settings.toml", "x = 1\n"},
        {"replace", dir / "a/b/settings.toml", std::string("second\0with nul", 15)},
        {"zero bytes", dir / "a/b/settings.toml", ""},
        {"large", dir / "c/big.bin", std::string(3 << 20, 'q')},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(write_file_atomically(c.target, c.bytes)) << c.what;
        EXPECT_EQ(read_bytes(c.target), c.bytes) << c.what;
        EXPECT_EQ(file_names(c.target.parent_path()),
                  std::vector<std::string>{c.target.filename().string()})
            << c.what;
    }
}

TEST(AtomicWrite, TemporaryNamesCarryPidAndAProcessWideCounter) {
    const TempDir dir;
    std::vector<fs::path> temporaries;
    const AtomicWriteHooks hooks{[&](AtomicWriteStep step, const fs::path& temporary) {
        if (step == AtomicWriteStep::Created) {
            temporaries.push_back(temporary);
            // The temporary file lies beside the target while the write is in progress.
            EXPECT_TRUE(fs::exists(temporary));
        }
    }};
    // A bare name writes its temporary file in the current folder.
    const fs::path previous = fs::current_path();
    fs::current_path(dir.path());
    ASSERT_TRUE(write_file_atomically("settings.toml", "a", hooks));
    fs::current_path(previous);
    ASSERT_TRUE(write_file_atomically(dir / "cache/profile.json", "b", hooks));

    ASSERT_EQ(temporaries.size(), 2u);
    const std::string prefix = "settings.toml.tmp-" + std::to_string(::getpid()) + "-";
    EXPECT_EQ(temporaries[0].parent_path(), fs::path("."));
    const std::string first = temporaries[0].filename().string();
    ASSERT_EQ(first.rfind(prefix, 0), 0u) << first;
    const std::uint64_t n = std::stoull(first.substr(prefix.size()));
    EXPECT_EQ(temporaries[1],
              dir / "cache" /
                  ("profile.json.tmp-" + std::to_string(::getpid()) + "-" + std::to_string(n + 1)));
    EXPECT_EQ(read_bytes(dir / "settings.toml"), "a");
}

// Interrupted writes leave their temporary files; those of processes that are gone are removed,
// those of running ones (this one included) and files of other names are kept.
TEST(AtomicWrite, StaleTemporaryFilesOfEndedProcessesAreRemoved) {
    const TempDir dir;
    // No process has an id at or above the system's limit.
    std::ifstream limit_file("/proc/sys/kernel/pid_max");
    long long pid_max = 0;
    ASSERT_TRUE(limit_file >> pid_max);
    const std::string gone = std::to_string(pid_max);
    const std::string own = std::to_string(::getpid());
    const std::string running = std::to_string(::getppid());
    const std::vector<std::string> kept = {
        "settings.toml",
        "settings.toml.tmp-" + own + "-1",
        "settings.toml.tmp-" + running + "-2",
        "settings.toml.tmp-" + gone + "-x",
        "settings.toml.tmp-" + gone,
        "settings.toml.bak",
        "other.toml.tmp-" + gone + "-1",
    };
    const std::vector<std::string> stale = {"settings.toml.tmp-" + gone + "-1",
                                            "settings.toml.tmp-" + gone + "-18446744073709551615"};
    for (const auto& name : kept) {
        write_bytes(dir / name, "k");
    }
    for (const auto& name : stale) {
        write_bytes(dir / name, "s");
    }
    qm::platform::remove_stale_temporary_files(dir / "settings.toml");
    auto expected = kept;
    std::ranges::sort(expected);
    EXPECT_EQ(file_names(dir.path()), expected);
}

TEST(AtomicWrite, FailuresLeaveTheOldStateAndNoTemporaryFile) {
    const TempDir dir;
    // The rename fails: the target is a folder that is not empty.
    fs::create_directories(dir / "busy.toml/inside");
    const auto renamed = write_file_atomically(dir / "busy.toml", "new");
    ASSERT_FALSE(renamed);
    EXPECT_FALSE(renamed.error().message().empty());
    EXPECT_TRUE(fs::is_directory(dir / "busy.toml/inside"));

    // The folder cannot be created: a file stands where it would go.
    write_bytes(dir / "plain", "old");
    const auto created = write_file_atomically(dir / "plain/settings.toml", "new");
    ASSERT_FALSE(created);
    EXPECT_EQ(read_bytes(dir / "plain"), "old");

    EXPECT_EQ(dir.names(), (std::vector<std::string>{"busy.toml", "plain"}));
}

}  // namespace
