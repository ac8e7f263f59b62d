#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <string>

#include <quillmarsh/net/net_error.hpp>
#include <quillmarsh/net/runtime.hpp>

namespace qm::net {

struct LoopbackServerLimits {
    // Bytes asked of the socket per read.
    std::size_t read_bytes = 1024;
    // A head (with the empty line ending it) not complete within this many bytes is refused.
    std::size_t max_head_bytes = 8192;
    // From the connection's first moment until its head is complete.
    std::chrono::milliseconds head_timeout = std::chrono::seconds(5);
    // After an accept failed for want of descriptors or memory, before the next one.
    std::chrono::milliseconds accept_retry_pause = std::chrono::milliseconds(100);
    // After the answer is written, how long what the peer still sends is read and dropped before
    // the socket closes: closing with unread bytes resets the connection, and a reset can
    // destroy the answer before the peer has read it.
    std::chrono::milliseconds linger_timeout = std::chrono::milliseconds(500);
    // At most this many unread bytes are dropped that way.
    std::size_t linger_bytes = 64 * 1024;
};

// Why a connection gave no request head.
enum class RequestHeadFailure : std::uint8_t { PeerClosed, ReadFailed, TooLarge, TimedOut };

// What one connection is answered: the exact bytes written, and what to do once they are
// written and the connection is closed (so the peer has its answer first).
struct LoopbackReply {
    std::string bytes;
    std::function<void()> after_close{};
};

// The request head (request line and header lines, without the empty line ending it; bytes
// after it are ignored), or why there is none. Must not throw.
using LoopbackHandler =
    std::function<LoopbackReply(std::expected<std::string, RequestHeadFailure> head)>;

// Told once when a connection cannot be accepted for a reason of the listener's own; the server
// has stopped accepting then. (Out of descriptors or memory, it pauses and tries again.) Must not
// throw.
using AcceptFailureHandler = std::function<void(const NetError& error)>;

// A small HTTP/1.1 server on 127.0.0.1 with a port the system picks: every accepted connection
// is served by a task of its own (so an idle browser socket holds up nobody), which reads one
// request head within the limits, writes the handler's bytes, shuts the connection down and
// only then runs the reply's after_close. A failure to accept for want of descriptors or memory
// is retried after accept_retry_pause; any other ends the accepting and is handed to
// `on_accept_failure`; connections already accepted are served to their end.
//
//   auto server = LoopbackServer::start(runtime->executor(), [](auto head) {
//       return LoopbackReply{.bytes = head ? answer_for(*head) : bad_request()};
//   }).value();
//   open_browser("http://127.0.0.1:" + std::to_string(server->port()) + "/callback");
class LoopbackServer {
  public:
    static std::expected<std::shared_ptr<LoopbackServer>, NetError> start(
        Runtime::Executor executor, LoopbackHandler handler, LoopbackServerLimits limits = {},
        AcceptFailureHandler on_accept_failure = {});

    virtual ~LoopbackServer() = default;

    // [any thread]
    virtual std::uint16_t port() const noexcept = 0;

    // Stops accepting; connections already accepted are served to their end. [any thread]
    virtual void stop() = 0;
};

}  // namespace qm::net
