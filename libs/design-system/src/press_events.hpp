#pragma once

#include <quillmarsh/ui/core/event.hpp>

namespace qm::ds {

// The start of a press: the left button or a finger down.
//   if (is_press(event) && hovered) { state.pressed = true; }
inline bool is_press(const ui::Event& e) {
    return ui::is_left_press(e) || ui::touch_event<ui::touch::FingerPressed>(e) != nullptr;
}

// Its end: the button or the finger lifted, or the finger lost.
inline bool is_release(const ui::Event& e) {
    return ui::is_left_release(e) || ui::touch_event<ui::touch::FingerLifted>(e) != nullptr ||
           ui::touch_event<ui::touch::FingerLost>(e) != nullptr;
}

}  // namespace qm::ds
