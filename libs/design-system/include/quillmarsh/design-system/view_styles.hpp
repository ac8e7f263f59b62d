#pragma once

// The looks of the callout's badge and icon, the effect card's status strip and the OBS set-up
// form's fields. Pure, allocation-free, evaluated on every redraw.
//
//     const ds::Accent accent = callout.accent;  // captured by copy
//     ui::Container(badge_icon).style([accent](const ui::Style& s) {
//         return ds::callout_badge_style(ds::UiTheme{s.theme.dark}, accent);
//     });

#include <quillmarsh/design-system/styles.hpp>

namespace qm::ds {

// The round badge (20 x 20) beside a callout's mascot: the accent's solid fill and text, ink
// outline.
ContainerStyle callout_badge_style(UiTheme theme, Accent accent);
// Only the glyph colour of a callout's icon: the accent's Plain text of the light theme, except
// Neutral, which follows the theme as the callout's soft card does.
ContainerStyle callout_icon_style(UiTheme theme, Accent accent);
// The effect card's status strip (cooldown or why it cannot play): light in both themes.
ContainerStyle effect_card_status_style(UiTheme theme);
// The OBS host, port and password fields: the standard text input.
TextInputStyle obs_field_style(UiTheme theme, TextInputStatus status);

}  // namespace qm::ds
