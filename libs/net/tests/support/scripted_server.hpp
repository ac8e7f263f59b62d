#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio/ssl/context.hpp>

#include "support/test_certificates.hpp"
#include "support/threaded_listener.hpp"

namespace qm::net::testing {

// What a scripted server received: one request head (request line and header lines) and the
// body its Content-Length announced.
struct ReceivedRequest {
    std::string head;
    std::string body;
    int connection = 0;  // 1 for the first connection accepted, and so on

    std::string request_line() const { return head.substr(0, head.find("\r\n")); }
    // The value of the first header line with that name (case-insensitive), or nullopt.
    std::optional<std::string> header(const std::string& name) const;
};

// What the server does next on a connection.
struct ScriptedReply {
    std::string bytes{};                        // written as they are
    std::chrono::milliseconds delay_before{0};  // a pause before the bytes
    std::chrono::milliseconds delay_after{0};   // a pause after them, before closing
    bool close = true;                          // close after writing, else read the next request
    bool hold_open = false;                     // after writing, keep the connection until stop
    std::string unrequested{};                  // written after delay_after, before closing or
                                                // reading the next request
};

// An HTTP/1.1 server on 127.0.0.1 (port chosen by the system), plain or with TLS, that answers
// every request with the bytes its script gives, so a test controls status lines, bodies,
// stalls and closing exactly. With `silent` it accepts connections and never reads or writes
// (a peer that stalls before any handshake). One thread per connection; stop() (or the
// destructor) ends them all.
class ScriptedServer {
  public:
    using Script = std::function<ScriptedReply(const ReceivedRequest&)>;
    struct Options {
        std::optional<TestCertificates> tls{};
        bool silent = false;
    };

    ScriptedServer(Script script, Options options);

    std::uint16_t port() const { return listener_->port(); }
    int connections() const { return listener_->connections(); }
    // Waits (at most `timeout`) until `count` connections were served to their end and shut
    // down; false when they were not.
    bool wait_until_finished(int count, std::chrono::milliseconds timeout) {
        return listener_->wait_until_finished(count, timeout);
    }
    // Waits (at most `timeout`) until `count` replies' unrequested bytes were written.
    bool wait_until_unrequested_written(int count, std::chrono::milliseconds timeout);
    std::vector<ReceivedRequest> requests() const;
    void stop() { listener_->stop(); }

  private:
    template <typename S>
    void serve(S& stream, int connection);
    void run_connection(boost::asio::ip::tcp::socket& socket, int connection);

    Script script_;
    bool silent_ = false;
    std::optional<boost::asio::ssl::context> tls_;
    mutable std::mutex mutex_;
    std::vector<ReceivedRequest> requests_;
    int unrequested_written_ = 0;
    std::condition_variable unrequested_cv_;
    // Last, so its threads end before the members they use go.
    std::unique_ptr<ThreadedListener> listener_;
};

// "HTTP/1.1 <status> <reason>" with Content-Length, the extra header lines and the body.
std::string http_answer(int status, const std::string& reason, const std::string& body,
                        const std::string& extra_headers = "");

}  // namespace qm::net::testing
