#pragma once

#include <quillmarsh/design-system/colors.hpp>

namespace qm::ds {

// The style functions are given the window's theme; these look up its palette and a control's
// colours in it.
inline const Palette& palette(UiTheme theme) {
    return Palette::for_theme(theme.dark);
}

inline ControlColors cc(UiTheme theme, Accent accent, ControlKind kind) {
    return control_colors(theme.dark, accent, kind);
}

}  // namespace qm::ds
