#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <quillmarsh/api-records/binding.hpp>
#include <quillmarsh/json/json_value.hpp>

// Twitch's Helix records. Absent optional keys take their defaults (empty text, false, empty
// list), null is never accepted, and the positional form may stop after the last required value.
// Lists of them are read with decode<std::vector<HelixUser>> and
// decode<std::vector<UserExtension>>, whole answers with decode_document<DataList<HelixUser>>,
// decode_document<DataList<UserExtension>> and decode_document<DataObject>.
namespace qm::api {

struct HelixUser {
    std::string id;
    std::string login;
    std::string display_name;
    // As Twitch gives it, for example "partner" or "affiliate".
    std::string broadcaster_type;
    std::string profile_image_url;

    friend bool operator==(const HelixUser&, const HelixUser&) = default;
};

// One extension installed for a Twitch user.
struct UserExtension {
    std::string id;
    std::string version;
    std::string name;
    bool can_activate = false;
    // The kinds of slot it supports, in Twitch's order ("panel", "component").
    std::vector<std::string> type;

    friend bool operator==(const UserExtension&, const UserExtension&) = default;
};

// A Helix list answer, {"data": [...]}: "data" is required, every other member is ignored.
template <class T>
struct DataList {
    std::vector<T> data;
    friend bool operator==(const DataList&, const DataList&) = default;
};

// A Helix object answer, {"data": ...}, whose value is kept as it came.
struct DataObject {
    JsonValue data;
    friend bool operator==(const DataObject&, const DataObject&) = default;
};

// Twitch's error answer; only its message is read (null and absent both give none).
struct TwitchErrorBody {
    std::optional<std::string> message;
    friend bool operator==(const TwitchErrorBody&, const TwitchErrorBody&) = default;
};

// The identity service's answer to a token validation. Reading it proves the answer is a real
// validation; only "client_id" is required. Null "scopes" reads like absent ones.
struct TokenValidation {
    std::string client_id;
    std::optional<std::string> login;
    std::optional<std::vector<std::string>> scopes;
    std::optional<std::string> user_id;
    std::int64_t expires_in = 0;
    friend bool operator==(const TokenValidation&, const TokenValidation&) = default;
};

}  // namespace qm::api
