#pragma once

// The effect card: one library effect as a tile of the effects page, with its mascot (tilted by a
// hash of its id, wobbling while it plays), name, type, price and timing, the warning badge of a
// lane problem, the pink tint and LIVE tag while it plays, and its bottom row: the extension
// switch and Play, Stop or a pill saying why it cannot play now. A pure view of the core's state
// and the motion state.
//
//     ui::ElementOf<EffectsMessage> card = effect_card(core, motion, record, 160.0f);

#include <cstdint>
#include <string>
#include <string_view>

#include <quillmarsh/design-system/label_text.hpp>
#include <quillmarsh/desktop-core/core_state.hpp>
#include <quillmarsh/motion/motion_state.hpp>
#include <quillmarsh/screens/effects/effects_message.hpp>

namespace qm::screens {

// The name a library effect is shown under: its title when not empty (blanks count), else its
// kind's catalogue name, else its type id.
std::string effect_record_name(const api::VoiceEffectDto& effect);

// The mascot's resting tilt in degrees: one of −6, −5, −4, 4, 5, 6 chosen by the 64-bit FNV-1a
// hash of the id, so an effect always leans the same way and never stands upright.
float effect_base_tilt(std::string_view effect_id);

// How many characters of the name fit on a card `width_px` wide (at least 4).
std::size_t card_name_chars(float width_px);

// How far the card shows the effect as playing, 0..1: the motion state's activation spring, or
// without one whether the effect has a LIVE text now.
float card_live_progress(const core::CoreState& core, const motion::MotionState& motion,
                         std::string_view effect_id);

// `width` is the card's width, used only to shorten the name.
ui::ElementOf<EffectsMessage> effect_card(const core::CoreState& core,
                                          const motion::MotionState& motion,
                                          const api::VoiceEffectDto& effect, float width);

// The bottom row: the extension switch and the action element.
ui::ElementOf<EffectsMessage> effect_card_actions(const core::CoreState& core,
                                                  const api::VoiceEffectDto& effect,
                                                  const std::string& name);

}  // namespace qm::screens
