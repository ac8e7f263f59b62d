/*
 * Wraps drawing programs of the components library in canvases with set sizes, so that screens can
 * place them like other elements. Each function builds a new shared program from its arguments and
 * keeps no state of its own, so a changed fraction or count shows only once the element is built
 * again.
 */
#include "effects/drawings.hpp"

#include <memory>

#include <quillmarsh/components/countdown_bar.hpp>
#include <quillmarsh/components/slot_drawings.hpp>

namespace qm::screens::effects {

ui::ElementOf<ui::NoMessage> sound_lines() {
    return ui::Canvas(std::make_shared<components::BurstLinesProgram>())
        .width(ui::Length::fixed(22))
        .height(ui::Length::fixed(40));
}

ui::ElementOf<ui::NoMessage> countdown_bar(float fraction) {
    return ui::Canvas(std::make_shared<components::CountdownBarProgram>(fraction))
        .width(ui::Length::fill())
        .height(ui::Length::fixed(26));
}

ui::ElementOf<ui::NoMessage> slot_dots(std::uint32_t used, std::uint32_t total) {
    return ui::Canvas(std::make_shared<components::SlotDotsProgram>(used, total))
        .width(ui::Length::fixed(113))
        .height(ui::Length::fixed(11));
}

ui::ElementOf<ui::NoMessage> dashed_slot(float radius) {
    return ui::Canvas(std::make_shared<components::DashedSlotProgram>(radius))
        .width(ui::Length::fill())
        .height(ui::Length::fill());
}

}  // namespace qm::screens::effects
