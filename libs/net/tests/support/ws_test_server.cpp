/*
 * Runs a scripted WebSocket server, plain or over TLS, on top of ThreadedListener. Each connection
 * enters run_connection on its own thread, which either holds it unanswered or, after a TLS
 * handshake where configured, passes the stream to serve(). That reads the HTTP upgrade request
 * and then declines it or accepts it and runs the script on a BeastSession. Scripts of
 * simultaneous connections therefore run in parallel and share whatever the script captured. Write
 * errors are dropped, so a script learns of a lost connection from read().
 */
#include "support/ws_test_server.hpp"

#include <boost/asio/ssl/stream.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/string_body.hpp>
#include <boost/beast/http/write.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <boost/beast/websocket/stream.hpp>

namespace qm::net::testing {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = boost::beast::http;
namespace websocket = boost::beast::websocket;
using asio::ip::tcp;

// S is the bare TCP socket or the TLS stream around it. The session only refers to it, so the
// stream must outlive the session.
template <typename S>
class BeastSession final : public WsTestSession {
  public:
    BeastSession(S& stream, http::request<http::string_body> request, ThreadedListener& listener)
        : ws_(stream), request_(std::move(request)), listener_(listener) {}

    bool accept() {
        beast::error_code ec;
        // serve() has already read the upgrade request, so it is passed in rather than read from
        // the stream again.
        ws_.accept(request_, ec);
        return !ec;
    }

    std::optional<std::string> request_header(const std::string& name) const override {
        const auto it = request_.find(name);
        return it == request_.end() ? std::nullopt : std::optional<std::string>(it->value());
    }

    std::optional<std::string> read() override {
        beast::flat_buffer buffer;
        beast::error_code ec;
        ws_.read(buffer, ec);
        if (ec) {
            // Only a close frame from the client leads here; a reset or a plain end of the stream
            // leaves the code unset.
            if (ec == websocket::error::closed) {
                client_close_code_ = ws_.reason().code;
            }
            return std::nullopt;
        }
        return beast::buffers_to_string(buffer.data());
    }

    void write_text(const std::string& text) override {
        beast::error_code ec;
        // The message type sticks to the stream between writes, so each writer sets its own.
        ws_.text(true);
        ws_.write(asio::buffer(text), ec);
    }

    void write_binary(const std::string& data) override {
        beast::error_code ec;
        ws_.binary(true);
        ws_.write(asio::buffer(data), ec);
    }

    void close(std::optional<std::uint16_t> code) override {
        beast::error_code ec;
        websocket::close_reason reason;
        // A default close_reason carries no code, which makes the close frame empty.
        if (code) {
            reason.code = *code;
        }
        ws_.close(reason, ec);
    }

    void ping() override {
        beast::error_code ec;
        ws_.ping({}, ec);
    }

    void write_raw(const std::string& bytes) override {
        beast::error_code ec;
        asio::write(ws_.next_layer(), asio::buffer(bytes), ec);
    }

    // The lowest layer is the TCP socket even under TLS, so no TLS shutdown precedes the reset.
    void reset() override { listener_.reset(beast::get_lowest_layer(ws_)); }

    std::optional<std::uint16_t> client_close_code() const override { return client_close_code_; }

    void hold() override { listener_.hold(); }

  private:
    websocket::stream<S&> ws_;
    http::request<http::string_body> request_;
    ThreadedListener& listener_;
    std::optional<std::uint16_t> client_close_code_;
};

}  // namespace

WsTestServer::WsTestServer(Script script, Options options)
    : script_(std::move(script)), options_(std::move(options)) {
    if (options_.tls) {
        tls_.emplace(asio::ssl::context::tls_server);
        tls_->use_certificate_chain(asio::buffer(options_.tls->server_certificate_pem));
        tls_->use_private_key(asio::buffer(options_.tls->server_key_pem), asio::ssl::context::pem);
    }
    // Comes last because connections can arrive as soon as the listener exists, and run_connection
    // reads options_ and tls_. As the last member it is also destroyed first, joining its threads
    // while the script is still alive.
    listener_ = std::make_unique<ThreadedListener>(
        [this](tcp::socket& socket, int) { run_connection(socket); });
}

template <typename S>
void WsTestServer::serve(S& stream) {
    beast::flat_buffer buffer;
    http::request<http::string_body> request;
    beast::error_code ec;
    http::read(stream, buffer, request, ec);
    if (ec) {
        return;
    }
    if (options_.decline_status) {
        http::response<http::string_body> answer(
            static_cast<http::status>(*options_.decline_status), 11);
        answer.body() = "{\"error\":\"declined\"}";
        // Sets Content-Length from the body, so the client can tell where the answer ends.
        answer.prepare_payload();
        http::write(stream, answer, ec);
        return;
    }
    BeastSession<S> session(stream, std::move(request), *listener_);
    if (session.accept()) {
        script_(session);
    }
}

void WsTestServer::run_connection(tcp::socket& socket) {
    // Tested before TLS, so a silent server does not answer a TLS client's handshake either.
    if (options_.silent) {
        listener_->hold();
    } else if (!tls_) {
        serve(socket);
    } else {
        asio::ssl::stream<tcp::socket&> stream(socket, *tls_);
        beast::error_code ec;
        stream.handshake(asio::ssl::stream_base::server, ec);
        // After a failed handshake, for instance when the client rejects the certificate, the
        // script does not run.
        if (!ec) {
            serve(stream);
        }
    }
}

}  // namespace qm::net::testing
