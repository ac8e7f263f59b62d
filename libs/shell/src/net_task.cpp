/*
 * Runs coroutines on the network runtime on behalf of toolkit tasks. net_task wraps its work in
 * deliver and passes it to net_job, which makes a task of the job from net_stream; that job spawns
 * drive, where the body races against a poll of the sender's stop flag.
 */
#include "net_task.hpp"

#include <utility>

#include <quillmarsh/net/first_of.hpp>

namespace qm::shell {
namespace {

// The flag is read before the first sleep, so a task stopped before it started ends without
// waiting.
net::Awaitable<void> until_stopped(ui::Sender sender) {
    while (!sender.stop_requested()) {
        co_await net::sleep_for(stop_poll_interval);
    }
}

net::Awaitable<void> drive(ui::Sender sender, net::Awaitable<void> body) {
    auto watch = until_stopped(sender);
    co_await net::first_of(std::move(body), std::move(watch));
}

// The send comes after the await, so work cancelled midway sends nothing.
net::Awaitable<void> deliver(net::Awaitable<Message> work, ui::Sender sender) {
    Message message = co_await std::move(work);
    sender.send(ui::Message(std::move(message)));
}

}  // namespace

ui::Task::Job net_stream(std::shared_ptr<net::Runtime> runtime,
                         std::function<net::Awaitable<void>(ui::Sender)> body) {
    return [runtime = std::move(runtime), body = std::move(body)](const ui::Sender& sender) {
        runtime->spawn(drive(sender, body(sender)));
    };
}

ui::Task net_job(std::shared_ptr<net::Runtime> runtime,
                 std::function<net::Awaitable<void>(ui::Sender)> body) {
    return ui::Task::run(net_stream(std::move(runtime), std::move(body)));
}

ui::Task net_task(std::shared_ptr<net::Runtime> runtime,
                  std::function<net::Awaitable<Message>()> work) {
    return net_job(std::move(runtime), [work = std::move(work)](ui::Sender sender) {
        return deliver(work(), std::move(sender));
    });
}

}  // namespace qm::shell
