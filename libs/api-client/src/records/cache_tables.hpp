/*
 * Field tables that bind the cache records to JSON. Tables nest: the envelope's data is read
 * through the table of T, which must be visible wherever an envelope is instantiated.
 */
#pragma once

#include <quillmarsh/api-client/records/cache_envelope.hpp>
#include <quillmarsh/api-client/records/profile_cache.hpp>
#include <quillmarsh/api-client/records/query_cache.hpp>

#include "records/binder.hpp"
#include "records/voice_effect_tables.hpp"

namespace qm::api {

template <>
struct Table<QueryCache> {
    static constexpr std::string_view name = "struct QueryCache";
    // Only the channel must be there on reading. Absent members are still written, as in
    // "configuration":null, so the text has all three keys.
    static constexpr std::array fields = {
        required<&QueryCache::channel>("channel"),
        optional<&QueryCache::configuration>("configuration", Written::NullWhenAbsent),
        optional<&QueryCache::effects>("effects", Written::NullWhenAbsent),
    };
};

template <>
struct Table<TwitchProfile> {
    static constexpr std::string_view name = "struct TwitchProfile";
    // The image URL is the one key that a stored profile may lack.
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

// Named "struct Envelope" in error texts, like the web API's answer wrapper.
template <class T>
struct Table<CacheEnvelope<T>> {
    static constexpr std::string_view name = "struct Envelope";
    // The version is bound like any other field; whether it is a usable one is for the code that
    // decodes the envelope to judge.
    static constexpr std::array fields = {
        required<&CacheEnvelope<T>::version>("version"),
        required<&CacheEnvelope<T>::data>("data"),
    };
};

}  // namespace qm::api
