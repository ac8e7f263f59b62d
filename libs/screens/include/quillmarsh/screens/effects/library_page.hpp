#pragma once

// The effects library page: the extension's nine slots ("In extension") and the rest of the
// library ("Library") as grids of effect cards, with the cards that are leaving, the empty-slots
// card, the search field (from 7 library effects) and the "Add FX" menu; placeholder cards while
// the library loads and a failure box when it could not be loaded. A pure view of the core's
// state and the motion state.
//
//     ui::ElementOf<EffectsMessage> page =
//         library_and_extension_slots(core, motion, std::max(content_width - 46.0f, 0.0f), narrow);

#include <quillmarsh/design-system/label_text.hpp>
#include <quillmarsh/desktop-core/core_state.hpp>
#include <quillmarsh/motion/motion_state.hpp>
#include <quillmarsh/screens/effects/effects_message.hpp>

namespace qm::screens {

// `width`: the width of the card grids; `narrow`: the main window's narrow layout.
ui::ElementOf<EffectsMessage> library_and_extension_slots(const core::CoreState& core,
                                                          const motion::MotionState& motion,
                                                          float width, bool narrow);

}  // namespace qm::screens
