/*
 * Picks colours for dividers and for text on tinted controls, including the dimmed look.
 */
#include <cmath>

#include <quillmarsh/design-system/builder_styles.hpp>

namespace qm::ds {

ContainerStyle divider_style(UiTheme theme) {
    return {.background = Palette::for_theme(theme.dark).ink};
}

}  // namespace qm::ds

namespace qm::ds {

Rgba8 tinted_text_color(UiTheme theme, Accent accent, ControlKind kind, bool active, bool dimmed) {
    const Palette& p = Palette::for_theme(theme.dark);
    const Rgba8 text =
        tinted_container_style(theme, accent, kind, active).text_color.value_or(p.text);
    if (!dimmed) {
        return text;
    }
    // Tested before the fade: an active outline control dims to the subtle colour.
    if (kind == ControlKind::Outline && active) {
        return p.text_subtle;
    }
    Rgba8 faded = text;
    // Scales the existing alpha, so 255 becomes 163 and an already translucent colour gets fainter
    // still.
    faded.a = static_cast<std::uint8_t>(std::lround(text.a * 0.64f));
    return faded;
}

}  // namespace qm::ds
