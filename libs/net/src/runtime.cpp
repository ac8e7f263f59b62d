#include <algorithm>
#include <exception>
#include <system_error>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>

#include <quillmarsh/net/runtime.hpp>

namespace qm::net {

Runtime::Runtime(RuntimeSettings settings)
    : io_(static_cast<int>(std::max<std::size_t>(settings.worker_threads, 1))),
      work_(io_.get_executor()),
      pool_(std::max<std::size_t>(settings.blocking_threads, 1)) {}

std::expected<std::unique_ptr<Runtime>, std::string> Runtime::create(RuntimeSettings settings) {
    std::unique_ptr<Runtime> runtime(new Runtime(settings));
    try {
        const auto count = std::max<std::size_t>(settings.worker_threads, 1);
        for (std::size_t i = 0; i < count; ++i) {
            runtime->workers_.emplace_back([io = &runtime->io_] {
                // A handler that throws would end run(); the worker goes back to work instead.
                while (true) {
                    try {
                        io->run();
                        return;
                    } catch (...) {
                    }
                }
            });
        }
    } catch (const std::system_error& error) {
        runtime->stop();
        return std::unexpected(std::string("could not start the network threads: ") + error.what());
    }
    return runtime;
}

Runtime::~Runtime() {
    stop();
}

void Runtime::spawn(Awaitable<void> task) {
    boost::asio::co_spawn(io_, std::move(task), [](const std::exception_ptr&) {});
}

void Runtime::stop() {
    if (stopped_.exchange(true)) {
        return;
    }
    work_.reset();
    io_.stop();
    for (auto& worker : workers_) {
        if (worker.joinable()) {
            worker.join();
        }
    }
    pool_.stop();
    pool_.join();
    // Pending tasks are destroyed now, so that a caller blocked on one is released and what
    // the tasks hold is let go while the caller's objects still exist. The pool's first: its
    // parked tasks may own sockets of the io_context.
    pool_.destroy_pending();
    io_.destroy_pending();
}

bool Runtime::in_worker_thread() const noexcept {
    const auto self = std::this_thread::get_id();
    return std::ranges::any_of(workers_, [self](const auto& t) { return t.get_id() == self; });
}

Awaitable<void> sleep_for(std::chrono::steady_clock::duration duration) {
    boost::asio::steady_timer timer(co_await boost::asio::this_coro::executor, duration);
    co_await timer.async_wait(boost::asio::as_tuple(boost::asio::use_awaitable));
}

}  // namespace qm::net
