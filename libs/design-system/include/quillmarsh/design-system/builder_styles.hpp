#pragma once

// Screen styles the element builders need that the screen style functions do not have yet.
//
//     ui::Container(ui::Space(...)).style([](const ui::Style& s) {
//         return ds::divider_style(ds::UiTheme{s.theme.dark});
//     })

#include <quillmarsh/design-system/styles.hpp>

namespace qm::ds {

// The rule between the rows of a section: the palette's ink.
ContainerStyle divider_style(UiTheme theme);

}  // namespace qm::ds

namespace qm::ds {

// The text colour on a tinted container (`tinted_container_style`); dimmed (a placeholder):
// the palette's subtle text on an active Outline face, else that colour at 64 % of its alpha.
Rgba8 tinted_text_color(UiTheme theme, Accent accent, ControlKind kind, bool active, bool dimmed);

}  // namespace qm::ds
