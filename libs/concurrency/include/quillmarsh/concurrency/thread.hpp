#pragma once

#include <exception>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <type_traits>
#include <utility>
#include <variant>

namespace qm {

// Why a thread could not be started.
struct ThreadStartError {
    std::string name;
    std::string reason;
    std::string message() const { return "cannot start thread " + name + ": " + reason; }
};

// A thread body that ended by an exception instead of returning.
struct ThreadPanic {
    std::string what;
    std::string message() const { return "thread ended abnormally: " + what; }
};

namespace detail {

// A thread body behind one non-template interface (std::move_only_function is missing from some
// standard libraries the code is built with).
class ThreadBody {
  public:
    virtual ~ThreadBody() = default;
    virtual void run() noexcept = 0;
};

template <class F>
class ThreadBodyOf final : public ThreadBody {
  public:
    explicit ThreadBodyOf(F body) : body_(std::move(body)) {}
    void run() noexcept override { body_(); }

  private:
    F body_;
};

// Starts `body` on a new thread named `name`.
std::expected<std::thread, ThreadStartError> start_named_thread(std::string name,
                                                                std::unique_ptr<ThreadBody> body);
// Describes the exception being handled, for ThreadPanic.
std::string describe_current_exception();

template <class R>
struct ThreadOutcome {
    std::optional<std::conditional_t<std::is_void_v<R>, std::monostate, R>> value;
    std::string panic;
};

}  // namespace detail

// Owns a started thread and its outcome. Destroying a handle that was not joined joins it, so a
// thread never outlives the object that started it unnoticed.
template <class R>
class JoinHandle {
  public:
    JoinHandle(JoinHandle&&) noexcept = default;
    JoinHandle& operator=(JoinHandle&& other) noexcept {
        if (this != &other) {
            if (thread_.joinable()) {
                thread_.join();
            }
            thread_ = std::move(other.thread_);
            outcome_ = std::move(other.outcome_);
        }
        return *this;
    }
    ~JoinHandle() {
        if (thread_.joinable()) {
            thread_.join();
        }
    }

    std::thread::id id() const noexcept { return thread_.get_id(); }

    // Lets the thread run on its own: it is never joined and its outcome is dropped. For threads
    // that live as long as the process and are stopped through their queue.
    void detach() { thread_.detach(); }
    bool joinable() const noexcept { return thread_.joinable(); }

    // Waits for the thread; its return value, or the panic when its body threw.
    auto join() -> std::expected<std::conditional_t<std::is_void_v<R>, void, R>, ThreadPanic> {
        thread_.join();
        if (!outcome_->value) {
            return std::unexpected(ThreadPanic{std::move(outcome_->panic)});
        }
        if constexpr (std::is_void_v<R>) {
            return {};
        } else {
            return std::move(*outcome_->value);
        }
    }

  private:
    template <class F>
    friend auto spawn_thread(std::string name, F body)
        -> std::expected<JoinHandle<std::invoke_result_t<F>>, ThreadStartError>;

    JoinHandle(std::thread thread, std::shared_ptr<detail::ThreadOutcome<R>> outcome)
        : thread_(std::move(thread)), outcome_(std::move(outcome)) {}

    std::thread thread_;
    std::shared_ptr<detail::ThreadOutcome<R>> outcome_;
};

// Starts `body` on a new thread with the given name (cut to what the platform keeps: 15 bytes on
// Linux). Every exception of the body is caught and reported by join(); a thread that cannot be
// started is an error, never silently missing.
template <class F>
auto spawn_thread(std::string name, F body)
    -> std::expected<JoinHandle<std::invoke_result_t<F>>, ThreadStartError> {
    using R = std::invoke_result_t<F>;
    auto outcome = std::make_shared<detail::ThreadOutcome<R>>();
    auto run = [outcome, body = std::move(body)]() mutable noexcept {
        try {
            if constexpr (std::is_void_v<R>) {
                body();
                outcome->value.emplace();
            } else {
                outcome->value.emplace(body());
            }
        } catch (...) {
            outcome->panic = detail::describe_current_exception();
        }
    };
    auto thread = detail::start_named_thread(
        std::move(name), std::make_unique<detail::ThreadBodyOf<decltype(run)>>(std::move(run)));
    if (!thread) {
        return std::unexpected(std::move(thread.error()));
    }
    return JoinHandle<R>(std::move(*thread), std::move(outcome));
}

// The current thread's name as the platform keeps it.
std::string current_thread_name();

// Test hook: the next `count` thread starts fail as if the system refused them.
void fail_next_thread_starts_for_testing(int count);

}  // namespace qm
