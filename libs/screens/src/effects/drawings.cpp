#include "effects/drawings.hpp"

#include "effects/view_parts.hpp"

namespace qm::screens::effects {

ui::ElementOf<ui::NoMessage> sound_lines() {
    return space(ui::Length::fixed(22), ui::Length::fixed(40));
}

ui::ElementOf<ui::NoMessage> countdown_bar(float /*fraction*/) {
    return space(ui::Length::fill(), ui::Length::fixed(26));
}

ui::ElementOf<ui::NoMessage> slot_dots(std::uint32_t /*used*/, std::uint32_t /*total*/) {
    return space(ui::Length::fixed(113), ui::Length::fixed(11));
}

ui::ElementOf<ui::NoMessage> dashed_slot(float /*radius*/) {
    return space(ui::Length::fill(), ui::Length::fill());
}

}  // namespace qm::screens::effects
