#pragma once

#include <expected>
#include <memory>
#include <string>

#include <quillmarsh/net/loopback_server.hpp>
#include <quillmarsh/net/net_error.hpp>
#include <quillmarsh/net/runtime.hpp>

#include "realtime_hub.hpp"
#include "request_log.hpp"
#include "routes.hpp"
#include "stand_in_state.hpp"

// The stand-ins' own plain-HTTP port on 127.0.0.1, where a developer or a test plays the
// viewers and the faults:
//
//     curl -X POST 'http://127.0.0.1:<port>/vote?effect=robot&voter=Ann'  # a viewer's vote
//     curl -X POST 'http://127.0.0.1:<port>/realtime/drop'   # every realtime link drops
//     curl -X POST 'http://127.0.0.1:<port>/fail-api?count=3'  # the next 3 web API calls: 503
//     curl -X POST 'http://127.0.0.1:<port>/hold-api'      # web API answers wait …
//     curl -X POST 'http://127.0.0.1:<port>/release-api'   # … until released
//     curl 'http://127.0.0.1:<port>/status'                  # {"realtimeConnections":1}
namespace qm::stand_ins {

struct ControlContext {
    std::shared_ptr<StandInState> state;
    std::shared_ptr<RealtimeHub> hub;
    std::shared_ptr<RequestLog> log;
    Clock clock = system_now;
};

// The answer (a whole HTTP/1.1 response) to one request head.
std::string control_answer(const ControlContext& context, const std::string& head);

std::expected<std::shared_ptr<net::LoopbackServer>, net::NetError> start_control_server(
    net::Runtime::Executor executor, ControlContext context);

}  // namespace qm::stand_ins
