#include <atomic>
#include <chrono>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <utility>

#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <gtest/gtest.h>

#include <quillmarsh/net/runtime.hpp>

namespace qm::net {
namespace {

using namespace std::chrono_literals;

std::unique_ptr<Runtime> make_runtime(std::size_t workers = 3) {
    auto runtime = Runtime::create({.worker_threads = workers, .blocking_threads = 2});
    EXPECT_TRUE(runtime.has_value());
    return std::move(*runtime);
}

TEST(Runtime, TasksRunOnTheWorkersAndBlockOnGivesTheirValue) {
    auto runtime = make_runtime();
    std::atomic<int> done = 0;
    std::mutex mutex;
    std::set<std::thread::id> seen;
    Runtime* rt = runtime.get();
    for (int i = 0; i < 64; ++i) {
        runtime->spawn([](Runtime* rt, std::atomic<int>* done, std::mutex* mutex,
                          std::set<std::thread::id>* seen) -> Awaitable<void> {
            co_await sleep_for(1ms);
            EXPECT_TRUE(rt->in_worker_thread());
            {
                std::lock_guard lock(*mutex);
                seen->insert(std::this_thread::get_id());
            }
            ++*done;
        }(rt, &done, &mutex, &seen));
    }
    auto value = runtime->block_on([]() -> Awaitable<int> {
        co_await sleep_for(5ms);
        co_return 42;
    }());
    ASSERT_TRUE(value.has_value());
    EXPECT_EQ(*value, 42);
    while (done.load() < 64) {
        std::this_thread::sleep_for(1ms);
    }
    EXPECT_FALSE(runtime->in_worker_thread());
    EXPECT_GE(seen.size(), 1u);
}

// Blocking work leaves the workers free: a timer task completes while the blocking work still
// waits, and the task that handed off its work resumes on a worker with the result.
TEST(Runtime, BlockingWorkRunsOffTheWorkersAndReturnsToThem) {
    auto runtime = make_runtime(1);
    std::atomic<bool> release = false;
    std::atomic<bool> timer_ran = false;
    Runtime* rt = runtime.get();
    runtime->spawn([](std::atomic<bool>* timer_ran) -> Awaitable<void> {
        co_await sleep_for(1ms);
        *timer_ran = true;
    }(&timer_ran));
    auto result = runtime->block_on([](Runtime* rt, std::atomic<bool>* release,
                                       std::atomic<bool>* timer_ran) -> Awaitable<std::string> {
        auto text = co_await rt->run_blocking([rt, release, timer_ran] {
            EXPECT_FALSE(rt->in_worker_thread());
            while (!timer_ran->load()) {
                std::this_thread::sleep_for(1ms);
            }
            *release = true;
            return std::string("from the pool");
        });
        EXPECT_TRUE(rt->in_worker_thread());
        co_return text;
    }(rt, &release, &timer_ran));
    EXPECT_EQ(result.value_or(""), "from the pool");
    EXPECT_TRUE(release.load());
}

struct DropFlag {
    std::atomic<int>* drops;
    ~DropFlag() { ++*drops; }
};

// Stopping with tasks parked on long timers and on the blocking pool ends at once, releases
// what the tasks own, and lets a caller blocked on one of them go.
TEST(Runtime, StopDestroysPendingTasksAndReleasesWaiters) {
    auto runtime = make_runtime();
    std::atomic<int> drops = 0;
    std::atomic<int> parked = 0;
    for (int i = 0; i < 8; ++i) {
        runtime->spawn([](std::atomic<int>* drops, std::atomic<int>* parked) -> Awaitable<void> {
            DropFlag flag{drops};
            ++*parked;
            co_await sleep_for(1h);
        }(&drops, &parked));
    }
    std::optional<std::optional<int>> blocked_result;
    std::thread waiter([&] {
        blocked_result = runtime->block_on(
            [](std::atomic<int>* drops, std::atomic<int>* parked) -> Awaitable<int> {
                DropFlag flag{drops};
                ++*parked;
                co_await sleep_for(1h);
                co_return 1;
            }(&drops, &parked));
    });
    // Every task holds its flag before the stop, however slowly the workers start.
    const auto until = std::chrono::steady_clock::now() + 30s;
    while (parked.load() < 9 && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(1ms);
    }
    EXPECT_EQ(parked.load(), 9);
    runtime->stop();
    waiter.join();
    ASSERT_TRUE(blocked_result.has_value());
    EXPECT_FALSE(blocked_result->has_value());
    EXPECT_EQ(drops.load(), 9);
    runtime->stop();
    EXPECT_FALSE(runtime->block_on([]() -> Awaitable<int> { co_return 1; }()).has_value());
}

// Work that owns something (a string, a shared cache) gives it up exactly once.
TEST(Runtime, BlockingWorkReleasesWhatItOwnsOnce) {
    struct Owner {
        std::atomic<int>* releases;
        std::string text;
        Owner(std::atomic<int>* releases, std::string text)
            : releases(releases), text(std::move(text)) {}
        Owner(Owner&& other) noexcept
            : releases(std::exchange(other.releases, nullptr)), text(std::move(other.text)) {}
        ~Owner() {
            if (releases != nullptr) {
                ++*releases;
            }
        }
    };
    auto runtime = make_runtime();
    std::atomic<int> releases = 0;
    const std::string text(100, 'x');
    auto result = runtime->block_on(
        [](Runtime* rt, std::atomic<int>* releases, std::string text) -> Awaitable<std::string> {
            auto work = [owner = Owner(releases, text)] { return owner.text; };
            co_return co_await rt->run_blocking(std::move(work));
        }(runtime.get(), &releases, text));
    EXPECT_EQ(result.value_or(""), text);
    // The pool's thread may still be releasing the work after the result has arrived: once its
    // threads are joined it has.
    runtime->stop();
    EXPECT_EQ(releases.load(), 1);
}

TEST(Runtime, AnExceptionEscapingATaskDoesNotEndTheWorkers) {
    auto runtime = make_runtime(1);
    runtime->spawn([]() -> Awaitable<void> {
        co_await sleep_for(0ms);
        throw std::runtime_error("escaped");
    }());
    auto value = runtime->block_on([]() -> Awaitable<int> {
        co_await sleep_for(2ms);
        co_return 7;
    }());
    EXPECT_EQ(value.value_or(0), 7);
}

}  // namespace
}  // namespace qm::net
