/*
 * Lets several threads replace one file again and again, and checks that each write has a
 * temporary file of its own and that the final content is one writer's whole text.
 */
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include <quillmarsh/platform/atomic_write.hpp>
#include <quillmarsh/testing/temp_dir.hpp>

namespace {

using qm::platform::AtomicWriteHooks;
using qm::platform::AtomicWriteStep;
using qm::platform::write_file_atomically;
namespace fs = std::filesystem;

TEST(AtomicWriteThreads, ConcurrentWritersNeverShareATemporaryFileAndOneWins) {
    const qm::testing::TempDir dir;
    const fs::path target = dir / "settings.toml";
    constexpr int writers = 4;
    constexpr int rounds = 25;

    std::mutex mutex;
    std::set<fs::path> temporaries;
    int created = 0;
    const AtomicWriteHooks hooks{[&](AtomicWriteStep step, const fs::path& temporary) {
        if (step == AtomicWriteStep::Created) {
            // All writers share this hook, so the set and the counter need the lock.
            const std::lock_guard lock(mutex);
            temporaries.insert(temporary);
            ++created;
        }
    }};
    std::set<std::string> contents;
    std::vector<std::thread> threads;
    for (int w = 0; w < writers; ++w) {
        for (int r = 0; r < rounds; ++r) {
            // Length and letter identify each write: writer 2 in round 7 writes 1207 times "c". A
            // mixture of two writes would match nothing in the set.
            contents.insert(std::string(1000 + w * 100 + r, static_cast<char>('a' + w)));
        }
        threads.emplace_back([&, w] {
            for (int r = 0; r < rounds; ++r) {
                const auto done = write_file_atomically(
                    target, std::string(1000 + w * 100 + r, static_cast<char>('a' + w)), hooks);
                EXPECT_TRUE(done) << done.error().message();
            }
        });
    }
    for (auto& t : threads) {
        t.join();
    }
    EXPECT_EQ(created, writers * rounds);
    // Equal to the number of creations only if no temporary path was used twice, even in different
    // rounds.
    EXPECT_EQ(temporaries.size(), static_cast<std::size_t>(writers * rounds));
    EXPECT_TRUE(contents.contains(qm::testing::read_bytes(target)));
    // No temporary file may remain beside the target.
    EXPECT_EQ(dir.names(), std::vector<std::string>{"settings.toml"});
}

}  // namespace
