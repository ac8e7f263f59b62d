#pragma once

#include <cstdint>
#include <optional>

namespace qm::api {

// What the application keeps of a failed web API or Twitch request: the HTTP status when the
// service answered with one that is not a success; none when it could not be reached or its
// answer could not be read.
struct RequestFailure {
    std::optional<std::uint16_t> status;
    friend bool operator==(const RequestFailure&, const RequestFailure&) = default;
};

}  // namespace qm::api
