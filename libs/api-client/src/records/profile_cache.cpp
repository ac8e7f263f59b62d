#include <quillmarsh/api-client/records/profile_cache.hpp>

#include "records/binder.hpp"

namespace qm::api {

template <>
struct Table<TwitchProfile> {
    static constexpr std::string_view name = "struct TwitchProfile";
    static constexpr std::array fields = {
        required<&TwitchProfile::display_name>("displayName"),
        required<&TwitchProfile::broadcaster_type>("broadcasterType"),
        defaulted<&TwitchProfile::profile_image_url>("profileImageUrl"),
    };
};

template <>
struct Table<CachedProfile> {
    static constexpr std::string_view name = "struct CachedProfile";
    static constexpr std::array fields = {
        required<&CachedProfile::channel>("channel"),
        required<&CachedProfile::profile>("profile"),
    };
};

}  // namespace qm::api

QM_API_DECODABLE(qm::api::TwitchProfile);
QM_API_ENCODABLE(qm::api::TwitchProfile);
QM_API_DECODABLE(qm::api::CachedProfile);
QM_API_ENCODABLE(qm::api::CachedProfile);
