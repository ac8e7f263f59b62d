/*
 * Opens a connection in up to three steps, lookup, TCP connect and TLS handshake, which share one
 * absolute deadline, so each step gets the time the earlier ones left. The stream's own timer
 * bounds the connect and the handshake, while the lookup races a separate timer. A failed step
 * ends the coroutine with an error that names the step or the timeout. A finished stream is handed
 * over with its timer switched off.
 */
#include "stream.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/experimental/concurrent_channel.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/beast/core/error.hpp>

#include "tls_setup.hpp"

namespace qm::net {
namespace {

namespace asio = boost::asio;
using asio::ip::tcp;
using boost::system::error_code;
// Errors come back as values in a tuple, so the awaits below do not throw on a failed operation
// and a timeout can be told from other errors.
constexpr auto kNoThrow = asio::as_tuple(asio::use_awaitable);

using ResolveChannel =
    asio::experimental::concurrent_channel<void(error_code, tcp::resolver::results_type)>;

// The resolver cannot be cancelled (the system's lookup runs to its end), so it reports into a
// channel and only the wait on the channel races the deadline; a late answer is dropped.
Awaitable<std::expected<tcp::resolver::results_type, NetError>> resolve(
    const Url& url, Clock::time_point deadline) {
    using namespace asio::experimental::awaitable_operators;
    auto executor = co_await asio::this_coro::executor;
    // Room for one result lets the handler deliver before anyone waits. The handler holds the
    // channel and the resolver too, so both outlive this coroutine when the deadline wins.
    auto channel = std::make_shared<ResolveChannel>(executor, 1);
    auto resolver = std::make_shared<tcp::resolver>(executor);
    const auto flags = url.host_is_ip_address()
                           ? tcp::resolver::numeric_host | tcp::resolver::numeric_service
                           : tcp::resolver::numeric_service;
    resolver->async_resolve(std::string(url.host_name()), std::to_string(url.port_or_default()),
                            flags,
                            [channel, resolver](error_code ec, tcp::resolver::results_type r) {
                                channel->try_send(ec, std::move(r));
                            });
    asio::steady_timer timer(executor, deadline);
    auto outcome = co_await (channel->async_receive(kNoThrow) || timer.async_wait(kNoThrow));
    // Index 1 is the timer, the second operand of "||".
    if (outcome.index() == 1) {
        co_return std::unexpected(NetError{NetErrorKind::ConnectTimedOut, ""});
    }
    auto [ec, results] = std::get<0>(std::move(outcome));
    if (ec) {
        co_return std::unexpected(NetError{NetErrorKind::Resolve, ec.message()});
    }
    co_return results;
}

}  // namespace

NetError io_failure(const error_code& ec) {
    if (ec == boost::beast::error::timeout) {
        return NetError{NetErrorKind::TimedOut, ""};
    }
    return NetError{NetErrorKind::ConnectionLost, ec.message()};
}

Awaitable<std::expected<Stream, NetError>> open_stream(const Url& url, asio::ssl::context* tls,
                                                       Clock::time_point deadline) {
    auto endpoints = co_await resolve(url, deadline);
    if (!endpoints) {
        co_return std::unexpected(endpoints.error());
    }
    auto tcp_stream = std::make_unique<TcpStream>(co_await asio::this_coro::executor);
    tcp_stream->expires_at(deadline);
    auto [connect_ec, endpoint] = co_await tcp_stream->async_connect(*endpoints, kNoThrow);
    if (connect_ec == boost::beast::error::timeout) {
        co_return std::unexpected(NetError{NetErrorKind::ConnectTimedOut, ""});
    }
    if (connect_ec) {
        co_return std::unexpected(NetError{NetErrorKind::Connect, connect_ec.message()});
    }
    tcp_stream->socket().set_option(tcp::no_delay(true));
    if (!url.is_secure()) {
        // Without this the connect deadline would still apply to the caller's later reads and
        // writes.
        tcp_stream->expires_never();
        co_return Stream(std::move(tcp_stream));
    }
    if (tls == nullptr) {
        co_return std::unexpected(NetError{NetErrorKind::Tls, "no TLS context"});
    }
    auto tls_stream = std::make_unique<TlsStream>(std::move(*tcp_stream), *tls);
    // The expected name must be set before the handshake, because the certificate is checked
    // during it.
    if (!expect_peer_name(tls_stream->native_handle(), url)) {
        co_return std::unexpected(
            NetError{NetErrorKind::Tls, "the host name cannot be checked against a certificate"});
    }
    // The same time point as for the connect, so the handshake gets no fresh allowance.
    boost::beast::get_lowest_layer(*tls_stream).expires_at(deadline);
    auto [handshake_ec] =
        co_await tls_stream->async_handshake(asio::ssl::stream_base::client, kNoThrow);
    // The timer closes the socket under the TLS layer, which may report that as its own error.
    if (handshake_ec == boost::beast::error::timeout || Clock::now() >= deadline) {
        // A handshake that succeeded but ended at or after the deadline also lands here.
        co_return std::unexpected(NetError{NetErrorKind::ConnectTimedOut, ""});
    }
    if (handshake_ec) {
        // The text is read from the SSL object, so it must be built while tls_stream is alive.
        co_return std::unexpected(
            NetError{NetErrorKind::Tls,
                     tls_failure_text(tls_stream->native_handle(), handshake_ec.message())});
    }
    boost::beast::get_lowest_layer(*tls_stream).expires_never();
    co_return Stream(std::move(tls_stream));
}

}  // namespace qm::net
