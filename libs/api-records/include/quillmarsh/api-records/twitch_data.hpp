#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <quillmarsh/api-records/profile_cache.hpp>
#include <quillmarsh/api-records/request_failure.hpp>
#include <quillmarsh/base/secret_string.hpp>
#include <quillmarsh/base/variant_index.hpp>
#include <quillmarsh/json/json_value.hpp>

// What the application core asks of the Twitch port and what comes back: data only, so that the
// core and the port share it without either depending on the other.
//
//     TwitchDataRequest r = twitch_request::ActiveExtensions{.user_id = id, .access_token = t};
namespace qm::api {

// Twitch's verdict on an access token. Unknown: the check itself failed.
enum class TokenVerdict : std::uint8_t { Valid, Invalid, Unknown };

// One extension installed on the channel.
struct InstalledExtension {
    std::string id;
    std::string version;
    std::string name;
    friend bool operator==(const InstalledExtension&, const InstalledExtension&) = default;
};

// Every request carries the streamer's Twitch access token; the port wipes it when done.
namespace twitch_request {

struct Profile {
    SecretString access_token;
    friend bool operator==(const Profile&, const Profile&) = default;
};

struct InstalledExtensions {
    SecretString access_token;
    friend bool operator==(const InstalledExtensions&, const InstalledExtensions&) = default;
};

struct ActiveExtensions {
    std::optional<std::string> user_id;
    SecretString access_token;
    friend bool operator==(const ActiveExtensions&, const ActiveExtensions&) = default;
};

// Replaces the channel's active extensions with `data`.
struct ActivateExtension {
    JsonValue data;
    SecretString access_token;
    friend bool operator==(const ActivateExtension&, const ActivateExtension&) = default;
};

}  // namespace twitch_request

using TwitchDataRequest =
    std::variant<twitch_request::Profile, twitch_request::InstalledExtensions,
                 twitch_request::ActiveExtensions, twitch_request::ActivateExtension>;

// One answer per request kind: the value, or the failure (a status for a rejected call).
namespace twitch_data {

struct Profile {
    std::expected<TwitchProfile, RequestFailure> result;
    friend bool operator==(const Profile&, const Profile&) = default;
};

struct InstalledExtensions {
    std::expected<std::vector<InstalledExtension>, RequestFailure> result;
    friend bool operator==(const InstalledExtensions&, const InstalledExtensions&) = default;
};

// The "data" member of the answer, untouched.
struct ActiveExtensions {
    std::expected<JsonValue, RequestFailure> result;
    friend bool operator==(const ActiveExtensions&, const ActiveExtensions&) = default;
};

struct ExtensionActivated {
    std::expected<JsonValue, RequestFailure> result;
    friend bool operator==(const ExtensionActivated&, const ExtensionActivated&) = default;
};

}  // namespace twitch_data

using TwitchData = std::variant<twitch_data::Profile, twitch_data::InstalledExtensions,
                                twitch_data::ActiveExtensions, twitch_data::ExtensionActivated>;

static_assert(variant_index_v<twitch_request::ActivateExtension, TwitchDataRequest> == 3);
static_assert(variant_index_v<twitch_data::ExtensionActivated, TwitchData> == 3);

}  // namespace qm::api
