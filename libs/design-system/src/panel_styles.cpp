/*
 * Maps a theme, and in places a colour or a size, to the container style of one screen part. Most
 * styles start from fill, outlined or neutral_soft, which return a fresh value, and then overwrite
 * the fields that differ. Outline colours come from outline_for, which is given the fill they
 * surround, so a border follows its background. Nothing is kept between calls, so a theme change
 * takes effect once the style is asked for again.
 */
#include <quillmarsh/design-system/panel_styles.hpp>

#include "theme_colors.hpp"

namespace qm::ds {
namespace {

// The bright fills of the screens that look the same in both themes.
constexpr Rgba8 kTan = rgb(0xEDE4D0);
constexpr Rgba8 kYellow = rgb(0xFFD23F);
// Serves here as the drawer's shadow and as the colour ink_block_style derives its fill from, not
// as a background itself.
constexpr Rgba8 kPink = rgb(0xFF4FA0);
constexpr Rgba8 kWhite = rgb(0xFFFFFF);

// Sets no text colour, border or shadow; callers that need one add it to the returned value.
ContainerStyle fill(Rgba8 background, float radius) {
    return {.background = background,
            .text_color = std::nullopt,
            .border = {},
            .radius = ui::Radius::all(radius),
            .shadow = std::nullopt};
}

// A fill outlined in its ink outline.
ContainerStyle outlined(UiTheme theme, Rgba8 background, float width, float radius) {
    ContainerStyle style = fill(background, radius);
    style.border = {outline_for(palette(theme), background), width};
    return style;
}

// Shared by the neutral panels, which differ just in radius, so a change here reaches both of
// them.
ContainerStyle neutral_soft(UiTheme theme, float radius) {
    const ControlColors c = cc(theme, Accent::Neutral, ControlKind::Soft);
    return {.background = c.background,
            .text_color = c.text,
            .border = {c.border, 2.5f},
            .radius = ui::Radius::all(radius),
            .shadow = std::nullopt};
}

}  // namespace

ContainerStyle divider_style(UiTheme theme) {
    return fill(palette(theme).ink, 0);
}

// The border borrows the disabled colour of the neutral outline control, while the fill is the
// palette's hover surface.
ContainerStyle hover_panel_style(UiTheme theme) {
    ContainerStyle style = fill(palette(theme).surface_hover, 6);
    style.border = {cc(theme, Accent::Neutral, ControlKind::Outline).border_disabled, 2.5f};
    return style;
}

ContainerStyle tan_chip_style(UiTheme) {
    return fill(kTan, 6);
}

ContainerStyle tan_outlined_chip_style(UiTheme theme) {
    return outlined(theme, kTan, 2, 12);
}

// The yellow is the same in both themes, so the text is the fixed kInk and not the palette's text
// colour.
ContainerStyle yellow_chip_style(UiTheme theme) {
    ContainerStyle style = outlined(theme, kYellow, 2, 13);
    style.text_color = kInk;
    return style;
}

ContainerStyle live_tag_style(UiTheme theme) {
    // The ink fill is too dark for an ink outline: its border is the theme's ink.
    ContainerStyle style = outlined(theme, kInk, 2, 6);
    style.text_color = kWhite;
    return style;
}

// The fill is the palette's ink, whereas live_tag_style uses the fixed kInk and adds a border.
ContainerStyle ink_badge_style(UiTheme theme) {
    ContainerStyle style = fill(palette(theme).ink, 6);
    style.text_color = kWhite;
    return style;
}

// A radius of 999 asks for fully round ends without knowing the size; round_dot_style and
// pill_frame_style halve a size they are given instead.
ContainerStyle ink_ring_style(UiTheme theme) {
    return {.background = std::nullopt,
            .text_color = std::nullopt,
            .border = {palette(theme).ink, 2.5f},
            .radius = ui::Radius::all(999),
            .shadow = std::nullopt};
}

ContainerStyle outline_slot_style(UiTheme theme) {
    return {.background = std::nullopt,
            .text_color = std::nullopt,
            .border = {palette(theme).ink, 2},
            .radius = ui::Radius::all(8),
            .shadow = std::nullopt};
}

ContainerStyle subtle_text_style(UiTheme theme) {
    return {.background = std::nullopt,
            .text_color = palette(theme).text_subtle,
            .border = {},
            .radius = {},
            .shadow = std::nullopt};
}

ContainerStyle stroke_fill_style(UiTheme theme) {
    return fill(palette(theme).stroke, 0);
}

// The shadow is moved 8 px to the left and not down, so it shows as a pink band along the drawer's
// left edge.
ContainerStyle drawer_panel_style(UiTheme theme) {
    const Palette& p = palette(theme);
    return {.background = p.raised,
            .text_color = p.text,
            .border = {p.stroke, 4},
            .radius = {},
            .shadow = ui::HardShadow{kPink, {-8, 0}}};
}

// The fill is the outline colour that belongs to pink, not pink itself.
ContainerStyle ink_block_style(UiTheme theme) {
    return fill(outline_for(palette(theme), kPink), 0);
}

ContainerStyle marker_style(UiTheme theme) {
    return fill(palette(theme).ink, 2);
}

ContainerStyle neutral_soft_panel_style(UiTheme theme) {
    return neutral_soft(theme, 16);
}

ContainerStyle slot_panel_style(UiTheme theme) {
    return neutral_soft(theme, 12);
}

ContainerStyle sidebar_fill_style(UiTheme) {
    return fill(kYellow, 0);
}

// Derived from the same yellow as sidebar_fill_style, so the rule stays the matching outline if
// that yellow changes.
ContainerStyle sidebar_rule_style(UiTheme theme) {
    return fill(outline_for(palette(theme), kYellow), 0);
}

// Sets nothing but the text colour, which is the fixed ink in both themes.
ContainerStyle toast_text_style(UiTheme) {
    return {.background = std::nullopt,
            .text_color = kInk,
            .border = {},
            .radius = {},
            .shadow = std::nullopt};
}

// Copies the look from menu_style, so panels and menus change together; style a menu there, not
// here.
ContainerStyle menu_panel_style(UiTheme theme) {
    const MenuStyle menu = menu_style(theme);
    return {.background = menu.background,
            .text_color = menu.text,
            .border = menu.border,
            .radius = ui::Radius::all(menu.radius),
            .shadow = menu.shadow};
}

ContainerStyle page_background_style(UiTheme theme, float radius) {
    return fill(palette(theme).background, radius);
}

// The text is the fixed ink whatever colour is passed, so the colour has to be one that ink can be
// read on. The same holds for color_chip_style.
ContainerStyle color_pill_style(UiTheme theme, Rgba8 color) {
    ContainerStyle style = outlined(theme, color, 2, 999);
    style.text_color = kInk;
    return style;
}

ContainerStyle color_fill_style(UiTheme, Rgba8 color) {
    return fill(color, 0);
}

ContainerStyle color_chip_style(UiTheme theme, Rgba8 color) {
    ContainerStyle style = outlined(theme, color, 2.5f, 12);
    style.text_color = kInk;
    return style;
}

// The reverse of color_chip_style: the given colour goes to the text, and its outline colour
// becomes the fill.
ContainerStyle color_text_chip_style(UiTheme theme, Rgba8 color) {
    ContainerStyle style = fill(outline_for(palette(theme), color), 11);
    style.text_color = color;
    return style;
}

// Rounds the left end alone and leaves the right one straight: a height of 10 gives left corners
// of 5. The height passed has to be the drawn height for the end to be a half circle.
ContainerStyle level_fill_style(UiTheme, float height_px) {
    ContainerStyle style = fill(rgb(0xFFB3D6), 0);
    style.radius = {
        .top_left = height_px / 2, .top_right = 0, .bottom_right = 0, .bottom_left = height_px / 2};
    return style;
}

// The colour is a function so that it can depend on the theme; an empty one throws when called.
// Half the diameter as radius makes a circle if the element is as wide and high as diameter_px.
ContainerStyle round_dot_style(UiTheme theme, const std::function<Rgba8(UiTheme)>& color,
                               float border_width, float diameter_px) {
    return outlined(theme, color(theme), border_width, diameter_px / 2);
}

// Takes the text and border of the outline control but not its background, so whatever lies behind
// shows through.
ContainerStyle outline_frame_style(UiTheme theme, Accent accent) {
    const ControlColors c = cc(theme, accent, ControlKind::Outline);
    return {.background = std::nullopt,
            .text_color = c.text,
            .border = {c.border, 2.5f},
            .radius = ui::Radius::all(11),
            .shadow = std::nullopt};
}

// The plain kind gets a border of width 0, and the other kinds 2.5. The radius is half the height,
// so 44 gives 22 and round ends.
ContainerStyle pill_frame_style(UiTheme theme, float height_px, Accent accent, ControlKind kind) {
    const ControlColors c = cc(theme, accent, kind);
    return {.background = c.background,
            .text_color = c.text,
            .border = {c.border, kind == ControlKind::Plain ? 0.0f : 2.5f},
            .radius = ui::Radius::all(height_px / 2),
            .shadow = std::nullopt};
}

}  // namespace qm::ds
