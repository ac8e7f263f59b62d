#pragma once

// Mouse events for the simulator's event batches.
//   sim.send({mouse(ui::mouse::CursorMoved{centre}), kLeftPress});

#include <quillmarsh/ui/core/event.hpp>

namespace qm::ds::test {

inline ui::Event mouse(ui::mouse::Event e) {
    return ui::Event{e};
}

inline const ui::Event kLeftPress = mouse(ui::mouse::ButtonPressed{ui::mouse::Button::Left});
inline const ui::Event kLeftRelease = mouse(ui::mouse::ButtonReleased{ui::mouse::Button::Left});

}  // namespace qm::ds::test
