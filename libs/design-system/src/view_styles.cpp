#include <quillmarsh/design-system/view_styles.hpp>

namespace qm::ds {

ContainerStyle callout_badge_style(UiTheme theme, Accent accent) {
    const ControlColors c = control_colors(theme.dark, accent, ControlKind::Solid);
    return {.background = c.background,
            .text_color = c.text,
            .border = {outline_for(Palette::for_theme(theme.dark), c.background), 2},
            .radius = ui::Radius::all(10),
            .shadow = std::nullopt};
}

ContainerStyle callout_icon_style(UiTheme theme, Accent accent) {
    // Of the callout cards' soft backgrounds only Neutral's turns dark in the dark theme; the
    // other accents keep their light tints, so their glyphs keep the light colours.
    const bool dark = accent == Accent::Neutral && theme.dark;
    return {.background = std::nullopt,
            .text_color = control_colors(dark, accent, ControlKind::Plain).text,
            .border = {},
            .radius = {},
            .shadow = std::nullopt};
}

ContainerStyle effect_card_status_style(UiTheme theme) {
    const Rgba8 tan = rgb(0xEDE4D0);
    return {.background = tan,
            .text_color = theme.dark ? kInk : rgb(0x4A4256),
            .border = {outline_for(Palette::for_theme(theme.dark), tan), 3},
            .radius = ui::Radius::all(12),
            .shadow = std::nullopt};
}

TextInputStyle obs_field_style(UiTheme theme, TextInputStatus status) {
    return text_input_style(theme, status);
}

}  // namespace qm::ds
