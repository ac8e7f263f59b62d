/*
 * Maps the cached records to their JSON keys by specialising Table for each of them. The envelope
 * table is a template over its payload, so one definition serves query caches, cached profiles and
 * the app configuration alike. The cpp files that request decoders or encoders include this header
 * first, because a specialisation must be visible before the code that uses it is instantiated.
 */
#pragma once

#include <quillmarsh/api-records/cache_envelope.hpp>
#include <quillmarsh/api-records/profile_cache.hpp>
#include <quillmarsh/api-records/query_cache.hpp>
#include <quillmarsh/json/record_binder.hpp>

#include "voice_effect_tables.hpp"

namespace qm::binding {

template <>
struct Table<api::QueryCache> {
    static constexpr std::string_view name = "struct QueryCache";
    // An absent configuration or effects member is still written, as null, so both keys appear in
    // the output.
    static constexpr std::array fields = {
        required<&api::QueryCache::channel>("channel"),
        optional<&api::QueryCache::configuration>("configuration", Written::NullWhenAbsent),
        optional<&api::QueryCache::effects>("effects", Written::NullWhenAbsent),
    };
};

template <>
struct Table<api::TwitchProfile> {
    static constexpr std::string_view name = "struct TwitchProfile";
    static constexpr std::array fields = {
        required<&api::TwitchProfile::display_name>("displayName"),
        required<&api::TwitchProfile::broadcaster_type>("broadcasterType"),
        defaulted<&api::TwitchProfile::profile_image_url>("profileImageUrl"),
    };
};

template <>
struct Table<api::CachedProfile> {
    static constexpr std::string_view name = "struct CachedProfile";
    static constexpr std::array fields = {
        required<&api::CachedProfile::channel>("channel"),
        required<&api::CachedProfile::profile>("profile"),
    };
};

// Named "struct Envelope" in error texts, like the web API's answer wrapper.
template <class T>
struct Table<api::CacheEnvelope<T>> {
    static constexpr std::string_view name = "struct Envelope";
    // The version is no substitute for the payload: an envelope without data fails to decode.
    static constexpr std::array fields = {
        required<&api::CacheEnvelope<T>::version>("version"),
        required<&api::CacheEnvelope<T>::data>("data"),
    };
};

}  // namespace qm::binding
