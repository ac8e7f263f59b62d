#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include <quillmarsh/net/net_error.hpp>

// How a web API request failed, as a value the callers log by its message().
namespace qm::api {

class ApiError {
  public:
    enum class Kind : std::uint8_t {
        // The server answered with a status outside 200 to 299.
        Status,
        // No answer: the request could not be built, sent or read to its end.
        Unreachable,
        // A success status whose body is not the expected record.
        Decode,
        // A deletion answered with a success status whose flags say it did not happen.
        NotDeleted,
    };

    static ApiError status(std::uint16_t code) { return ApiError(Kind::Status, code, {}); }
    static ApiError unreachable(std::string detail) {
        return ApiError(Kind::Unreachable, 0, std::move(detail));
    }
    static ApiError decode(std::string detail) {
        return ApiError(Kind::Decode, 0, std::move(detail));
    }
    static ApiError not_deleted() { return ApiError(Kind::NotDeleted, 0, {}); }
    // The transport's description; it never holds the request's URL or a header value.
    static ApiError from_transport(const net::NetError& error) {
        return unreachable(error.message());
    }

    Kind kind() const noexcept { return kind_; }
    // The answer's status for Kind::Status, else 0.
    std::uint16_t status_code() const noexcept { return status_; }
    const std::string& detail() const noexcept { return detail_; }

    // "the QuillMarsh API answered 404", "the QuillMarsh API is unreachable: …",
    // "the QuillMarsh API response could not be decoded: …".
    std::string message() const;

    friend bool operator==(const ApiError&, const ApiError&) = default;

  private:
    ApiError(Kind kind, std::uint16_t status, std::string detail)
        : kind_(kind), status_(status), detail_(std::move(detail)) {}

    Kind kind_;
    std::uint16_t status_;
    std::string detail_;
};

// 408, 429 and 500 to 599: worth trying again later.
constexpr bool is_transient_status(std::uint16_t status) noexcept {
    return status == 408 || status == 429 || (status >= 500 && status <= 599);
}

// The failure of the sign-in code exchange and the token refresh: only whether trying again may
// help. A rejected one means the server refused the code or the refresh token.
enum class TokenFailure : std::uint8_t { Transient, Rejected };

TokenFailure token_failure_of(const ApiError& error) noexcept;
std::string_view to_string(TokenFailure failure) noexcept;

}  // namespace qm::api
