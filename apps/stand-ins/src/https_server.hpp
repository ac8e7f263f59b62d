#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <string>

#include <quillmarsh/net/runtime.hpp>

#include "realtime_hub.hpp"
#include "request_log.hpp"
#include "routes.hpp"

// The stand-ins' HTTPS port on 127.0.0.1 (HTTP/1.1 with keep-alive, and the WebSocket upgrade of
// the channel's event path), answered by Routes. Every connection is a task of the runtime.
//
//     auto server = HttpsServer::start(runtime->executor(), pem, routes, hub, log).value();
//     "https://127.0.0.1:" + std::to_string(server->port()) + "/"
namespace qm::stand_ins {

struct ServerCertificate {
    std::string certificate_pem;
    std::string key_pem;
};

class HttpsServer {
  public:
    static std::expected<std::shared_ptr<HttpsServer>, std::string> start(
        net::Runtime::Executor executor, const ServerCertificate& certificate,
        std::shared_ptr<Routes> routes, std::shared_ptr<RealtimeHub> hub,
        std::shared_ptr<RequestLog> log);

    virtual ~HttpsServer() = default;
    // [any thread]
    virtual std::uint16_t port() const noexcept = 0;
    // Stops accepting; the runtime's stop ends the connections. [any thread]
    virtual void stop() = 0;
};

}  // namespace qm::stand_ins
