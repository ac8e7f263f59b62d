#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <quillmarsh/base/timestamp.hpp>

#include "realtime_hub.hpp"
#include "stand_in_state.hpp"

// The answers of the HTTPS port: the web API, the sign-in page, Twitch's token validation and
// Helix, each path where the real service has it, so one base URL serves them all.
//
//     Routes routes(state, hub, clock);
//     Answer answer = routes.answer({.method = "GET", .target = "/app/config"});
namespace qm::stand_ins {

struct Request {
    std::string method;
    std::string target;
    std::vector<std::pair<std::string, std::string>> headers{};
    std::string body{};

    // The first header of that name, compared without case.
    std::optional<std::string_view> header(std::string_view name) const;
};

struct Answer {
    std::uint16_t status = 200;
    std::string content_type = "application/json";
    std::string body{};
    std::vector<std::pair<std::string, std::string>> headers{};
};

using Clock = std::function<Timestamp()>;
Timestamp system_now();

class Routes {
  public:
    Routes(StandInState& state, RealtimeHub& hub, Clock clock = system_now)
        : state_(state), hub_(hub), clock_(std::move(clock)) {}

    Answer answer(const Request& request);
    // Whether the answer to `request` waits: a web API request while the API is held.
    bool held(const Request& request) const;
    // For a WebSocket upgrade of the channel's event path: none lets it through, else the refusal.
    std::optional<Answer> refuse_realtime(const Request& request) const;

    // The realtime greeting for a connection that was let through.
    std::string hello() const;

  private:
    Answer web_api(const Request& request, std::string_view path);
    static bool is_web_api(std::string_view path);
    Answer channel(const Request& request, const std::vector<std::string>& segments);
    Answer sign_in_page(std::string_view query);
    Answer token_exchange(const Request& request);
    Answer token_refresh(const Request& request);
    Answer validate(const Request& request) const;
    Answer helix(const Request& request, std::string_view path, std::string_view query);
    bool signed_in(const Request& request) const;
    std::string token_answer() const;

    StandInState& state_;
    RealtimeHub& hub_;
    Clock clock_;
};

}  // namespace qm::stand_ins
