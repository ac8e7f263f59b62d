// Steps that belong to the handling of the channel's library, playback, lanes, the Twitch profile
// and the effect editor, called by the session and start-up arms. Where that handling is not in
// place yet a step keeps to what the state already holds (no lane exists, no chat pick runs), so
// the commands of these arms stay what they will be.
#include <quillmarsh/base/unicode_text.hpp>

#include "update_steps.hpp"

namespace qm::core {

void apply_channel_configuration(CoreState& state, api::ChannelConfigurationDto configuration,
                                 const Now& /*now*/, Commands& /*commands*/) {
    state.channel_configuration = std::move(configuration);
}

void replace_library(CoreState& state, std::vector<api::VoiceEffectDto> effects, const Now& /*now*/,
                     Commands& /*commands*/) {
    state.library = std::move(effects);
}

void expire_chat_pick(CoreState& /*state*/, const Now& /*now*/, Commands& /*commands*/) {}

void remove_every_lane(CoreState& /*state*/, Commands& /*commands*/) {}

void reconcile_lanes(CoreState& /*state*/, Commands& /*commands*/) {}

void request_profile_picture(CoreState& state, Commands& commands) {
    const std::string_view url =
        state.twitch_profile ? trim_white_space(state.twitch_profile->profile_image_url) : "";
    if (url.empty()) {
        state.profile_picture = picture::None{};
        return;
    }
    const auto* loading = std::get_if<picture::Loading>(&state.profile_picture);
    const auto* loaded = std::get_if<picture::Loaded>(&state.profile_picture);
    if ((loading != nullptr && loading->url == url) || (loaded != nullptr && loaded->url == url)) {
        return;
    }
    state.profile_picture = picture::Loading{.url = std::string(url)};
    commands.push_back(cmd::LoadProfilePicture{.url = std::string(url)});
}

void set_preview_effect(CoreState& state, std::optional<std::string> effect, Commands& commands) {
    if (effect == state.preview_effect) {
        return;
    }
    state.preview_effect = effect;
    push_audio(commands, domain::audio_cmd::SetPreview{.effect = std::move(effect)});
}

}  // namespace qm::core
