#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <quillmarsh/api-records/realtime_frame.hpp>
#include <quillmarsh/base/secret_string.hpp>
#include <quillmarsh/net/http_types.hpp>
#include <quillmarsh/net/runtime.hpp>
#include <quillmarsh/net/url.hpp>
#include <quillmarsh/net/websocket.hpp>

// The realtime WebSocket of one channel: one connection attempt, the frames read under an idle
// limit, and the session that reconnects after a pause for as long as its consumer wants.
namespace qm::api {

// Why an attempt or a read ended. Only ever logged, by message().
class RealtimeError {
  public:
    enum class Kind : std::uint8_t { InvalidUrl, UpgradeRefused, Closed, TimedOut, Transport };

    static RealtimeError invalid_url(std::string cause) {
        return RealtimeError(Kind::InvalidUrl, std::move(cause));
    }
    static RealtimeError upgrade_refused(std::uint16_t status) {
        RealtimeError error(Kind::UpgradeRefused, {});
        error.status_ = status;
        return error;
    }
    static RealtimeError closed(std::optional<std::uint16_t> code) {
        RealtimeError error(Kind::Closed, {});
        error.close_code_ = code;
        return error;
    }
    static RealtimeError timed_out() { return RealtimeError(Kind::TimedOut, {}); }
    static RealtimeError transport(std::string cause) {
        return RealtimeError(Kind::Transport, std::move(cause));
    }
    // The transport's failure of a connection attempt or a read.
    static RealtimeError from_net(const net::NetError& error);

    Kind kind() const noexcept { return kind_; }
    std::uint16_t status() const noexcept { return status_; }
    std::optional<std::uint16_t> close_code() const noexcept { return close_code_; }

    // "the realtime connection was closed (code Some(1000))", "the realtime connection timed
    // out", "realtime transport error: …" and so on.
    std::string message() const;

    friend bool operator==(const RealtimeError&, const RealtimeError&) = default;

  private:
    RealtimeError(Kind kind, std::string cause) : kind_(kind), cause_(std::move(cause)) {}

    Kind kind_;
    std::string cause_;
    std::uint16_t status_ = 0;
    std::optional<std::uint16_t> close_code_;
};

// The channel's event socket below the web API's base: http becomes ws, https wss.
std::expected<net::Url, RealtimeError> build_realtime_url(const net::Url& base_url,
                                                          std::string_view channel_id);

struct RealtimeTimings {
    // Lookup, TCP, TLS and the upgrade together; also bounds the closing handshake.
    std::chrono::milliseconds connect_timeout = std::chrono::seconds(10);
    // The longest wait for a message until the server's hello says otherwise.
    std::chrono::milliseconds first_idle_limit = std::chrono::seconds(10);
    // After a hello the idle limit is 2 × max(1, heartbeatSeconds) of these.
    std::chrono::milliseconds heartbeat_unit = std::chrono::seconds(1);
    // The pause after a failed attempt or a lost connection.
    std::chrono::milliseconds backoff = std::chrono::seconds(5);
};

// Shared, read-only, by every session of the program.
struct RealtimeConfig {
    net::Url base_url;
    std::string user_agent;
    RealtimeTimings timings{};
    net::TlsTrust trust{};
};

// One open connection. One task at a time uses it.
class RealtimeConnection {
  public:
    RealtimeConnection(std::unique_ptr<net::WebSocket> socket, const RealtimeTimings& timings)
        : socket_(std::move(socket)), timings_(timings), idle_limit_(timings.first_idle_limit) {}

    // The next message that decodes as a frame; others (binary, another version, broken text)
    // are dropped but still count as a sign of life. A hello sets the idle limit. After an error
    // the connection is finished. [inside a task]
    net::Awaitable<std::expected<RealtimeFrame, RealtimeError>> next_frame();

    std::chrono::milliseconds idle_limit() const noexcept { return idle_limit_; }

  private:
    std::unique_ptr<net::WebSocket> socket_;
    RealtimeTimings timings_;
    std::chrono::milliseconds idle_limit_;
};

// One connection attempt with the id token as bearer. The texts must stay alive until the
// result is awaited. [inside a task]
net::Awaitable<std::expected<std::unique_ptr<RealtimeConnection>, RealtimeError>> connect_realtime(
    const RealtimeConfig& config, std::string_view channel_id, const SecretString& id_token);

// What the session hands its consumer.
struct RealtimeEvent {
    enum class Kind : std::uint8_t { Frame, Connecting, Connected, Disconnected };
    Kind kind = Kind::Frame;
    std::optional<RealtimeFrame> frame{};  // for Kind::Frame
};

// Where the session's two info lines go: "realtime connect failed" and "realtime connection
// closed", each with the error.
using RealtimeLog = std::function<void(std::string_view message, const RealtimeError& error)>;

// The realtime session of one channel. Each call of next_batch() runs one step and gives its
// events: the first attempt at once ([Connecting, Connected] or [Disconnected]), then one
// [Frame] per frame, [Disconnected] when the link ends, and after the back-off [Connecting] and
// the next attempt, without end. Destroying the session (and abandoning a pending step) closes
// the socket without a closing handshake and wipes the token.
//
//   RealtimeSession session(config, channel_id, std::move(id_token), log_line);
//   while (true) for (auto& event : co_await session.next_batch()) forward(event);
class RealtimeSession {
  public:
    RealtimeSession(std::shared_ptr<const RealtimeConfig> config, std::string channel_id,
                    SecretString id_token, RealtimeLog log = {})
        : config_(std::move(config)),
          channel_id_(std::move(channel_id)),
          id_token_(std::move(id_token)),
          log_(std::move(log)) {}

    // [inside a task]
    net::Awaitable<std::vector<RealtimeEvent>> next_batch();

  private:
    enum class State : std::uint8_t { Connect, Open, Backoff };

    void log(std::string_view message, const RealtimeError& error) const {
        if (log_) {
            log_(message, error);
        }
    }

    std::shared_ptr<const RealtimeConfig> config_;
    std::string channel_id_;
    SecretString id_token_;
    RealtimeLog log_;
    State state_ = State::Connect;
    std::unique_ptr<RealtimeConnection> connection_;
};

// Opens realtime sessions for the application shell, all with the one shared configuration.
class RealtimeConnector {
  public:
    virtual ~RealtimeConnector() = default;
    // A new session for the channel; it starts connecting at its first next_batch(). Never
    // fails: failures show as Disconnected events. [any thread]
    virtual std::unique_ptr<RealtimeSession> connect(std::string channel_id,
                                                     SecretString id_token) = 0;
};

class SessionRealtimeConnector final : public RealtimeConnector {
  public:
    SessionRealtimeConnector(std::shared_ptr<const RealtimeConfig> config, RealtimeLog log = {})
        : config_(std::move(config)), log_(std::move(log)) {}

    std::unique_ptr<RealtimeSession> connect(std::string channel_id,
                                             SecretString id_token) override {
        return std::make_unique<RealtimeSession>(config_, std::move(channel_id),
                                                 std::move(id_token), log_);
    }

  private:
    std::shared_ptr<const RealtimeConfig> config_;
    RealtimeLog log_;
};

}  // namespace qm::api
