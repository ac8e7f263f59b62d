#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <boost/asio/ssl/context.hpp>

#include "support/test_certificates.hpp"
#include "support/threaded_listener.hpp"

namespace qm::net::testing {

// The server's side of one accepted WebSocket connection, for a test's script.
class WsTestSession {
  public:
    virtual ~WsTestSession() = default;
    // A header of the upgrade request (case-insensitive name), or nullopt.
    virtual std::optional<std::string> request_header(const std::string& name) const = 0;
    // The next text or binary message; nullopt when the client closed or the connection broke.
    virtual std::optional<std::string> read() = 0;
    virtual void write_text(const std::string& text) = 0;
    virtual void write_binary(const std::string& data) = 0;
    // Sends a close frame (without a code when nullopt) and waits for the client's answer.
    virtual void close(std::optional<std::uint16_t> code) = 0;
    virtual void ping() = 0;
    // Bytes written as they are below the WebSocket framing (over TLS when the server has it):
    // frames a well-behaved server would never send.
    virtual void write_raw(const std::string& bytes) = 0;
    // Ends the TCP connection with a reset, without a close frame.
    virtual void reset() = 0;
    // The code of the client's close frame, once one was read.
    virtual std::optional<std::uint16_t> client_close_code() const = 0;
    // Waits until the server stops.
    virtual void hold() = 0;
};

// A Beast WebSocket server on 127.0.0.1, plain or TLS, that runs the script for every
// accepted connection; or declines every upgrade with an HTTP status; or accepts TCP and then
// never answers (silent).
class WsTestServer {
  public:
    using Script = std::function<void(WsTestSession&)>;
    struct Options {
        std::optional<TestCertificates> tls{};
        std::optional<int> decline_status{};
        bool silent = false;
    };

    WsTestServer(Script script, Options options);

    std::uint16_t port() const { return listener_->port(); }
    void stop() { listener_->stop(); }

  private:
    template <typename S>
    void serve(S& stream);
    void run_connection(boost::asio::ip::tcp::socket& socket);

    Script script_;
    Options options_;
    std::optional<boost::asio::ssl::context> tls_;
    std::unique_ptr<ThreadedListener> listener_;
};

}  // namespace qm::net::testing
