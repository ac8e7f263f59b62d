#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/websocket/rfc6455.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <boost/beast/websocket/stream.hpp>

#include <quillmarsh/net/websocket.hpp>

#include "stream.hpp"
#include "tls_setup.hpp"

namespace qm::net {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = boost::beast::websocket;
using boost::system::error_code;
constexpr auto kNoThrow = asio::as_tuple(asio::use_awaitable);

// The connection ended without a close frame: closed without a code, like the peer's close
// frame that carries none.
bool ended_without_close_frame(const error_code& ec) {
    return ec == asio::error::eof || ec == asio::error::connection_reset ||
           ec == asio::error::broken_pipe || ec == asio::error::connection_aborted ||
           ec == asio::ssl::error::stream_truncated;
}

template <typename Next>
class BeastWebSocket final : public WebSocket {
  public:
    BeastWebSocket(Next&& next, std::shared_ptr<asio::ssl::context> tls,
                   const WebSocketSettings& settings)
        : tls_(std::move(tls)),
          ws_(std::move(next)),
          max_message_bytes_(settings.max_message_bytes) {
        ws_.read_message_max(settings.max_message_bytes);
        ws_.auto_fragment(false);
        // Beast's own timer bounds the closing handshake; reads are bounded below.
        websocket::stream_base::timeout timeouts{};
        timeouts.handshake_timeout = settings.handshake_timeout;
        timeouts.idle_timeout = websocket::stream_base::none();
        timeouts.keep_alive_pings = false;
        ws_.set_option(timeouts);
        // A ping or pong shows the peer is alive: the read's time-out starts again.
        ws_.control_callback([this](websocket::frame_type kind, beast::string_view) {
            if (read_timeout_ && kind != websocket::frame_type::close) {
                read_deadline_ = Clock::now() + *read_timeout_;
                beast::get_lowest_layer(ws_).expires_at(*read_deadline_);
            }
        });
        ws_.set_option(websocket::stream_base::decorator(
            [headers = settings.headers](websocket::request_type& request) {
                for (const auto& header : headers) {
                    request.set(header.name, header.value);
                }
            }));
    }

    Awaitable<std::expected<void, NetError>> upgrade(const Url& url, Clock::time_point deadline) {
        auto& lowest = beast::get_lowest_layer(ws_);
        lowest.expires_at(deadline);
        const auto host = url.port() ? url.host() + ":" + std::to_string(*url.port()) : url.host();
        websocket::response_type response;
        auto [ec] = co_await ws_.async_handshake(response, host, url.request_target(), kNoThrow);
        lowest.expires_never();
        if (ec == websocket::error::upgrade_declined) {
            co_return std::unexpected(
                NetError::upgrade_refused(static_cast<std::uint16_t>(response.result_int())));
        }
        if (ec == beast::error::timeout || (ec && Clock::now() >= deadline)) {
            co_return std::unexpected(NetError(NetErrorKind::ConnectTimedOut));
        }
        if (ec) {
            co_return std::unexpected(NetError(NetErrorKind::Handshake, ec.message()));
        }
        co_return std::expected<void, NetError>();
    }

    // Every operation runs on the connection's strand (see connect).
    Awaitable<std::expected<WebSocketMessage, NetError>> read(
        std::optional<std::chrono::milliseconds> timeout) override {
        auto result = co_await asio::co_spawn(ws_.get_executor(), read_on_strand(timeout),
                                              asio::use_awaitable);
        co_return result;
    }

    Awaitable<std::expected<void, NetError>> send_text(std::string text) override {
        auto result = co_await asio::co_spawn(ws_.get_executor(), send_on_strand(std::move(text)),
                                              asio::use_awaitable);
        co_return result;
    }

    Awaitable<void> close(std::optional<std::uint16_t> code,
                          std::chrono::milliseconds timeout) override {
        co_await asio::co_spawn(ws_.get_executor(), close_on_strand(code, timeout),
                                asio::use_awaitable);
    }

  private:
    Awaitable<std::expected<WebSocketMessage, NetError>> read_on_strand(
        std::optional<std::chrono::milliseconds> timeout) {
        auto& lowest = beast::get_lowest_layer(ws_);
        read_timeout_ = timeout;
        read_deadline_.reset();
        if (timeout) {
            read_deadline_ = Clock::now() + *timeout;
            lowest.expires_at(*read_deadline_);
        }
        beast::flat_buffer buffer;
        auto [ec, size] = co_await ws_.async_read(buffer, kNoThrow);
        read_timeout_.reset();
        lowest.expires_never();
        if (!ec) {
            co_return WebSocketMessage{.is_text = ws_.got_text(),
                                       .data = beast::buffers_to_string(buffer.data())};
        }
        co_return std::unexpected(read_failure(ec));
    }

    Awaitable<std::expected<void, NetError>> send_on_strand(std::string text) {
        ws_.text(true);
        auto [ec, size] = co_await ws_.async_write(asio::buffer(text), kNoThrow);
        if (ec == websocket::error::closed || ended_without_close_frame(ec)) {
            co_return std::unexpected(NetError::closed(std::nullopt));
        }
        if (ec) {
            co_return std::unexpected(NetError(NetErrorKind::ConnectionLost, ec.message()));
        }
        co_return std::expected<void, NetError>();
    }

    Awaitable<void> close_on_strand(std::optional<std::uint16_t> code,
                                    std::chrono::milliseconds timeout) {
        auto& lowest = beast::get_lowest_layer(ws_);
        lowest.expires_after(timeout);
        websocket::close_reason reason;
        if (code) {
            reason.code = *code;
        }
        co_await ws_.async_close(reason, kNoThrow);
        error_code ignored;
        lowest.socket().close(ignored);
    }

    NetError read_failure(const error_code& ec) {
        if (ec == websocket::error::closed) {
            const auto code = ws_.reason().code;
            return NetError::closed(code == websocket::close_code::none
                                        ? std::nullopt
                                        : std::optional<std::uint16_t>(code));
        }
        if (ec == websocket::error::message_too_big) {
            return NetError(
                NetErrorKind::TooLarge,
                "the message is larger than " + std::to_string(max_message_bytes_) + " bytes");
        }
        if (ec == beast::error::timeout || (read_deadline_ && Clock::now() >= *read_deadline_)) {
            return NetError(NetErrorKind::TimedOut);
        }
        if (ended_without_close_frame(ec)) {
            return NetError::closed(std::nullopt);
        }
        if (ec.category() == websocket::make_error_code(websocket::error::closed).category()) {
            return NetError(NetErrorKind::Protocol, ec.message());
        }
        return NetError(NetErrorKind::ConnectionLost, ec.message());
    }

    // Declared before the stream, which refers to it.
    std::shared_ptr<asio::ssl::context> tls_;
    websocket::stream<Next> ws_;
    std::size_t max_message_bytes_;
    std::optional<std::chrono::milliseconds> read_timeout_;
    std::optional<Clock::time_point> read_deadline_;
};

template <typename Next>
Awaitable<std::expected<std::unique_ptr<WebSocket>, NetError>> finish_upgrade(
    std::unique_ptr<Next> next, std::shared_ptr<asio::ssl::context> tls, const Url& url,
    const WebSocketSettings& settings, Clock::time_point deadline) {
    auto socket =
        std::make_unique<BeastWebSocket<Next>>(std::move(*next), std::move(tls), settings);
    auto upgraded = co_await socket->upgrade(url, deadline);
    if (!upgraded) {
        co_return std::unexpected(upgraded.error());
    }
    co_return std::unique_ptr<WebSocket>(std::move(socket));
}

}  // namespace

namespace {

Awaitable<std::expected<std::unique_ptr<WebSocket>, NetError>> connect_on_strand(
    Url url, WebSocketSettings settings) {
    const auto deadline = Clock::now() + settings.handshake_timeout;
    std::shared_ptr<asio::ssl::context> tls;
    if (url.is_secure()) {
        auto context = make_client_tls_context(settings.trust);
        if (!context) {
            co_return std::unexpected(context.error());
        }
        tls = std::make_shared<asio::ssl::context>(std::move(*context));
    }
    auto opened = co_await open_stream(url, tls.get(), deadline);
    if (!opened) {
        co_return std::unexpected(opened.error());
    }
    std::expected<std::unique_ptr<WebSocket>, NetError> socket =
        std::unexpected(NetError(NetErrorKind::Handshake));
    if (auto* plain = std::get_if<std::unique_ptr<TcpStream>>(&*opened)) {
        socket = co_await finish_upgrade(std::move(*plain), tls, url, settings, deadline);
    } else {
        socket =
            co_await finish_upgrade(std::move(std::get<1>(*opened)), tls, url, settings, deadline);
    }
    co_return socket;
}

}  // namespace

Awaitable<std::expected<std::unique_ptr<WebSocket>, NetError>> WebSocket::connect(
    Url url, WebSocketSettings settings) {
    if (url.scheme() != "ws" && url.scheme() != "wss") {
        co_return std::unexpected(
            NetError(NetErrorKind::InvalidRequest, "the URL scheme is not ws or wss"));
    }
    if (auto ok = check_headers(settings.headers); !ok) {
        co_return std::unexpected(ok.error());
    }
    // The connection lives on a strand of its own: its timers' handlers and its operations
    // never run at once on two workers.
    auto strand = asio::make_strand(co_await asio::this_coro::executor);
    auto socket = co_await asio::co_spawn(
        strand, connect_on_strand(std::move(url), std::move(settings)), asio::use_awaitable);
    co_return socket;
}

}  // namespace qm::net
