#pragma once

// The canvas drawings of the effects screens, sized as the screens place them: the playing
// mascot's sound lines, the countdown bar, the extension's slot dots and the dashed outline of
// the empty slots.

#include <cstdint>

#include <quillmarsh/design-system/builders.hpp>

namespace qm::screens::effects {

// 22 × 40.
ui::ElementOf<ui::NoMessage> sound_lines();
// Width fill, 26 high; `fraction` of the bar is the time left.
ui::ElementOf<ui::NoMessage> countdown_bar(float fraction);
// 113 × 11: `used` of `total` dots filled.
ui::ElementOf<ui::NoMessage> slot_dots(std::uint32_t used, std::uint32_t total);
// Fills its slot with a dashed rounded outline of `radius`.
ui::ElementOf<ui::NoMessage> dashed_slot(float radius);

}  // namespace qm::screens::effects
