#include "effects/add_effect_menu.hpp"

#include <quillmarsh/design-system/picker_face.hpp>

namespace qm::screens::effects {

namespace {
struct NoChoice {};
std::string_view picker_label(const NoChoice&) {
    return {};
}
std::uint8_t picker_icon(const NoChoice&) {
    return 255;
}
}  // namespace

ui::ElementOf<EffectsMessage> add_effect_menu(bool enabled) {
    return ds::picker_face(
        ds::PickerFace<NoChoice>{.default_icon = static_cast<std::uint8_t>(ds::Icon::Plus),
                                 .placeholder = "Add FX",
                                 .accent = ds::Accent::Lime,
                                 .kind = ds::ControlKind::Solid,
                                 .active = enabled,
                                 .display_placeholder = true,
                                 .framed = true},
        ds::Icon::ChevronDown);
}

}  // namespace qm::screens::effects
