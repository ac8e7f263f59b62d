/*
 * Builds the "Add FX" drop-down from the core's effect type cards. Picking a row publishes a
 * create action that carries the key of the picked type.
 */
#include "effects/add_effect_menu.hpp"

#include <quillmarsh/desktop-core/effect_view_models.hpp>
#include <quillmarsh/screens/effects/library_sections.hpp>
#include <quillmarsh/screens/effects/pick_list.hpp>

namespace qm::screens::effects {

ui::ElementOf<EffectsMessage> add_effect_menu(bool enabled) {
    PickListSpec<std::string, EffectsMessage> spec{
        .options = add_effect_options(core::effect_type_cards()),
        .a11y_label = "New effect",
        .placeholder = "Add FX",
        .fallback_icon = ds::Icon::Plus,
        .accent = ds::Accent::Lime,
        .kind = ds::ControlKind::Solid,
        .enabled = enabled,
        .fixed_height = true,
        .menu_min_width = 340.0f,
        .menu_max_height = 300.0f,
    };
    // Without a handler, pick_list collects no messages and gives its rows none, so a disabled
    // menu has nothing to publish.
    if (enabled) {
        spec.on_pick = [](const std::string& key) {
            return card_message(core::card_action::Create{.key = key});
        };
    }
    return pick_list(std::move(spec));
}

}  // namespace qm::screens::effects
