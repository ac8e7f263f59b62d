/*
 * Lays out the JSON keys of the service records as tables of member pointers, which the decoding
 * and encoding requests for these types build on. Keys are camelCase while members are snake_case,
 * so the key text is the wire contract and a member can be renamed without touching it. No field
 * is defaulted, so an answer that lacks a listed key fails to decode.
 */
#pragma once

#include <quillmarsh/api-client/records/service_records.hpp>

#include "records/binder.hpp"

namespace qm::api {

template <>
struct Table<CreateTokenResponseData> {
    using Data = CreateTokenResponseData;
    static constexpr std::string_view name = "struct CreateTokenResponseData";
    // The tokens never leave their secrets.
    static constexpr bool read_only = true;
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
struct Table<AppConfig> {
    static constexpr std::string_view name = "struct AppConfig";
    static constexpr std::array fields = {
        required<&AppConfig::twitch_client_id>("twitchClientId"),
    };
};

template <>
struct Table<ExtensionInfo> {
    static constexpr std::string_view name = "struct ExtensionInfo";
    static constexpr std::array fields = {
        required<&ExtensionInfo::id>("id"),
        required<&ExtensionInfo::version>("version"),
    };
};

template <>
struct Table<ServiceInformation> {
    static constexpr std::string_view name = "struct ServiceInformation";
    static constexpr std::array fields = {
        required<&ServiceInformation::extension>("extension"),
    };
};

template <>
struct Table<SuccessData> {
    static constexpr std::string_view name = "struct SuccessData";
    static constexpr std::array fields = {
        required<&SuccessData::success>("success"),
    };
};

// The field order counts as well as the keys: the array form [{"success":true},true] fills data
// first and success second, so swapping the two entries would break it. The two flags are
// separate, and a caller has to look at both.
template <>
struct Table<DeleteSuccess> {
    static constexpr std::string_view name = "struct DeleteSuccess";
    static constexpr std::array fields = {
        required<&DeleteSuccess::data>("data"),
        required<&DeleteSuccess::success>("success"),
    };
};

}  // namespace qm::api
