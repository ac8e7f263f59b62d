// Steps that belong to the effect editor, called by the session, start-up and library arms.
// Where that handling is not in place yet a step changes nothing (no editor opens), so the
// commands of these arms stay what they will be.

#include "update_steps.hpp"

namespace qm::core {

void set_preview_effect(CoreState& state, std::optional<std::string> effect, Commands& commands) {
    if (effect == state.preview_effect) {
        return;
    }
    state.preview_effect = effect;
    push_audio(commands, domain::audio_cmd::SetPreview{.effect = std::move(effect)});
}

void open_effect_editor(CoreState& /*state*/, std::string_view /*effect*/, Commands& /*commands*/) {
}

void refresh_editor_draft(CoreState& /*state*/, const api::VoiceEffectDto& /*record*/) {}

}  // namespace qm::core
