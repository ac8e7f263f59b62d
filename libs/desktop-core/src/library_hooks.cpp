// The effect preview step, called by the session, start-up, library and editor arms.

#include "update_steps.hpp"

namespace qm::core {

void set_preview_effect(CoreState& state, std::optional<std::string> effect, Commands& commands) {
    if (effect == state.preview_effect) {
        return;
    }
    state.preview_effect = effect;
    push_audio(commands, domain::audio_cmd::SetPreview{.effect = std::move(effect)});
}

}  // namespace qm::core
