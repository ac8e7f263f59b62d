/*
 * Turns API errors into message texts and, for the token requests, into a rejected or transient
 * failure.
 */
#include <quillmarsh/api-client/api_error.hpp>

namespace qm::api {

std::string ApiError::message() const {
    switch (kind_) {
        case Kind::Status:
            return "the QuillMarsh API answered " + std::to_string(status_);
        case Kind::Unreachable:
            return "the QuillMarsh API is unreachable: " + detail_;
        case Kind::Decode:
            return "the QuillMarsh API response could not be decoded: " + detail_;
        case Kind::NotDeleted:
            return "the QuillMarsh API did not confirm the deletion";
    }
    return {};
}

TokenFailure token_failure_of(const ApiError& error) noexcept {
    // A rejection needs an actual answer whose status is not transient. An unreachable server or
    // an undecodable answer says nothing about the credentials, so both count as transient.
    if (error.kind() == ApiError::Kind::Status && !is_transient_status(error.status_code())) {
        return TokenFailure::Rejected;
    }
    return TokenFailure::Transient;
}

std::string_view to_string(TokenFailure failure) noexcept {
    return failure == TokenFailure::Rejected ? "rejected" : "transient";
}

}  // namespace qm::api
