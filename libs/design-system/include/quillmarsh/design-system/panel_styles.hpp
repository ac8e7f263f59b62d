#pragma once

// The screens' containers that have one fixed look (chips, tags, badges, rings, panels, the
// sidebar and its rule, the drawer) and those built around one value fixed when the view is
// built (a colour, a radius, a height, an accent). Pure, allocation-free, evaluated on every
// redraw.
//
//     ui::Container(tag).style([](const ui::Style& s) {
//         return ds::live_tag_style(ds::UiTheme{s.theme.dark});
//     });
//     const ds::Rgba8 fill = effect_color;  // captured by copy
//     ui::Container(name).style([fill](const ui::Style& s) {
//         return ds::color_pill_style(ds::UiTheme{s.theme.dark}, fill);
//     });

#include <functional>

#include <quillmarsh/design-system/styles.hpp>

namespace qm::ds {

// One look each, the theme only.
ContainerStyle divider_style(UiTheme theme);
ContainerStyle hover_panel_style(UiTheme theme);
ContainerStyle tan_chip_style(UiTheme theme);
ContainerStyle tan_outlined_chip_style(UiTheme theme);
ContainerStyle yellow_chip_style(UiTheme theme);
ContainerStyle live_tag_style(UiTheme theme);
ContainerStyle ink_badge_style(UiTheme theme);
ContainerStyle ink_ring_style(UiTheme theme);
ContainerStyle outline_slot_style(UiTheme theme);
ContainerStyle subtle_text_style(UiTheme theme);
ContainerStyle stroke_fill_style(UiTheme theme);
// Square, with a pink hard shadow to the left of the panel (it slides in from the right).
ContainerStyle drawer_panel_style(UiTheme theme);
ContainerStyle ink_block_style(UiTheme theme);
ContainerStyle marker_style(UiTheme theme);
ContainerStyle neutral_soft_panel_style(UiTheme theme);
ContainerStyle slot_panel_style(UiTheme theme);
// The sidebar column and the 3-px rule along its right edge: yellow and ink in both themes.
ContainerStyle sidebar_fill_style(UiTheme theme);
ContainerStyle sidebar_rule_style(UiTheme theme);
// Only the text colour: the toast's sticker shows through.
ContainerStyle toast_text_style(UiTheme theme);
// The open panel of a drop-down: `menu_style` as a container look.
ContainerStyle menu_panel_style(UiTheme theme);

// Around a value fixed when the view is built.
ContainerStyle page_background_style(UiTheme theme, float radius);
ContainerStyle color_pill_style(UiTheme theme, Rgba8 color);
ContainerStyle color_fill_style(UiTheme theme, Rgba8 color);
ContainerStyle color_chip_style(UiTheme theme, Rgba8 color);
// The colour as text on its own outline colour.
ContainerStyle color_text_chip_style(UiTheme theme, Rgba8 color);
// The filled part of a meter of `height_px`: rounded on the left only.
ContainerStyle level_fill_style(UiTheme theme, float height_px);
// A dot of `diameter_px`; its colour function is asked on every evaluation, so the dot follows
// the theme.
ContainerStyle round_dot_style(UiTheme theme, const std::function<Rgba8(UiTheme)>& color,
                               float border_width, float diameter_px);
ContainerStyle outline_frame_style(UiTheme theme, Accent accent);
// A pill as high as `height_px`; borderless for the Plain kind.
ContainerStyle pill_frame_style(UiTheme theme, float height_px, Accent accent, ControlKind kind);

}  // namespace qm::ds
