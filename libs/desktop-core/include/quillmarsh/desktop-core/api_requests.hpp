#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <variant>
#include <vector>

#include <quillmarsh/api-records/channel_records.hpp>
#include <quillmarsh/api-records/request_failure.hpp>
#include <quillmarsh/api-records/service_records.hpp>
#include <quillmarsh/api-records/voice_effect_records.hpp>
#include <quillmarsh/base/secret_string.hpp>
#include <quillmarsh/base/variant_index.hpp>
#include <quillmarsh/desktop-core/auth.hpp>
#include <quillmarsh/json/json_value.hpp>

// The web API requests the core asks for (each one call of the web API port, run by the shell)
// and the answers that come back. Tag numbers are the variants' indices.
//
//     commands.push_back(cmd::Api{api_req::ListVoiceEffects{.channel_id = subject}});
namespace qm::core {

using api::RequestFailure;

namespace api_req {

// Twitch id: the session's subject. The answer carries `generation` back.
struct RefreshToken {
    std::string twitch_id;
    SecretString refresh_token;
    std::uint64_t generation = 0;
    friend bool operator==(const RefreshToken&, const RefreshToken&) = default;
};

struct ChannelConfiguration {
    std::string channel_id;
    friend bool operator==(const ChannelConfiguration&, const ChannelConfiguration&) = default;
};

struct ListVoiceEffects {
    std::string channel_id;
    friend bool operator==(const ListVoiceEffects&, const ListVoiceEffects&) = default;
};

// The new effect as a JSON object; the request task reads it as a patch before sending.
struct CreateVoiceEffect {
    std::string channel_id;
    JsonValue body;
    friend bool operator==(const CreateVoiceEffect&, const CreateVoiceEffect&) = default;
};

struct UpdateVoiceEffect {
    std::string channel_id;
    std::string effect_id;
    api::VoiceEffectPatch patch;
    friend bool operator==(const UpdateVoiceEffect&, const UpdateVoiceEffect&) = default;
};

struct ServiceInfo {
    friend bool operator==(const ServiceInfo&, const ServiceInfo&) = default;
};

struct AppConfig {
    friend bool operator==(const AppConfig&, const AppConfig&) = default;
};

struct DeleteVoiceEffect {
    std::string channel_id;
    std::string effect_id;
    friend bool operator==(const DeleteVoiceEffect&, const DeleteVoiceEffect&) = default;
};

struct UpdateChannelConfiguration {
    std::string channel_id;
    api::ChannelConfigurationPatch changes;
    friend bool operator==(const UpdateChannelConfiguration&,
                           const UpdateChannelConfiguration&) = default;
};

}  // namespace api_req

using ApiRequest =
    std::variant<api_req::RefreshToken, api_req::ChannelConfiguration, api_req::ListVoiceEffects,
                 api_req::CreateVoiceEffect, api_req::UpdateVoiceEffect, api_req::ServiceInfo,
                 api_req::AppConfig, api_req::DeleteVoiceEffect,
                 api_req::UpdateChannelConfiguration>;

static_assert(variant_index_v<api_req::UpdateChannelConfiguration, ApiRequest> == 8);

namespace api_resp {

struct ChannelConfiguration {
    std::expected<api::ChannelConfigurationDto, RequestFailure> result;
    friend bool operator==(const ChannelConfiguration&, const ChannelConfiguration&) = default;
};

struct ChannelConfigurationUpdated {
    std::expected<api::ChannelConfigurationDto, RequestFailure> result;
    friend bool operator==(const ChannelConfigurationUpdated&,
                           const ChannelConfigurationUpdated&) = default;
};

struct VoiceEffects {
    std::expected<std::vector<api::VoiceEffectDto>, RequestFailure> result;
    friend bool operator==(const VoiceEffects&, const VoiceEffects&) = default;
};

struct VoiceEffectCreated {
    std::expected<api::VoiceEffectDto, RequestFailure> result;
    friend bool operator==(const VoiceEffectCreated&, const VoiceEffectCreated&) = default;
};

// The effect id of the request, and the answer without its votes.
struct VoiceEffectUpdated {
    std::string effect_id;
    std::expected<api::VoiceEffectDto, RequestFailure> result;
    friend bool operator==(const VoiceEffectUpdated&, const VoiceEffectUpdated&) = default;
};

struct ServiceInfo {
    std::expected<api::ServiceInformation, RequestFailure> result;
    friend bool operator==(const ServiceInfo&, const ServiceInfo&) = default;
};

// The configuration as received, its client id untrimmed.
struct AppConfig {
    std::expected<api::AppConfig, RequestFailure> result;
    friend bool operator==(const AppConfig&, const AppConfig&) = default;
};

struct VoiceEffectDeleted {
    std::string effect_id;
    std::expected<void, RequestFailure> result;
    friend bool operator==(const VoiceEffectDeleted&, const VoiceEffectDeleted&) = default;
};

// The refreshed session, or why not: Unreachable when the failure may pass by itself,
// SessionExpired otherwise.
struct SessionRefreshed {
    std::expected<SignedInSession, SignOutReason> result;
    std::uint64_t generation = 0;
    friend bool operator==(const SessionRefreshed&, const SessionRefreshed&) = default;
};

}  // namespace api_resp

using ApiResponse =
    std::variant<api_resp::ChannelConfiguration, api_resp::ChannelConfigurationUpdated,
                 api_resp::VoiceEffects, api_resp::VoiceEffectCreated, api_resp::VoiceEffectUpdated,
                 api_resp::ServiceInfo, api_resp::AppConfig, api_resp::VoiceEffectDeleted,
                 api_resp::SessionRefreshed>;

static_assert(variant_index_v<api_resp::SessionRefreshed, ApiResponse> == 8);

}  // namespace qm::core
