#include "https_server.hpp"

#include <chrono>
#include <utility>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>

#include <quillmarsh/net/first_of.hpp>

namespace qm::stand_ins {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;
using TlsStream = beast::ssl_stream<beast::tcp_stream>;
using Socket = websocket::stream<TlsStream>;
using BeastRequest = http::request<http::string_body>;

// Makes each awaited operation return its error code as the first tuple element instead of
// throwing, so the error checks below decide how a connection ends.
constexpr auto use_tuple = asio::as_tuple(asio::use_awaitable);
constexpr std::chrono::seconds handshake_limit{10};
// An idle kept-alive connection is let go after this.
constexpr std::chrono::seconds idle_limit{120};
// One mebibyte. A larger body fails the read, and the connection ends without a reply.
constexpr std::size_t max_body_bytes = 1024 * 1024;
// A held web API request is answered at the latest after this, held or not.
constexpr std::chrono::seconds hold_limit{60};

// The accept loop and each serve coroutine hold this by shared_ptr, so it lasts until the last of
// them ends, even after the server object is gone.
struct Shared {
    asio::ssl::context tls{asio::ssl::context::tls_server};
    std::shared_ptr<Routes> routes;
    std::shared_ptr<RealtimeHub> hub;
    std::shared_ptr<RequestLog> log;
};

Request to_request(const BeastRequest& request) {
    Request out{.method = std::string(request.method_string()),
                .target = std::string(request.target()),
                .body = request.body()};
    for (const auto& field : request) {
        // Fields are copied one by one in order, so a header sent twice stays as two entries.
        out.headers.emplace_back(std::string(field.name_string()), std::string(field.value()));
    }
    return out;
}

void log_request(const Shared& shared, const Request& request, std::uint16_t status) {
    // The value is cut at its first space, so "Bearer abc" is logged as "Bearer".
    const auto authorization = request.header("Authorization").value_or("");
    const auto client_id =
        request.header("X-Client-ID").value_or(request.header("Client-Id").value_or(""));
    shared.log->write(
        {.server = "api",
         .method = request.method,
         .target = request.target,
         .authorization = std::string(authorization.substr(0, authorization.find(' '))),
         .client_id = std::string(client_id),
         .user_agent = std::string(request.header("User-Agent").value_or("")),
         .body_bytes = request.body.size(),
         .status = status});
}

http::response<http::string_body> to_response(const Answer& answer, const BeastRequest& request) {
    http::response<http::string_body> response(static_cast<http::status>(answer.status),
                                               request.version());
    response.set(http::field::server, "quillmarsh-stand-ins");
    response.set(http::field::content_type, answer.content_type);
    // These come after the server and content type fields, and set replaces a field of the same
    // name, so an answer can override either.
    for (const auto& [name, value] : answer.headers) {
        response.set(name, value);
    }
    response.body() = answer.body;
    response.keep_alive(request.keep_alive());
    // Must follow the body assignment, because it works out Content-Length from the body.
    response.prepare_payload();
    return response;
}

// Reads until the client leaves or the link breaks, so its close frame and pongs are handled;
// then ends the connection's queue, which ends the writer.
asio::awaitable<void> read_until_gone(std::shared_ptr<Socket> socket,
                                      std::shared_ptr<RealtimeHub::Queue> queue) {
    beast::flat_buffer buffer;
    while (true) {
        // What the client sends is discarded. Without this, messages would pile up in the buffer
        // for the life of the link.
        buffer.clear();
        auto [error, bytes] = co_await socket->async_read(buffer, use_tuple);
        if (error) {
            break;
        }
    }
    // Closing the queue wakes a writer that is waiting for the next event, which would otherwise
    // notice the lost client at its next write.
    queue->close();
}

asio::awaitable<void> run_realtime(std::shared_ptr<Socket> socket, BeastRequest request,
                                   std::shared_ptr<Shared> shared) {
    socket->set_option(websocket::stream_base::timeout::suggested(beast::role_type::server));
    auto [accepted] = co_await socket->async_accept(request, use_tuple);
    // Despite its name this is an error code, so true means the handshake failed. The hub has not
    // been joined yet, so there is nothing to undo.
    if (accepted) {
        co_return;
    }
    socket->text(true);
    const auto executor = co_await asio::this_coro::executor;
    // Joined before the hello frame is sent, so a client that has received the hello is already
    // known to the hub.
    auto queue = shared->hub->join(executor);
    // Beast allows one read and one write at a time on a websocket, hence one coroutine for each.
    // Both run on the connection's strand, so they never touch the socket at the same moment.
    asio::co_spawn(executor, read_until_gone(socket, queue), asio::detached);

    std::string frame = shared->routes->hello();
    while (true) {
        // asio::buffer does not copy, so `frame` must stay unchanged until the write completes; it
        // is replaced only afterwards.
        auto [error, bytes] = co_await socket->async_write(asio::buffer(frame), use_tuple);
        if (error) {
            break;
        }
        auto next = queue->receive();
        auto heartbeat = net::sleep_for(std::chrono::seconds(realtime_heartbeat_s));
        // Waits for an event or the heartbeat time, whichever comes first; index 1 is the timer.
        // The timer starts anew after each frame, so pings go out only on a quiet link.
        auto first = co_await net::first_of(std::move(next), std::move(heartbeat));
        if (first.index() == 1) {
            frame = ping_frame();
            continue;
        }
        auto& received = std::get<0>(first);
        // No value means the queue has ended, either through the hub or through the reader above.
        if (!received) {
            break;
        }
        frame = std::move(*received);
    }
    // Reached on a write error as well as on a closed queue, so the hub does not keep counting a
    // dead link.
    shared->hub->leave(queue);
    // Dropped by the hub, or the client is gone (then this fails at once).
    auto [closed] = co_await socket->async_close(
        websocket::close_reason(websocket::close_code::service_restart), use_tuple);
    (void)closed;
}

asio::awaitable<void> serve(tcp::socket socket, std::shared_ptr<Shared> shared) {
    auto stream = std::make_unique<TlsStream>(std::move(socket), shared->tls);
    // The deadline belongs to the TCP layer under TLS. A client that connects and then stays
    // silent makes the handshake fail after ten seconds.
    beast::get_lowest_layer(*stream).expires_after(handshake_limit);
    auto [handshake] = co_await stream->async_handshake(asio::ssl::stream_base::server, use_tuple);
    if (handshake) {
        co_return;
    }
    // Lives outside the loop because a read may take in the start of the next request, which the
    // next round must find here. The parser is made anew each time, since it handles a single
    // message.
    beast::flat_buffer buffer;
    while (true) {
        http::request_parser<http::string_body> parser;
        parser.body_limit(max_body_bytes);
        beast::get_lowest_layer(*stream).expires_after(idle_limit);
        auto [read_error, read_bytes] =
            co_await http::async_read(*stream, buffer, parser, use_tuple);
        if (read_error) {
            co_return;
        }
        // The Beast request is kept beside the plain copy: the reply needs its version and
        // keep-alive wish, and the websocket handshake needs its headers.
        BeastRequest beast_request = parser.release();
        const Request request = to_request(beast_request);
        if (websocket::is_upgrade(beast_request)) {
            const auto refusal = shared->routes->refuse_realtime(request);
            // An accepted upgrade is logged as 101 before the handshake has run, because
            // run_realtime does not return until the link is over.
            log_request(*shared, request, refusal ? refusal->status : 101);
            if (refusal) {
                auto response = to_response(*refusal, beast_request);
                // The connection ends after a refusal, so the reply must say so even if the client
                // asked to keep it open.
                response.keep_alive(false);
                co_await http::async_write(*stream, response, use_tuple);
                co_return;
            }
            // The websocket layer has its own timeouts. The deadline set before the read would
            // otherwise still be running and cut the link after 120 seconds.
            beast::get_lowest_layer(*stream).expires_never();
            auto websocket = std::make_shared<Socket>(std::move(*stream));
            co_await run_realtime(std::move(websocket), std::move(beast_request), shared);
            co_return;
        }
        // Asks every 20 ms whether the request is still held. The answer is worked out after the
        // wait, so it reflects the state at release, not at arrival.
        for (const auto held_since = std::chrono::steady_clock::now();
             shared->routes->held(request) &&
             std::chrono::steady_clock::now() - held_since < hold_limit;) {
            co_await net::sleep_for(std::chrono::milliseconds(20));
        }
        const Answer answer = shared->routes->answer(request);
        log_request(*shared, request, answer.status);
        auto response = to_response(answer, beast_request);
        // The deadline set before the read has been running through the wait for the request and
        // any hold, so the write gets a fresh one.
        beast::get_lowest_layer(*stream).expires_after(idle_limit);
        auto [write_error, written] = co_await http::async_write(*stream, response, use_tuple);
        if (write_error) {
            co_return;
        }
        if (!response.keep_alive()) {
            // Sends the TLS close notice so that the client sees a proper end, and waits at most
            // ten seconds for its reply.
            beast::get_lowest_layer(*stream).expires_after(handshake_limit);
            co_await stream->async_shutdown(use_tuple);
            co_return;
        }
    }
}

// The handle given to the caller. The accept loop has its own reference to the acceptor, so
// letting go of this object does not stop the listening; stop() does, and it leaves open
// connections to finish by themselves.
class BeastHttpsServer final : public HttpsServer {
  public:
    BeastHttpsServer(std::shared_ptr<tcp::acceptor> acceptor, std::uint16_t port)
        : acceptor_(std::move(acceptor)), port_(port) {}

    std::uint16_t port() const noexcept override { return port_; }

    void stop() override {
        // The close is posted to the acceptor's executor, not done on the caller's thread. The
        // lambda holds its own reference, so it may run after this object is destroyed.
        asio::post(acceptor_->get_executor(), [acceptor = acceptor_] {
            boost::system::error_code ignored;
            acceptor->close(ignored);
        });
    }

  private:
    std::shared_ptr<tcp::acceptor> acceptor_;
    std::uint16_t port_;
};

asio::awaitable<void> accept_loop(std::shared_ptr<tcp::acceptor> acceptor,
                                  std::shared_ptr<Shared> shared) {
    while (acceptor->is_open()) {
        // The accepted socket takes this strand as its executor and serve is spawned on it, so one
        // connection's handlers never overlap even if several threads run the executor.
        auto strand = asio::make_strand(acceptor->get_executor());
        auto [error, socket] = co_await acceptor->async_accept(strand, use_tuple);
        // stop() makes a pending accept fail with operation_aborted. The second test covers an
        // acceptor closed after the accept had already completed.
        if (error == asio::error::operation_aborted || !acceptor->is_open()) {
            co_return;
        }
        if (error) {
            // Out of descriptors or memory: pause rather than spin.
            co_await net::sleep_for(std::chrono::milliseconds(100));
            continue;
        }
        asio::co_spawn(strand, serve(std::move(socket), shared), asio::detached);
    }
}

}  // namespace

std::expected<std::shared_ptr<HttpsServer>, std::string> HttpsServer::start(
    net::Runtime::Executor executor, const ServerCertificate& certificate,
    std::shared_ptr<Routes> routes, std::shared_ptr<RealtimeHub> hub,
    std::shared_ptr<RequestLog> log) {
    auto shared = std::make_shared<Shared>();
    shared->routes = std::move(routes);
    shared->hub = std::move(hub);
    shared->log = std::move(log);
    boost::system::error_code error;
    shared->tls.set_options(asio::ssl::context::default_workarounds | asio::ssl::context::no_sslv2 |
                                asio::ssl::context::no_sslv3 | asio::ssl::context::no_tlsv1 |
                                asio::ssl::context::no_tlsv1_1,
                            error);
    shared->tls.use_certificate_chain(asio::buffer(certificate.certificate_pem), error);
    // Certificate and key are checked before a socket is opened, so bad PEM text is reported to
    // the caller and not met at the first handshake.
    if (error) {
        return std::unexpected("the server certificate is unusable: " + error.message());
    }
    shared->tls.use_private_key(asio::buffer(certificate.key_pem), asio::ssl::context::pem, error);
    if (error) {
        return std::unexpected("the server key is unusable: " + error.message());
    }
    auto acceptor = std::make_shared<tcp::acceptor>(executor);
    // Port 0 lets the system choose a free port, so several servers can run side by side. The
    // number is known only after the bind and is read back below.
    const tcp::endpoint endpoint(asio::ip::make_address_v4("127.0.0.1"), 0);
    acceptor->open(endpoint.protocol(), error);
    // Each step runs only if the one before it succeeded, so the check after them reports the
    // first failure.
    if (!error) {
        acceptor->bind(endpoint, error);
    }
    if (!error) {
        acceptor->listen(asio::socket_base::max_listen_connections, error);
    }
    if (error) {
        return std::unexpected("cannot listen on 127.0.0.1: " + error.message());
    }
    const std::uint16_t port = acceptor->local_endpoint(error).port();
    // The loop takes a copy of the acceptor pointer and the server object then takes the original,
    // so this line must come before the move below.
    asio::co_spawn(executor, accept_loop(acceptor, std::move(shared)), asio::detached);
    return std::make_shared<BeastHttpsServer>(std::move(acceptor), port);
}

}  // namespace qm::stand_ins
