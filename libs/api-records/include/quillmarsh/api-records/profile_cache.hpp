#pragma once

#include <string>

#include <quillmarsh/api-records/binding.hpp>
#include <quillmarsh/api-records/service_records.hpp>

// The cached Twitch profile (profile.json); the cached app configuration is an AppConfig.
namespace qm::api {

// The streamer's Twitch profile as the application shows it. An absent `profileImageUrl` (also
// at the end of the positional form) gives the empty text; null is refused.
struct TwitchProfile {
    std::string display_name;
    std::string broadcaster_type;
    std::string profile_image_url;

    friend bool operator==(const TwitchProfile&, const TwitchProfile&) = default;
};

// The profile last shown, with the channel it belongs to.
struct CachedProfile {
    std::string channel;
    TwitchProfile profile;

    friend bool operator==(const CachedProfile&, const CachedProfile&) = default;
};

}  // namespace qm::api
