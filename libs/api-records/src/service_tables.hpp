/*
 * Gives the JSON keys of the token, configuration, service information and deletion answers. Each
 * field in these tables is required, so one missing key fails the decoding of its record and
 * leaves no half-filled result. The tables are shared with the cache code, which wraps AppConfig
 * in its own envelope.
 */
#pragma once

#include <quillmarsh/api-records/service_records.hpp>
#include <quillmarsh/json/record_binder.hpp>

namespace qm::binding {

template <>
struct Table<api::CreateTokenResponseData> {
    using Data = api::CreateTokenResponseData;
    static constexpr std::string_view name = "struct CreateTokenResponseData";
    // The tokens never leave their secrets.
    static constexpr bool read_only = true;
    // An answer that has both tokens but lacks idToken, for example, is an error.
    static constexpr std::array fields = {
        required<&Data::access_token>("accessToken"),
        required<&Data::refresh_token>("refreshToken"),
        required<&Data::expires_in>("expiresIn"),
        required<&Data::id_token>("idToken"),
        required<&Data::scope>("scope"),
        required<&Data::obtainment_timestamp>("obtainmentTimestamp"),
    };
};

template <>
struct Table<api::AppConfig> {
    static constexpr std::string_view name = "struct AppConfig";
    static constexpr std::array fields = {
        required<&api::AppConfig::twitch_client_id>("twitchClientId"),
    };
};

// service_records.cpp requests no decoder for this record on its own.
template <>
struct Table<api::ExtensionInfo> {
    static constexpr std::string_view name = "struct ExtensionInfo";
    static constexpr std::array fields = {
        required<&api::ExtensionInfo::id>("id"),
        required<&api::ExtensionInfo::version>("version"),
    };
};

template <>
struct Table<api::ServiceInformation> {
    static constexpr std::string_view name = "struct ServiceInformation";
    static constexpr std::array fields = {
        required<&api::ServiceInformation::extension>("extension"),
    };
};

template <>
struct Table<api::SuccessData> {
    static constexpr std::string_view name = "struct SuccessData";
    static constexpr std::array fields = {
        required<&api::SuccessData::success>("success"),
    };
};

// Here data is a member of the record, next to success. The record is therefore decoded as the
// whole body; unwrapping data first would lose the outer success.
template <>
struct Table<api::DeleteSuccess> {
    static constexpr std::string_view name = "struct DeleteSuccess";
    static constexpr std::array fields = {
        required<&api::DeleteSuccess::data>("data"),
        required<&api::DeleteSuccess::success>("success"),
    };
};

}  // namespace qm::binding
