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
