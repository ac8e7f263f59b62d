#pragma once

// The "EDIT EFFECT" drawer: while an effect of the library is edited, a panel at most 448 px wide
// at the right edge of the window (within its right three fifths) with the effect's mascot, name
// and kind, the editor as a scrolling body and the footer (Remove, Preview or Stop, Done), over a
// scrim that ends the edit when pressed, as do Escape and the close button. The panel slides with
// the motion state's drawer spring; while it slides out after the edit it shows the motion
// state's kept copy and takes no input.
//
//     ui::ElementOf<Msg> window = effect_drawer<Msg>(std::move(page), core, shell, height,
//                                                    [](EffectsMessage m) { return to_app(m); });

#include <optional>
#include <string>
#include <utility>

#include <quillmarsh/design-system/builders.hpp>
#include <quillmarsh/desktop-core/core_state.hpp>
#include <quillmarsh/screens/effects/effect_settings.hpp>
#include <quillmarsh/screens/effects/effects_message.hpp>
#include <quillmarsh/ui/widgets/layer.hpp>

namespace qm::screens {

// The panel slides by its widest plus its shadow, whatever its width.
inline constexpr float kDrawerSlidePx = 448.0f + 8.0f;

// What the drawer lays over the page: the layer (scrim and panel), the message Escape publishes
// (none while closing), and whether a drawer is shown at all.
struct DrawerLayer {
    ui::ElementOf<EffectsMessage> layer;
    std::optional<EffectsMessage> on_escape;
    bool shown = false;
};
DrawerLayer effect_drawer_layer(const core::CoreState& core, const ShellView& shell,
                                float window_height);

// "Plays on " and the preview output's name ("System default", or "Unavailable device" for an
// output the device list does not hold).
std::string preview_device_text(const core::CoreState& core);

// The page with the drawer over it; without a drawer the page alone, wrapped alike so that it
// keeps its widget state when a drawer opens. `to_page` turns the drawer's messages into the
// page's.
template <typename M, typename F>
ui::ElementOf<M> effect_drawer(ui::ElementOf<M> page, const core::CoreState& core,
                               const ShellView& shell, float window_height, F to_page) {
    DrawerLayer drawer = effect_drawer_layer(core, shell, window_height);
    std::optional<M> escape;
    if (drawer.on_escape) {
        escape.emplace(to_page(std::move(*drawer.on_escape)));
    }
    return ds::with_key_shortcut<M>(std::move(page), ui::map(std::move(drawer.layer), to_page),
                                    std::move(escape), !drawer.shown);
}

}  // namespace qm::screens
