#pragma once

#include <string>
#include <vector>

#include <quillmarsh/api-records/binding.hpp>

// Twitch's Helix records. Absent optional keys take their defaults (empty text, false, empty
// list), null is never accepted, and the positional form may stop after the last required value.
// Lists of them are read with decode<std::vector<HelixUser>> and
// decode<std::vector<UserExtension>>.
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

}  // namespace qm::api
