#include "demo_channel.hpp"

#include <quillmarsh/domain/effect_id.hpp>
#include <quillmarsh/domain/effect_settings.hpp>

namespace qm::stand_ins {

std::vector<std::string> all_effect_kinds() {
    std::vector<std::string> kinds;
    // The order of EffectId::ALL is kept, and it becomes the order of positions when the list is
    // given to make_demo_channel.
    for (const auto kind : domain::EffectId::ALL) {
        kinds.emplace_back(domain::EffectId(kind).as_str());
    }
    return kinds;
}

DemoChannel make_demo_channel(const std::vector<std::string>& kinds, Timestamp now) {
    DemoChannel channel;
    const std::string configuration_id = "configuration-1";
    const api::UserDto streamer{.id = "user-1",
                                .created_at = now,
                                .updated_at = now,
                                .twitch_id = std::string(demo_channel_id),
                                .display_name = std::string(demo_display_name)};
    channel.configuration = api::ChannelConfigurationDto{
        .fields =
            api::ChannelConfigurationFieldsDto{
                .id = configuration_id,
                .created_at = now,
                .updated_at = now,
                .voting_is_enabled = true,
                .cooldown_ms = 5000,
                .chat_message = "{{user}} changed the voice to {{effect}}!",
                .user_id = streamer.id,
            },
        .user = streamer,
        .last_vote = std::nullopt,
        .server_time = now,
    };
    // Counts the effects kept, not the kinds read, so skipped kinds leave no gap: a known, an
    // unknown and another known kind give positions 0 and 1.
    std::int32_t position = 0;
    for (const std::string& kind : kinds) {
        const auto effect = domain::EffectId::from_id(kind);
        // A text that matches no built-in kind comes back as a custom id, which is how unknown
        // kinds are recognised.
        if (effect.is_custom()) {
            continue;
        }
        // The id is derived from the kind alone, so `kinds` must not repeat a kind if ids are to
        // be unique. Positions 0 to 8 go into the extension, and position 9 is the first left out.
        channel.effects.push_back(api::VoiceEffectDto{
            .id = "effect-" + kind,
            .created_at = now,
            .updated_at = now,
            .type = kind,
            .title = std::string(effect.display_name()),
            .position = position,
            .sku = std::nullopt,
            .duration_ms = 15000,
            .cooldown_ms = 30000,
            .settings = domain::default_settings_json(effect),
            .configuration_id = configuration_id,
            // The extension has nine slots; the rest of the library waits beside it.
            .in_extension = position < demo_extension_slots,
        });
        ++position;
    }
    channel.app_config = api::AppConfig{.twitch_client_id = std::string(demo_twitch_client_id)};
    channel.service =
        api::ServiceInformation{.extension = {.id = std::string(demo_extension_id),
                                              .version = std::string(demo_extension_version)}};
    channel.helix_user = api::HelixUser{.id = std::string(demo_channel_id),
                                        .login = std::string(demo_login),
                                        .display_name = std::string(demo_display_name),
                                        .broadcaster_type = "affiliate",
                                        .profile_image_url = ""};
    // Id and version repeat those in `service` above, so the extension the service names is found
    // among the user's own.
    channel.extensions = {api::UserExtension{.id = std::string(demo_extension_id),
                                             .version = std::string(demo_extension_version),
                                             .name = "QuillMarsh",
                                             .can_activate = true,
                                             .type = {"panel", "component"}}};
    return channel;
}

}  // namespace qm::stand_ins
