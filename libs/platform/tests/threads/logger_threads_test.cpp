/*
 * Drives the logger from several threads, first through an object of its own to compare the file
 * with what was sent, then through the global logging set up by init_logging, which is torn down
 * while a thread still logs.
 */
#include <atomic>
#include <set>
#include <sstream>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <quillmarsh/platform/logging.hpp>
#include <quillmarsh/testing/temp_dir.hpp>

namespace qm::platform {
namespace {

using testing::TempDir;

TEST(LoggerThreads, LinesFromManyThreadsArriveWholeAndOnce) {
    TempDir dir;
    auto logger = Logger::create(dir.path());
    ASSERT_TRUE(logger.has_value());
    constexpr int threads = 6;
    constexpr int lines_per_thread = 2000;
    std::vector<std::thread> writers;
    for (int t = 0; t < threads; ++t) {
        writers.emplace_back([&, t] {
            for (int i = 0; i < lines_per_thread; ++i) {
                const LogField fields[] = {{"thread", std::to_string(t)}, {"i", std::to_string(i)}};
                (*logger)->log(LogLevel::Info, "quillmarsh_test", "line", fields);
            }
        });
    }
    for (auto& w : writers) {
        w.join();
    }
    (*logger)->finish();
    // Checked first, because a dropped line would make the count at the end fall short.
    EXPECT_EQ((*logger)->dropped_lines(), 0u);

    const auto names = dir.names();
    ASSERT_EQ(names.size(), 1u);
    std::istringstream text(testing::read_bytes(dir / names[0]));
    std::set<std::string> seen;
    for (std::string line; std::getline(text, line);) {
        const auto at = line.find("  INFO quillmarsh_test: line thread=");
        // A line that ran into another, or lost its start, would not have this text at position
        // 27.
        ASSERT_EQ(at, 27u) << line;  // the timestamp is 27 characters
        // Without the timestamp, thread and number identify the line, so 6 * 2000 = 12,000
        // different ones are expected.
        seen.insert(line.substr(at));
    }
    EXPECT_EQ(seen.size(), static_cast<std::size_t>(threads * lines_per_thread));
}

TEST(LoggerThreads, ReleasingTheGuardWhileOthersLogIsSafe) {
    TempDir dir;
    // The optional lets the test destroy the guard at a chosen moment.
    auto guard = std::make_optional(init_logging(dir.path(), {}));
    ASSERT_TRUE(guard->has_value());
    std::atomic<bool> stop{false};
    std::thread writer([&] {
        while (!stop.load()) {
            QM_LOG(LogLevel::Info, "quillmarsh_test", "busy", {"n", "1"});
        }
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    guard.reset();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // Set only after a second pause, so the writer has time to log after the release too.
    stop = true;
    writer.join();
    EXPECT_FALSE(log_enabled(LogLevel::Error, "quillmarsh_test"));
}

}  // namespace
}  // namespace qm::platform
