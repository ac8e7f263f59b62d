#include <type_traits>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/compose.hpp>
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

// The connection under a WebSocket, with a time bound on its teardown. Beast tears a
// connection down after every closing handshake and after failing the connection itself (a
// protocol violation, a message over the cap): it waits for the server to end TCP (or to answer
// TLS's close_notify), without a bound of its own. A server that keeps the connection open
// would hold the read until its own time-out, which then hid the real cause.
template <typename Inner>
class ClosingBound : public Inner {
  public:
    ClosingBound(Inner&& inner, std::chrono::milliseconds close_timeout)
        : Inner(std::move(inner)), close_timeout_(close_timeout) {}

    // A teardown ends by `deadline` instead of close_timeout after it starts.
    void limit_teardown(Clock::time_point deadline) noexcept { teardown_deadline_ = deadline; }
    Clock::time_point teardown_deadline() const noexcept {
        return teardown_deadline_.value_or(Clock::now() + close_timeout_);
    }
    std::chrono::milliseconds close_timeout() const noexcept { return close_timeout_; }

  private:
    std::chrono::milliseconds close_timeout_;
    std::optional<Clock::time_point> teardown_deadline_;
};

// Ends the connection within the bound: TLS's close_notify exchanged, or for plain TCP the
// sending side shut and what the server still sends read away until it ends; then the socket is
// closed. It always reports success, so that Beast reports the reason it tore the connection
// down (the close frame, the violation) rather than how the teardown went.
template <typename Inner>
class BoundedTeardown {
  public:
    explicit BoundedTeardown(ClosingBound<Inner>& stream)
        : stream_(stream), drain_(std::make_unique<char[]>(kDrainBytes)) {}

    template <typename Self>
    void operator()(Self& self, error_code ec = {}, std::size_t = 0) {
        auto& lowest = beast::get_lowest_layer(stream_);
        switch (step_) {
            case Step::Start:
                lowest.expires_at(stream_.teardown_deadline());
                if constexpr (std::is_same_v<Inner, TlsStream>) {
                    step_ = Step::Finish;
                    stream_.async_shutdown(std::move(self));
                } else {
                    error_code ignored;
                    lowest.socket().shutdown(asio::ip::tcp::socket::shutdown_send, ignored);
                    step_ = Step::Drain;
                    lowest.async_read_some(asio::buffer(drain_.get(), kDrainBytes),
                                           std::move(self));
                }
                return;
            case Step::Drain:
                if (!ec) {
                    lowest.async_read_some(asio::buffer(drain_.get(), kDrainBytes),
                                           std::move(self));
                    return;
                }
                break;
            case Step::Finish:
                break;
        }
        error_code ignored;
        lowest.socket().close(ignored);
        self.complete(error_code{});
    }

  private:
    enum class Step : std::uint8_t { Start, Drain, Finish };
    static constexpr std::size_t kDrainBytes = 4096;

    ClosingBound<Inner>& stream_;
    // On the heap: the operation moves along with each step, the buffer must not.
    std::unique_ptr<char[]> drain_;
    Step step_ = Step::Start;
};

// Found by Beast through argument-dependent lookup, and preferred to its own teardowns of the
// layers below.
template <typename Inner, typename Handler>
auto async_teardown(beast::role_type, ClosingBound<Inner>& stream, Handler&& handler) {
    return asio::async_compose<Handler, void(error_code)>(BoundedTeardown<Inner>(stream), handler,
                                                          stream);
}

template <typename Next>
class BeastWebSocket final : public WebSocket {
  public:
    BeastWebSocket(Next&& next, std::shared_ptr<asio::ssl::context> tls,
                   const WebSocketSettings& settings)
        : tls_(std::move(tls)),
          ws_(std::move(next), settings.close_timeout),
          max_message_bytes_(settings.max_message_bytes) {
        ws_.read_message_max(settings.max_message_bytes);
        ws_.auto_fragment(false);
        // Beast's own timer bounds the closing handshake; reads are bounded below.
        websocket::stream_base::timeout timeouts{};
        timeouts.handshake_timeout = settings.handshake_timeout;
        timeouts.idle_timeout = websocket::stream_base::none();
        timeouts.keep_alive_pings = false;
        ws_.set_option(timeouts);
        // A ping or pong shows the peer is alive: the read's time-out starts again. The server's
        // close frame starts the closing handshake, bounded from here on.
        ws_.control_callback([this](websocket::frame_type kind, beast::string_view) {
            if (kind == websocket::frame_type::close) {
                const auto deadline = Clock::now() + ws_.next_layer().close_timeout();
                ws_.next_layer().limit_teardown(deadline);
                beast::get_lowest_layer(ws_).expires_at(deadline);
            } else if (read_timeout_) {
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
        const auto deadline = Clock::now() + timeout;
        lowest.expires_at(deadline);
        ws_.next_layer().limit_teardown(deadline);
        websocket::close_reason reason;
        if (code) {
            reason.code = *code;
        }
        co_await ws_.async_close(reason, kNoThrow);
        error_code ignored;
        lowest.socket().close(ignored);
    }

    // The reasons Beast gives for ending the connection itself come first: the teardown after
    // them may outlast the read's deadline, and is no cause of its own.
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
        if (ec.category() == websocket::make_error_code(websocket::error::closed).category()) {
            return NetError(NetErrorKind::Protocol, ec.message());
        }
        if (ec == beast::error::timeout || (read_deadline_ && Clock::now() >= *read_deadline_)) {
            return NetError(NetErrorKind::TimedOut);
        }
        if (ended_without_close_frame(ec)) {
            return NetError::closed(std::nullopt);
        }
        return NetError(NetErrorKind::ConnectionLost, ec.message());
    }

    // Declared before the stream, which refers to it.
    std::shared_ptr<asio::ssl::context> tls_;
    websocket::stream<ClosingBound<Next>> ws_;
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
