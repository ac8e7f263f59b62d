#pragma once

// The now-playing stage: the wide card at the top of the effects page. While an effect plays it
// is pink with the effect's wobbling mascot, ON AIR, its type and name, the viewer who started it
// and what the vote cost, the countdown of a timed play and Stop (disabled, with the reason in a
// tip, while viewer voting or the channel's loading decides); while nothing plays it says
// "Just you". The card pops from 92 % to full size whenever what plays changes.
//
//     ui::ElementOf<EffectsMessage> stage = now_playing_stage(core, motion, content_width < 1100);

#include <quillmarsh/design-system/label_text.hpp>
#include <quillmarsh/desktop-core/core_state.hpp>
#include <quillmarsh/motion/motion_state.hpp>
#include <quillmarsh/screens/effects/effects_message.hpp>

namespace qm::screens {

// `narrow`: the main window's content area is narrower than 1,100 px.
ui::ElementOf<EffectsMessage> now_playing_stage(const core::CoreState& core,
                                                const motion::MotionState& motion, bool narrow);

// The card's scale for the stage spring's position p: 0.92 + 0.08 · clamp(p, 0, 1).
float stage_scale(float spring_position);

}  // namespace qm::screens
