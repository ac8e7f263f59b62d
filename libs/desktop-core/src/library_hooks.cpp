// Steps that belong to the Twitch data and the effect preview, called by the session, start-up and
// library arms. Where that handling is not in place yet a step changes nothing (no extension
// state is asked for), so the commands of these arms stay what they will be.
#include <quillmarsh/base/unicode_text.hpp>

#include "update_steps.hpp"

namespace qm::core {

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

void load_extension_state(CoreState& /*state*/, Commands& /*commands*/) {}

}  // namespace qm::core
