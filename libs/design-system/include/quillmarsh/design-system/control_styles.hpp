#pragma once

// The screens' buttons, text field, knob-slider rails and text colours. Each takes the theme
// first, then the values fixed when the view is built, then the widget's status. Pure,
// allocation-free, evaluated on every redraw.
//
//     ui::Button(content).on_press(msg).style([](const ui::Style& s, ui::ButtonStatus status) {
//         return ds::blue_link_button_style(ds::UiTheme{s.theme.dark}, status);
//     });
//     ui::Text(name).color(ds::tinted_text_color(theme, accent, kind, active, /*dimmed=*/true));

#include <cstdint>
#include <optional>

#include <quillmarsh/design-system/styles.hpp>

namespace qm::ds {

// The brand buttons (Twitch, Discord): a Lavender Solid button.
ButtonStyle brand_button_style(UiTheme theme, ButtonStatus status);
// No look of its own in any status: its content draws its own colours.
ButtonStyle bare_button_style(UiTheme theme, ButtonStatus status);
// A text link: the Blue Plain text, its hover colour while hovered or pressed.
ButtonStyle blue_link_button_style(UiTheme theme, ButtonStatus status);
// The standard button: `button_style`, turned into the ink button when inverted.
ButtonStyle standard_button_style(UiTheme theme, Accent accent, ControlKind kind, bool inverted,
                                  ButtonStatus status);
// The round icon button of `radius_px` (half its diameter): `button_style` with every corner at
// the radius and a visible border thinned to 2.5.
ButtonStyle round_icon_button_style(UiTheme theme, Accent accent, ControlKind kind, float radius_px,
                                    ButtonStatus status);

// The screens' text field: `text_input_style` rounder (14) and, at rest or hovered, edged in the
// theme's stroke colour.
TextInputStyle text_field_style(UiTheme theme, TextInputStatus status);

// The rails of the knob slider, which paints its own knob: the slider's handle is invisible.
// With `ink` the filled rail is ink (#1A1423, #35303D while hovered or dragged) in both themes
// instead of the accent's.
SliderStyle knob_rail_style(UiTheme theme, bool ink, Accent accent, SliderStatus status);
SliderStyle disabled_knob_rail_style(UiTheme theme);

// Text colours; none means the text inherits its surroundings' colour.
Rgba8 text_color(UiTheme theme);
Rgba8 muted_color(UiTheme theme);
// The text colour of `tinted_container_style`; dimmed it is the subtle text on an active
// outline, else the same colour at 64 % of its alpha.
Rgba8 tinted_text_color(UiTheme theme, Accent accent, ControlKind kind, bool active, bool dimmed);

// How a label takes its colour.
enum class LabelColorStyle : std::uint8_t {
    Tone,     // value 0 the text colour, 1 muted, anything else subtle
    Plain,    // value is an `Accent`: its Plain text colour
    Soft,     // value is an `Accent`: its Soft text colour
    Inherit,  // no colour of its own
};
// A Plain or Soft label whose value names no accent inherits as well.
std::optional<Rgba8> label_color(UiTheme theme, LabelColorStyle style, std::uint8_t value);
std::optional<Rgba8> icon_color(UiTheme theme, std::optional<Rgba8> color);

}  // namespace qm::ds
