#pragma once

#include <functional>
#include <memory>

#include <quillmarsh/net/runtime.hpp>
#include <quillmarsh/shell/messages.hpp>
#include <quillmarsh/ui/runtime/task.hpp>

// The bridge between the toolkit's tasks and the asynchronous runtime's coroutines: the task's
// job only starts the coroutine on the runtime and returns, so no toolkit worker waits on the
// network; the coroutine hands its messages back through the task's sender. An aborted task (or
// a stopped stream) cancels its coroutine within one poll of the stop flag (Asio cancellation,
// so a sign-in's loopback server closes at once).
//
//     return net_task(ports.runtime, [api] { return fetch(api); });   // Awaitable<Message>
namespace qm::shell {

// How often a running coroutine looks whether its task was aborted.
inline constexpr auto stop_poll_interval = std::chrono::milliseconds(100);

// Runs `body` with the sender until it returns or the task is stopped.
ui::Task net_job(std::shared_ptr<net::Runtime> runtime,
                 std::function<net::Awaitable<void>(ui::Sender)> body);

// Runs `work` and delivers the one message it yields (nothing when stopped first).
ui::Task net_task(std::shared_ptr<net::Runtime> runtime,
                  std::function<net::Awaitable<Message>()> work);

// The body of a subscription stream on the runtime (see net_job).
ui::Task::Job net_stream(std::shared_ptr<net::Runtime> runtime,
                         std::function<net::Awaitable<void>(ui::Sender)> body);

}  // namespace qm::shell
