#pragma once

// The effect editor, the body of the effect drawer: the Baby voice's tips, the effect's name,
// its price in Bits, its duration and cooldown (presets or a custom value), its voice settings
// and its place in the library's order. Every control publishes an edit of the draft for the
// core; the editor itself keeps nothing.
//
//     ui::ElementOf<EffectsMessage> body = effect_editor(core, shell, draft, record, tall);

#include <string>

#include <quillmarsh/desktop-core/core_state.hpp>
#include <quillmarsh/screens/effects/effect_settings.hpp>
#include <quillmarsh/screens/effects/effects_message.hpp>

namespace qm::screens {

// Whether the signed-in account may price effects: on the allow-list, or a partner or affiliate
// channel by its loaded Twitch profile.
bool price_gate(const core::CoreState& core);

// "Price in Bits": chips for Free and the common prices, "More…" for the others; disabled with
// "Only available for Affiliate / Partner" where the gate is closed.
ui::ElementOf<EffectsMessage> effect_price_picker(const core::CoreState& core,
                                                  const api::VoiceEffectDto& record);

// The heading `label` over a pick list of the timing's presets (the draft's own value in its
// place among them) and "Custom…".
ui::ElementOf<EffectsMessage> effect_timing_picker(const core::EffectDraft& draft,
                                                   core::TimingKind kind, std::string label);

// A custom timing amount as the custom row shows it: whole seconds rounded half away from zero
// (at most an hour), "mm:ss", or "hh:mm:ss" from an hour on.
std::string custom_timing_text(double amount, bool minutes);

// `tall`: the window is at least 700 px high (the censor meter's caption and taller bar).
ui::ElementOf<EffectsMessage> effect_editor(const core::CoreState& core, const ShellView& shell,
                                            const core::EffectDraft& draft,
                                            const api::VoiceEffectDto& record, bool tall);

}  // namespace qm::screens
