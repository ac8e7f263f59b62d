#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <quillmarsh/net/http_types.hpp>
#include <quillmarsh/net/net_error.hpp>

// How a Twitch Helix call failed, and the rate-limit headers of an answer.
//
//     const HelixError error = HelixError::from_status(answer.status, answer.headers);
//     log(error.message());           // "helix authorization failed (status 401)"
//     core_failure.status = error.status();
namespace qm::twitch {

// The rate-limit headers of one answer; each is absent when missing or unreadable.
struct RateLimit {
    std::optional<std::uint32_t> limit;      // "ratelimit-limit"
    std::optional<std::uint32_t> remaining;  // "ratelimit-remaining"
    std::optional<std::int64_t> reset;       // "ratelimit-reset", seconds since 1970

    // The first header of each name counts (names compare without regard to case).
    static RateLimit from_headers(const net::HttpHeaders& headers);

    friend bool operator==(const RateLimit&, const RateLimit&) = default;
};

// The first header `name` as an unsigned 32-bit number: visible ASCII or tab only, spaces and
// tabs trimmed, an optional "+" and at least one digit, nothing else.
std::optional<std::uint32_t> header_u32(const net::HttpHeaders& headers, std::string_view name);

class HelixError {
  public:
    enum class Kind : std::uint8_t {
        Rejected,       // a status outside 200-299 that none of the others covers
        Authorization,  // 401 or 403
        RateLimited,    // 429, with the rate-limit reset when it was readable
        Transient,      // 500-599 (with the status), or nothing usable came back (without)
        Decode,         // a 2xx body that is not the expected JSON
    };

    static HelixError rejected(std::uint16_t status) { return {Kind::Rejected, status}; }
    static HelixError authorization(std::uint16_t status) { return {Kind::Authorization, status}; }
    static HelixError rate_limited(std::optional<std::int64_t> reset) {
        HelixError error(Kind::RateLimited, std::nullopt);
        error.reset_ = reset;
        return error;
    }
    static HelixError transient(std::optional<std::uint16_t> status = std::nullopt) {
        return {Kind::Transient, status};
    }
    static HelixError decode(std::string detail) {
        HelixError error(Kind::Decode, std::nullopt);
        error.detail_ = std::move(detail);
        return error;
    }
    // The request could not be built, sent or answered; the transport's own error is dropped.
    static HelixError from_transport(const net::NetError& error);
    // The error for an answer status outside 200-299 (the headers give a 429's reset).
    static HelixError from_status(std::uint16_t status, const net::HttpHeaders& headers);

    Kind kind() const noexcept { return kind_; }
    // What the application keeps of the failure: the status of Rejected and Authorization only.
    std::optional<std::uint16_t> status() const noexcept {
        return kind_ == Kind::Rejected || kind_ == Kind::Authorization ? status_ : std::nullopt;
    }
    // The answer's status as carried (a Transient 5xx keeps its own).
    std::optional<std::uint16_t> carried_status() const noexcept { return status_; }
    std::optional<std::int64_t> reset() const noexcept { return reset_; }

    // "helix rejected the request (status 404)", "helix authorization failed (status 401)",
    // "helix rate limited", "helix transient failure", "helix response could not be decoded: …".
    std::string message() const;

    friend bool operator==(const HelixError&, const HelixError&) = default;

  private:
    HelixError(Kind kind, std::optional<std::uint16_t> status) : kind_(kind), status_(status) {}

    Kind kind_;
    std::optional<std::uint16_t> status_;
    std::optional<std::int64_t> reset_;
    std::string detail_;
};

}  // namespace qm::twitch
