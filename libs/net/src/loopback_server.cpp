#include <boost/asio/as_tuple.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/write.hpp>

#include <quillmarsh/net/loopback_server.hpp>

namespace qm::net {
namespace {

namespace asio = boost::asio;
using asio::ip::tcp;
constexpr auto kNoThrow = asio::as_tuple(asio::use_awaitable);

// Reads until the first CR LF CR LF, searching from the buffer's start after every read so a
// terminator split across reads is found. The head with its terminator must lie within the first
// max_head_bytes bytes, however the reads fell.
Awaitable<std::expected<std::string, RequestHeadFailure>> read_request_head(
    tcp::socket& socket, const LoopbackServerLimits& limits,
    std::chrono::steady_clock::time_point deadline) {
    using namespace asio::experimental::awaitable_operators;
    asio::steady_timer timer(socket.get_executor(), deadline);
    std::string head;
    std::string chunk(limits.read_bytes, '\0');
    while (true) {
        auto outcome = co_await (socket.async_read_some(asio::buffer(chunk), kNoThrow) ||
                                 timer.async_wait(kNoThrow));
        if (outcome.index() == 1) {
            co_return std::unexpected(RequestHeadFailure::TimedOut);
        }
        const auto [ec, size] = std::get<0>(outcome);
        if (ec == asio::error::eof || (!ec && size == 0)) {
            co_return std::unexpected(RequestHeadFailure::PeerClosed);
        }
        if (ec) {
            co_return std::unexpected(RequestHeadFailure::ReadFailed);
        }
        head.append(chunk, 0, size);
        const auto end = head.find("\r\n\r\n");
        if (end != std::string::npos && end + 4 <= limits.max_head_bytes) {
            head.resize(end);
            co_return head;
        }
        if (end != std::string::npos || head.size() >= limits.max_head_bytes) {
            co_return std::unexpected(RequestHeadFailure::TooLarge);
        }
    }
}

// Reads and drops what the peer still sends until it closes, the limit of bytes is reached or the
// time is up, so the close that follows does not reset a connection whose answer is in flight.
Awaitable<void> drain_before_close(tcp::socket& socket, const LoopbackServerLimits& limits) {
    using namespace asio::experimental::awaitable_operators;
    asio::steady_timer timer(socket.get_executor(), limits.linger_timeout);
    std::string chunk(limits.read_bytes, '\0');
    std::size_t dropped = 0;
    while (dropped < limits.linger_bytes) {
        auto outcome = co_await (socket.async_read_some(asio::buffer(chunk), kNoThrow) ||
                                 timer.async_wait(kNoThrow));
        if (outcome.index() == 1) {
            co_return;
        }
        const auto [ec, size] = std::get<0>(outcome);
        if (ec || size == 0) {
            co_return;
        }
        dropped += size;
    }
}

struct ServerState {
    ServerState(Runtime::Executor executor, LoopbackHandler handler, LoopbackServerLimits limits,
                AcceptFailureHandler on_accept_failure)
        : executor(executor),
          strand(asio::make_strand(executor)),
          acceptor(strand),
          handler(std::move(handler)),
          limits(limits),
          on_accept_failure(std::move(on_accept_failure)) {}

    Runtime::Executor executor;
    asio::strand<Runtime::Executor> strand;
    tcp::acceptor acceptor;
    LoopbackHandler handler;
    LoopbackServerLimits limits;
    AcceptFailureHandler on_accept_failure;
};

Awaitable<void> serve_connection(tcp::socket socket, std::shared_ptr<ServerState> state) {
    const auto deadline = std::chrono::steady_clock::now() + state->limits.head_timeout;
    auto head = co_await read_request_head(socket, state->limits, deadline);
    LoopbackReply reply = state->handler(std::move(head));
    // Write errors leave the rest unsent; the connection is closed all the same.
    co_await asio::async_write(socket, asio::buffer(reply.bytes), kNoThrow);
    boost::system::error_code ignored;
    socket.shutdown(tcp::socket::shutdown_send, ignored);
    co_await drain_before_close(socket, state->limits);
    socket.close(ignored);
    if (reply.after_close) {
        reply.after_close();
    }
}

// A failed accept that passes once the process has descriptors or memory again.
bool is_out_of_resources(const boost::system::error_code& ec) {
    return ec == asio::error::no_descriptors ||
           ec == boost::system::errc::too_many_files_open_in_system ||
           ec == asio::error::no_buffer_space || ec == asio::error::no_memory;
}

Awaitable<void> accept_loop(std::shared_ptr<ServerState> state) {
    while (true) {
        auto [ec, socket] = co_await state->acceptor.async_accept(state->executor, kNoThrow);
        if (ec == asio::error::operation_aborted || !state->acceptor.is_open()) {
            co_return;
        }
        if (ec) {
            if (is_out_of_resources(ec)) {
                // Out of descriptors (or memory): the waiting connection makes the next accept
                // fail at once, so pause before trying again rather than spin on a core.
                asio::steady_timer pause(state->strand, state->limits.accept_retry_pause);
                co_await pause.async_wait(kNoThrow);
                if (!state->acceptor.is_open()) {
                    co_return;
                }
                continue;
            }
            // Any other failure is the listener's own: accepting ends here and the owner decides.
            boost::system::error_code ignored;
            state->acceptor.close(ignored);
            if (state->on_accept_failure) {
                state->on_accept_failure(
                    NetError(NetErrorKind::Connect, "cannot accept a connection: " + ec.message()));
            }
            co_return;
        }
        asio::co_spawn(state->executor, serve_connection(std::move(socket), state),
                       [](const std::exception_ptr&) {});
    }
}

class AsioLoopbackServer final : public LoopbackServer {
  public:
    AsioLoopbackServer(std::shared_ptr<ServerState> state, std::uint16_t port)
        : state_(std::move(state)), port_(port) {}
    ~AsioLoopbackServer() override { stop(); }

    std::uint16_t port() const noexcept override { return port_; }

    void stop() override {
        asio::post(state_->strand, [state = state_] {
            boost::system::error_code ignored;
            state->acceptor.close(ignored);
        });
    }

  private:
    std::shared_ptr<ServerState> state_;
    std::uint16_t port_;
};

}  // namespace

std::expected<std::shared_ptr<LoopbackServer>, NetError> LoopbackServer::start(
    Runtime::Executor executor, LoopbackHandler handler, LoopbackServerLimits limits,
    AcceptFailureHandler on_accept_failure) {
    auto state = std::make_shared<ServerState>(executor, std::move(handler), limits,
                                               std::move(on_accept_failure));
    boost::system::error_code ec;
    const tcp::endpoint endpoint(asio::ip::address_v4::loopback(), 0);
    state->acceptor.open(endpoint.protocol(), ec);
    if (!ec) {
        state->acceptor.bind(endpoint, ec);
    }
    if (!ec) {
        state->acceptor.listen(asio::socket_base::max_listen_connections, ec);
    }
    if (ec) {
        return std::unexpected(
            NetError(NetErrorKind::Connect, "cannot listen on 127.0.0.1: " + ec.message()));
    }
    const auto port = state->acceptor.local_endpoint(ec).port();
    asio::co_spawn(state->strand, accept_loop(state), [](const std::exception_ptr&) {});
    return std::make_shared<AsioLoopbackServer>(std::move(state), port);
}

}  // namespace qm::net
