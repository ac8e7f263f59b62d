/*
 * Turns a theme, an accent, a control kind and an interaction status into the plain style values
 * that widgets are drawn with. Colours come from two lookups, the theme's palette and the colour
 * set of one accent and kind; the functions then choose among those colours and add fixed widths,
 * radii and shadow offsets. Nothing is stored between calls, so a style has to be asked for again
 * when the theme or status changes. Some styles build on others: chips and segments start from the
 * ordinary button, and a toggle's label colour is worked out from the track that the toggle
 * colours give.
 */
#include <quillmarsh/design-system/styles.hpp>

#include "theme_colors.hpp"

namespace qm::ds {
namespace {

ui::Border border(Rgba8 color, float width) {
    return {color, width};
}

ui::HardShadow hard_shadow(Rgba8 color, float x, float y) {
    return {color, {x, y}};
}

// The background, text and border of a control in one status.
struct StatusColors {
    Rgba8 background;
    Rgba8 text;
    Rgba8 border;
};

// Pressed differs from Hovered in its background alone; text and border are shared. Disabled
// leaves the switch, so the final return also catches a value outside the enum.
StatusColors for_status(const ControlColors& c, ButtonStatus status) {
    switch (status) {
        case ButtonStatus::Active:
            return {c.background, c.text, c.border};
        case ButtonStatus::Hovered:
            return {c.background_hovered, c.text_hovered, c.border_hovered};
        case ButtonStatus::Pressed:
            return {c.background_pressed, c.text_hovered, c.border_hovered};
        case ButtonStatus::Disabled:
            break;
    }
    return {c.background_disabled, c.text_disabled, c.border_disabled};
}

}  // namespace

// A Plain button keeps its border colour but at width 0, so a caller that copies this style and
// sets only a width gets a visible border in the right colour.
ButtonStyle button_style(UiTheme theme, Accent accent, ControlKind kind, ButtonStatus status) {
    const StatusColors c = for_status(cc(theme, accent, kind), status);
    return {.background = c.background,
            .text_color = c.text,
            .border = border(c.border, kind == ControlKind::Plain ? 0.0f : 3.0f),
            .radius = ui::Radius::all(12),
            .shadow = std::nullopt};
}

// A selected chip is exactly the yellow Solid button, with that button's 3 px border. An
// unselected one takes its backgrounds from the palette instead of the control colours and has a
// 2.5 px border.
ButtonStyle chip_button_style(UiTheme theme, bool selected, ButtonStatus status) {
    if (selected) {
        return button_style(theme, Accent::Yellow, ControlKind::Solid, status);
    }
    const Palette& p = palette(theme);
    const ControlColors n = cc(theme, Accent::Neutral, ControlKind::Outline);
    const StatusColors c = for_status(n, status);
    // Active and Disabled both end on the raised surface, so a disabled chip is told apart by its
    // text and border colours.
    const Rgba8 background = status == ButtonStatus::Hovered   ? p.surface_hover
                             : status == ButtonStatus::Pressed ? p.surface_pressed
                                                               : p.raised;
    return {.background = background,
            .text_color = status == ButtonStatus::Disabled ? n.text_disabled : p.text,
            .border = border(c.border, 2.5f),
            .radius = ui::Radius::all(12),
            .shadow = std::nullopt};
}

// Selection wins over the status: a selected row looks the same when hovered or pressed. Active
// and Disabled rows that are not selected stay transparent, and the text colour ignores both
// inputs.
ButtonStyle list_item_style(UiTheme theme, bool selected, ButtonStatus status) {
    Rgba8 background = kTransparent;
    if (selected) {
        background = cc(theme, Accent::Neutral, ControlKind::Soft).background;
    } else if (status == ButtonStatus::Hovered) {
        background = cc(theme, Accent::Neutral, ControlKind::Plain).background_hovered;
    } else if (status == ButtonStatus::Pressed) {
        background = cc(theme, Accent::Neutral, ControlKind::Plain).background_pressed;
    }
    return {.background = background,
            .text_color = palette(theme).text,
            .border = {},
            .radius = {},
            .shadow = std::nullopt};
}

// The selected look ignores the status. Its shadow alpha of 31 comes from 0.12 * 255 = 30.6,
// rounded up.
ButtonStyle segment_button_style(UiTheme theme, bool selected, ButtonStatus status) {
    const Palette& p = palette(theme);
    if (selected) {
        // The runtime draws unblurred shadows: the soft lift (black at 0.12, offset 1, blur 2)
        // is drawn as its hard copy.
        return {.background = theme.dark ? rgb(0x625AAA) : rgb(0xFFFFFF),
                .text_color = p.text,
                .border = {},
                .radius = ui::Radius::all(12),
                .shadow = hard_shadow(rgba(0x000000, 31), 0, 1)};
    }
    // Starts from the Plain neutral button and changes only the resting state, which loses its
    // background and gets muted text. Hovered, Pressed and Disabled segments keep the button's own
    // colours.
    ButtonStyle style = button_style(theme, Accent::Neutral, ControlKind::Plain, status);
    if (status == ButtonStatus::Active) {
        style.background = std::nullopt;
        style.text_color = p.text_muted;
    }
    return style;
}

// The text is kInk in both themes because the fills here are white or half-transparent white
// whatever the theme. The selected tab's shadow takes the outline colour that belongs to yellow,
// not the one used for its white border.
ButtonStyle white_tab_style(UiTheme theme, bool selected, ButtonStatus status) {
    const Palette& p = palette(theme);
    if (selected) {
        return {.background = rgb(0xFFFFFF),
                .text_color = kInk,
                .border = border(outline_for(p, rgb(0xFFFFFF)), 3),
                .radius = ui::Radius::all(16),
                .shadow = hard_shadow(outline_for(p, rgb(0xFFD23F)), 3, 3)};
    }
    // Hover and press share one look: white at alpha 128, about half opaque.
    const bool lit = status == ButtonStatus::Hovered || status == ButtonStatus::Pressed;
    return {.background = lit ? std::optional(rgba(0xFFFFFF, 128)) : std::nullopt,
            .text_color = kInk,
            .border = {},
            .radius = ui::Radius::all(16),
            .shadow = std::nullopt};
}

// Only colours are replaced. Width, radius and shadow come from the base, so a base with border
// width 0 keeps that width and the new border colour has nothing to show on.
ButtonStyle inverted_style(UiTheme theme, const ButtonStyle& base) {
    ButtonStyle style = base;
    style.background = kInk;
    style.text_color = rgb(0xFFFFFF);
    style.border.color = outline_for(palette(theme), palette(theme).highlight);
    return style;
}

// An inactive container borrows the disabled colours of its kind. Outline is the exception for the
// background, which stays on the palette's surface in both states, and Plain is the one kind that
// sets no border.
ContainerStyle tinted_container_style(UiTheme theme, Accent accent, ControlKind kind, bool active) {
    const Palette& p = palette(theme);
    const ControlColors c = cc(theme, accent, kind);
    ContainerStyle style{.radius = ui::Radius::all(12)};
    switch (kind) {
        case ControlKind::Solid:
        case ControlKind::Soft:
            style.background = active ? c.background : c.background_disabled;
            style.text_color = active ? c.text : c.text_disabled;
            style.border = border(active ? c.border : c.border_disabled, 3);
            break;
        case ControlKind::Outline:
            style.background = p.surface;
            style.text_color = active ? p.text : c.text_disabled;
            style.border = border(active ? c.border : c.border_disabled, 3);
            break;
        case ControlKind::Plain:
            style.background = active ? c.background : c.background_disabled;
            style.text_color = active ? c.text : c.text_disabled;
            break;
    }
    return style;
}

// Plain returns early as a bare surface without border or shadow. Outline keeps the surface and
// text colours but gains the ink border and shadow, while Solid and Soft also take the accent's
// background and text.
ContainerStyle accent_card_style(UiTheme theme, Accent accent, ControlKind kind) {
    const Palette& p = palette(theme);
    const ControlColors c = cc(theme, accent, kind);
    ContainerStyle style{.background = p.surface,
                         .text_color = p.text,
                         .border = {},
                         .radius = ui::Radius::all(18),
                         .shadow = std::nullopt};
    if (kind == ControlKind::Plain) {
        return style;
    }
    if (kind != ControlKind::Outline) {
        style.background = c.background;
        style.text_color = c.text;
    }
    style.border = border(p.ink, 3);
    style.shadow = hard_shadow(p.ink, 4, 4);
    return style;
}

// The hard shadow is offset by 2 here, against 3 for menus, 4 for accent cards and 5 for dialogs;
// keep that order in mind when changing one of them.
ContainerStyle soft_panel_style(UiTheme theme, Accent accent) {
    const ControlColors c = cc(theme, accent, ControlKind::Soft);
    return {.background = c.background,
            .text_color = c.text,
            .border = border(c.border, 2.5f),
            .radius = ui::Radius::all(14),
            .shadow = hard_shadow(palette(theme).ink, 2, 2)};
}

ContainerStyle dialog_panel_style(UiTheme theme) {
    const Palette& p = palette(theme);
    return {.background = p.field,
            .text_color = p.text,
            .border = border(p.stroke, 3),
            .radius = ui::Radius::all(22),
            .shadow = hard_shadow(p.ink, 5, 5)};
}

// The selected entry uses the neutral Soft background, the same one list_item_style gives a
// selected row.
MenuStyle menu_style(UiTheme theme) {
    const Palette& p = palette(theme);
    const ControlColors soft = cc(theme, Accent::Neutral, ControlKind::Soft);
    return {.background = p.surface,
            .border = border(p.ink, 3),
            .radius = 12,
            .text = p.text,
            .selected_text = soft.text,
            .selected_background = soft.background,
            .shadow = hard_shadow(p.ink, 3, 3)};
}

// The status changes the border, and Disabled also dims the value and the caret. Background and
// placeholder stay the same in every status.
TextInputStyle text_input_style(UiTheme theme, TextInputStatus status) {
    const Palette& p = palette(theme);
    const ControlColors n = cc(theme, Accent::Neutral, ControlKind::Outline);
    Rgba8 edge = n.border;
    if (status == TextInputStatus::Hovered) {
        edge = n.border_hovered;
    } else if (status == TextInputStatus::Focused) {
        edge = p.focus;
    } else if (status == TextInputStatus::Disabled) {
        edge = n.border_disabled;
    }
    // The softer selection only where the text stays readable on it.
    const Rgba8 soft_selection = cc(theme, Accent::Blue, ControlKind::Soft).background_pressed;
    // Measured against the normal text colour, even when the field is disabled. At a ratio of 4.5
    // or more the soft blue is kept; at 4.4, say, the Solid blue background replaces it.
    const Rgba8 selection = contrast_ratio(soft_selection, p.text) >= 4.5
                                ? soft_selection
                                : cc(theme, Accent::Blue, ControlKind::Solid).background;
    const Rgba8 value = status == TextInputStatus::Disabled ? n.text_disabled : p.text;
    return {.background = p.surface,
            .border = border(edge, 3),
            .radius = ui::Radius::all(12),
            .text = value,
            .placeholder = p.text_subtle,
            .selection = selection,
            .caret = value};
}

// Any status other than Active, dragging included if there is such a status, gets the hovered
// fill. The rail's radius of 6 is half its width of 12, which makes its ends semicircles, and the
// handle is 30 px across.
SliderStyle slider_style(UiTheme theme, Accent accent, SliderStatus status) {
    const Palette& p = palette(theme);
    const ControlColors solid = cc(theme, accent, ControlKind::Solid);
    return {
        .rail_filled = status == SliderStatus::Active ? solid.background : solid.background_hovered,
        .rail_unfilled = theme.dark ? rgb(0xEDE4D0) : rgb(0xD8CFBF),
        .rail_width = 12,
        .rail_border = border(p.ink, 2.5f),
        .rail_radius = 6,
        .handle_radius = 15,
        .handle_background = rgb(0xFFFFFF),
        .handle_border = border(outline_for(p, rgb(0xFFFFFF)), 3)};
}

// Rail and handle keep the measurements of slider_style, so disabling a slider does not change its
// shape. One muted colour serves the filled rail and both borders.
SliderStyle disabled_slider_style(UiTheme theme) {
    const Palette& p = palette(theme);
    const Rgba8 m = cc(theme, Accent::Neutral, ControlKind::Plain).text_disabled;
    return {.rail_filled = m,
            .rail_unfilled = p.surface_hover,
            .rail_width = 12,
            .rail_border = border(m, 2.5f),
            .rail_radius = 6,
            .handle_radius = 15,
            .handle_background = p.surface,
            .handle_border = border(m, 3)};
}

// soft_track tints the unfilled part with the accent; otherwise it is the palette's neutral
// pressed surface. The bar is the same in both cases.
ProgressBarStyle progress_bar_style(UiTheme theme, Accent accent, bool soft_track) {
    return {.track = soft_track ? cc(theme, accent, ControlKind::Soft).background
                                : palette(theme).surface_pressed,
            .bar = cc(theme, accent, ControlKind::Solid).background,
            .radius = 999,
            .border = {}};
}

// Works on a copy, so the shared palette is untouched. Alpha is replaced, not multiplied: 0.2 *
// 255 = 51 whatever alpha the hairline had.
Rgba8 faint_hairline(UiTheme theme) {
    Rgba8 c = palette(theme).hairline;
    c.a = 51;  // 0.2
    return c;
}

ScrollableStyle scrollable_style(UiTheme theme, bool active) {
    const Palette& p = palette(theme);
    // One rail description serves both axes, so a change here reaches the vertical and the
    // horizontal scroller alike.
    const ScrollerStyle rail{.rail_background = std::nullopt,
                             .rail_border = {},
                             .scroller = active ? p.surface_strong : p.text_subtle,
                             .scroller_radius = 4,
                             .scroller_border = {}};
    return {.container = {},
            .vertical = rail,
            .horizontal = rail,
            .gap = std::nullopt,
            .auto_scroll = {.background = p.surface,
                            .border = border(faint_hairline(theme), 1),
                            .radius = 12,
                            .shadow = hard_shadow(p.ink, 3, 3),
                            .icon = p.text}};
}

// Values are returned in the order track, knob, outline. Disabled is tested first, so it hides
// both the on and the hovered state. An enabled toggle that is off uses the same track colours in
// light and dark themes.
ToggleColors toggle_colors(UiTheme theme, Accent accent, bool on, bool enabled, bool hovered) {
    const Palette& p = palette(theme);
    const ControlColors c = cc(theme, accent, ControlKind::Solid);
    if (!enabled) {
        return {p.surface_pressed, p.surface, c.border_disabled};
    }
    if (!on) {
        const Rgba8 track = hovered ? rgb(0xD8CFBF) : rgb(0xEDE4D0);
        return {track, rgb(0xFFFFFF), outline_for(p, track)};
    }
    const Rgba8 track = hovered ? c.background_hovered : c.background;
    // A white knob wherever white or the fill's own outline stands out from the fill.
    const bool white_knob = contrast_ratio(rgb(0xFFFFFF), c.background) >= 3 ||
                            contrast_ratio(outline_for(p, c.background), c.background) >= 3;
    return {track, white_knob ? rgb(0xFFFFFF) : c.text, outline_for(p, track)};
}

Rgba8 toggle_label_color(UiTheme theme, Accent accent, bool on, bool enabled, bool hovered) {
    const Palette& p = palette(theme);
    const Rgba8 candidate = enabled && on ? cc(theme, accent, ControlKind::Solid).text : p.text;
    const Rgba8 track = toggle_colors(theme, accent, on, enabled, hovered).track;
    if (contrast_ratio(candidate, track) >= 4.5) {
        return candidate;
    }
    // Otherwise the strongest contrast wins, with ties going to the later colour. If p.text scores
    // 3, kInk 6 and white 2, the result is kInk.
    Rgba8 best = p.text;
    for (const Rgba8 other : {kInk, rgb(0xFFFFFF)}) {
        if (contrast_ratio(other, track) >= contrast_ratio(best, track)) {
            best = other;
        }
    }
    return best;
}

Rgba8 faint_stroke_color(UiTheme theme) {
    return cc(theme, Accent::Neutral, ControlKind::Outline).border_disabled;
}

// The dark theme uses a fixed cream, not a blue from the control colours.
Rgba8 accent_value_color(UiTheme theme) {
    return theme.dark ? rgb(0xFFF6E5) : cc(theme, Accent::Blue, ControlKind::Plain).text;
}

Rgba8 muted_text_color(UiTheme theme) {
    return cc(theme, Accent::Neutral, ControlKind::Plain).text_disabled;
}

// Gives the same values as progress_bar_style with the blue accent and a soft track, so the two
// should be changed together.
ProgressBarStyle default_progress_bar_style(UiTheme theme) {
    return {.track = cc(theme, Accent::Blue, ControlKind::Soft).background,
            .bar = cc(theme, Accent::Blue, ControlKind::Solid).background,
            .radius = 999,
            .border = {}};
}

RuleStyle default_rule_style(UiTheme theme) {
    return {.color = faint_hairline(theme), .radius = 0, .full_length = true};
}

}  // namespace qm::ds
