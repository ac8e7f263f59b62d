#pragma once

#include <type_traits>
#include <variant>

#include <boost/asio/error.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/system/system_error.hpp>

#include <quillmarsh/net/runtime.hpp>

namespace qm::net {

// What a task yields in first_of's result: its value, or std::monostate for Awaitable<void>.
template <typename T>
using FirstOfValue = std::conditional_t<std::is_void_v<T>, std::monostate, T>;

// Runs both tasks at once on the calling task's executor and yields the result of the first to
// finish without an exception, by position (index 0 for `a`, 1 for `b`). The other is then
// cancelled and awaited until it has stopped; its result is dropped. A task that ends with an
// exception leaves the result to the other; when both do, the exception is rethrown. Cancelling
// the calling task (Asio's per-operation cancellation) cancels both and ends first_of with an
// operation_aborted system_error, whatever the two made of their cancellation. [inside a task]
//
//   auto received = queue->receive();
//   auto timeout = sleep_for(std::chrono::seconds(300));
//   auto first = co_await first_of(std::move(received), std::move(timeout));
//   if (first.index() == 1) { /* timed out */ }
template <typename A, typename B>
Awaitable<std::variant<FirstOfValue<A>, FirstOfValue<B>>> first_of(Awaitable<A> a, Awaitable<B> b) {
    using namespace boost::asio::experimental::awaitable_operators;
    using Result = std::variant<FirstOfValue<A>, FirstOfValue<B>>;
    auto raced = co_await (std::move(a) || std::move(b));
    // Operations that report cancellation as a value (as_tuple) end normally when cancelled.
    const auto cancellation = co_await boost::asio::this_coro::cancellation_state;
    if (cancellation.cancelled() != boost::asio::cancellation_type::none) {
        throw boost::system::system_error(boost::asio::error::operation_aborted);
    }
    // Asio's operator gives void a plain std::monostate and merges equal types into one
    // alternative; restate the result by position.
    if (raced.index() == 0) {
        co_return Result(std::in_place_index<0>, std::move(std::get<0>(raced)));
    }
    co_return Result(std::in_place_index<1>, std::move(std::get<1>(raced)));
}

}  // namespace qm::net
