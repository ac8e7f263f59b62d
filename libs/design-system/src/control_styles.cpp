/*
 * Works out the style records for buttons, text fields, sliders, labels and tinted text from a
 * theme, an accent and a widget status. Many of the functions start from a general style, such as
 * button_style or slider_style, and overwrite just the fields in which their control differs, so a
 * change to the general style reaches them too. Nothing is stored between calls.
 */
#include <quillmarsh/base/numeric.hpp>
#include <quillmarsh/design-system/control_styles.hpp>

#include "theme_colors.hpp"

namespace qm::ds {
namespace {

// Both changes are needed: a transparent handle with a border would still show as a ring.
SliderStyle without_handle(SliderStyle style) {
    style.handle_background = kTransparent;
    style.handle_border.width = 0;
    return style;
}

}  // namespace

ButtonStyle brand_button_style(UiTheme theme, ButtonStatus status) {
    return button_style(theme, Accent::Lavender, ControlKind::Solid, status);
}

// Theme and status are ignored, so the text is black in the dark theme too unless the content sets
// its own colour.
ButtonStyle bare_button_style(UiTheme, ButtonStatus) {
    return {.background = std::nullopt,
            .text_color = rgb(0x000000),
            .border = {},
            .radius = {},
            .shadow = std::nullopt};
}

ButtonStyle blue_link_button_style(UiTheme theme, ButtonStatus status) {
    const ControlColors c = cc(theme, Accent::Blue, ControlKind::Plain);
    const bool lit = status == ButtonStatus::Hovered || status == ButtonStatus::Pressed;
    return {.background = std::nullopt,
            .text_color = lit ? c.text_hovered : c.text,
            .border = {},
            .radius = {},
            .shadow = std::nullopt};
}

// Inversion comes last because it works on the style already chosen for the status, in the same
// order as the callback in button_erased.
ButtonStyle standard_button_style(UiTheme theme, Accent accent, ControlKind kind, bool inverted,
                                  ButtonStatus status) {
    const ButtonStyle style = button_style(theme, accent, kind, status);
    return inverted ? inverted_style(theme, style) : style;
}

ButtonStyle round_icon_button_style(UiTheme theme, Accent accent, ControlKind kind, float radius_px,
                                    ButtonStatus status) {
    ButtonStyle style = button_style(theme, accent, kind, status);
    style.radius = ui::Radius::all(radius_px);
    // A kind without a border stays without one; only an existing border gets the new width.
    if (style.border.width > 0) {
        style.border.width = 2.5f;
    }
    return style;
}

TextInputStyle text_field_style(UiTheme theme, TextInputStatus status) {
    TextInputStyle style = text_input_style(theme, status);
    style.radius = ui::Radius::all(14);
    style.border.width = 3;
    // Other statuses, such as focus, keep the border colour from text_input_style, so they stay
    // distinguishable.
    if (status == TextInputStatus::Active || status == TextInputStatus::Hovered) {
        style.border.color = palette(theme).stroke;
    }
    return style;
}

SliderStyle knob_rail_style(UiTheme theme, bool ink, Accent accent, SliderStatus status) {
    if (!ink) {
        return without_handle(slider_style(theme, accent, status));
    }
    SliderStyle style = slider_style(theme, Accent::Neutral, status);
    // The light theme's neutral fill, so the rail stays ink where the dark theme's neutral
    // would turn cream.
    const ControlColors light = control_colors(false, Accent::Neutral, ControlKind::Solid);
    // Any status but Active gets the hover shade. From the near-black fill that is a 12 % step
    // towards white, which takes its red channel from 26 to 53.
    style.rail_filled =
        status == SliderStatus::Active ? light.background : light.background_hovered;
    return without_handle(style);
}

SliderStyle disabled_knob_rail_style(UiTheme theme) {
    return without_handle(disabled_slider_style(theme));
}

Rgba8 text_color(UiTheme theme) {
    return palette(theme).text;
}

Rgba8 muted_color(UiTheme theme) {
    return palette(theme).text_muted;
}

// Dimming normally scales alpha, so 255 becomes 163. An active Outline switches to the opaque
// text_subtle instead. If the container style names no text colour, the palette's text is the
// starting point.
Rgba8 tinted_text_color(UiTheme theme, Accent accent, ControlKind kind, bool active, bool dimmed) {
    Rgba8 color = tinted_container_style(theme, accent, kind, active)
                      .text_color.value_or(palette(theme).text);
    if (!dimmed) {
        return color;
    }
    if (kind == ControlKind::Outline && active) {
        return palette(theme).text_subtle;
    }
    color.a = round_to<std::uint8_t>(static_cast<float>(color.a) * 0.64f);
    return color;
}

// The meaning of value depends on the style: for Tone it is a level where anything above 1 counts
// as subtle, for Plain and Soft it is an accent number. An accent number of kAccentCount or more
// gives no colour instead of being clamped, and so does Inherit.
std::optional<Rgba8> label_color(UiTheme theme, LabelColorStyle style, std::uint8_t value) {
    const Palette& p = palette(theme);
    const bool names_accent = value < kAccentCount;
    switch (style) {
        case LabelColorStyle::Tone:
            return value == 0 ? p.text : value == 1 ? p.text_muted : p.text_subtle;
        case LabelColorStyle::Plain:
            if (names_accent) {
                return cc(theme, static_cast<Accent>(value), ControlKind::Plain).text;
            }
            return std::nullopt;
        case LabelColorStyle::Soft:
            if (names_accent) {
                return cc(theme, static_cast<Accent>(value), ControlKind::Soft).text;
            }
            return std::nullopt;
        case LabelColorStyle::Inherit:
            break;
    }
    return std::nullopt;
}

std::optional<Rgba8> icon_color(UiTheme, std::optional<Rgba8> color) {
    return color;
}

}  // namespace qm::ds
