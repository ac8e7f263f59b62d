#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <expected>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <type_traits>
#include <variant>
#include <vector>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/use_future.hpp>

namespace qm::net {

namespace detail {
// An io_context and a thread pool whose pending work can be destroyed at stop, not only when
// the object itself goes.
class IoContext : public boost::asio::io_context {
  public:
    using boost::asio::io_context::io_context;
    void destroy_pending() { shutdown(); }
};
class ThreadPool : public boost::asio::thread_pool {
  public:
    using boost::asio::thread_pool::thread_pool;
    void destroy_pending() { shutdown(); }
};
}  // namespace detail

// A coroutine of the runtime; every operation of this library is one. Failures are values in
// T (std::expected), never exceptions.
template <typename T>
using Awaitable = boost::asio::awaitable<T>;

struct RuntimeSettings {
    std::size_t worker_threads = 2;
    std::size_t blocking_threads = 2;
};

// The asynchronous runtime: one io_context served by worker threads that run the coroutines
// (sockets, timers), and a separate pool for blocking work (files, the credential store) so
// that such work never holds up a socket.
//
//   auto runtime = Runtime::create({.worker_threads = 2}).value();
//   runtime->spawn(serve(...));                                  // fire and forget
//   auto answer = runtime->block_on(client->send(request));      // from a non-worker thread
//   auto text = co_await runtime->run_blocking([] { return read_file(); });  // inside a task
//   runtime->stop();  // also done by the destructor
class Runtime {
  public:
    using Executor = boost::asio::any_io_executor;

    // Fails with a text when a thread cannot be started (nothing is left running then).
    static std::expected<std::unique_ptr<Runtime>, std::string> create(RuntimeSettings settings);

    Runtime(const Runtime&) = delete;
    Runtime& operator=(const Runtime&) = delete;
    ~Runtime();

    // [any thread]
    Executor executor() noexcept { return io_.get_executor(); }

    // Starts `task` on the workers and forgets it. An exception that escapes the task is
    // swallowed here rather than ending a worker. [any thread]
    void spawn(Awaitable<void> task);

    // Runs `task` on the workers and waits for it. nullopt when the runtime stops before the
    // task ends. [any thread but the workers]
    template <typename T>
    auto block_on(Awaitable<T> task) {
        using Value = std::conditional_t<std::is_void_v<T>, std::monostate, T>;
        auto wrapped = [](Awaitable<T> inner) -> Awaitable<Value> {
            if constexpr (std::is_void_v<T>) {
                co_await std::move(inner);
                co_return std::monostate{};
            } else {
                T value = co_await std::move(inner);
                co_return value;
            }
        };
        if (stopped_) {
            return std::optional<Value>();
        }
        auto future = boost::asio::co_spawn(io_, wrapped(std::move(task)), boost::asio::use_future);
        try {
            return std::optional<Value>(future.get());
        } catch (...) {
            return std::optional<Value>();
        }
    }

    // Runs `work` on the blocking pool; the calling task resumes on its own executor with the
    // result. `work` must not throw. Work that owns anything (captures a string or a shared
    // pointer) is named before the co_await, as g++ 12 destroys a temporary made inside one
    // twice: `auto job = [text] {...}; co_await runtime->run_blocking(std::move(job));`
    // [inside a task]
    template <typename Work>
    Awaitable<std::invoke_result_t<Work&>> run_blocking(Work work) {
        using Result = std::invoke_result_t<Work&>;
        // Named before the co_await: g++ 12 destroys a temporary made inside one twice, which
        // frees what the work owns twice.
        auto job = [work = std::move(work)]() mutable -> Awaitable<Result> { co_return work(); };
        co_return co_await boost::asio::co_spawn(pool_.get_executor(), std::move(job),
                                                 boost::asio::use_awaitable);
    }

    // Stops the workers and the pool and joins their threads; tasks still pending are
    // destroyed without running further (their destructors release what they hold). Safe to
    // call twice. [any thread but the workers]
    void stop();

    // Whether the calling thread is one of the workers. [any thread]
    bool in_worker_thread() const noexcept;

  private:
    explicit Runtime(RuntimeSettings settings);

    detail::IoContext io_;
    boost::asio::executor_work_guard<boost::asio::io_context::executor_type> work_;
    std::vector<std::thread> workers_;
    // Declared after io_ so that it goes first: tasks parked in the pool may own sockets of io_.
    detail::ThreadPool pool_;
    std::atomic<bool> stopped_ = false;
};

// Waits `duration` on the calling task's executor. [inside a task]
Awaitable<void> sleep_for(std::chrono::steady_clock::duration duration);

}  // namespace qm::net
