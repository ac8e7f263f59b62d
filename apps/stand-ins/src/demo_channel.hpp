#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <quillmarsh/api-records/channel_records.hpp>
#include <quillmarsh/api-records/helix_records.hpp>
#include <quillmarsh/api-records/service_records.hpp>
#include <quillmarsh/api-records/voice_effect_records.hpp>
#include <quillmarsh/base/timestamp.hpp>

// The one channel the stand-ins serve: a streamer, the channel's voting set-up, its effect
// library and what Twitch knows of the streamer, all made up.
namespace qm::stand_ins {

// The streamer's Twitch user id: the ID token's subject, hence also the channel id.
inline constexpr std::string_view demo_channel_id = "100200300";
inline constexpr std::string_view demo_login = "demostreamer";
inline constexpr std::string_view demo_display_name = "DemoStreamer";
inline constexpr std::string_view demo_twitch_client_id = "standinclientid0000000000000000";
inline constexpr std::string_view demo_extension_id = "standinextension00000000000000";
inline constexpr std::string_view demo_extension_version = "1.0.0";
// How many effects the extension offers viewers at once, as the web API allows.
inline constexpr std::int32_t demo_extension_slots = 9;

struct DemoChannel {
    api::ChannelConfigurationDto configuration;
    std::vector<api::VoiceEffectDto> effects;
    api::AppConfig app_config;
    api::ServiceInformation service;
    api::HelixUser helix_user;
    std::vector<api::UserExtension> extensions;
};

// The channel with one effect of each kind in `kinds` (effect id texts such as "robot"), in that
// order, each with its kind's default settings; unknown kinds are skipped. Effect ids are
// "effect-<kind>"; the first nine are in the extension; voting is on, so a viewer's vote plays.
DemoChannel make_demo_channel(const std::vector<std::string>& kinds, Timestamp now);

// The id texts of the fifteen built-in kinds.
std::vector<std::string> all_effect_kinds();

}  // namespace qm::stand_ins
