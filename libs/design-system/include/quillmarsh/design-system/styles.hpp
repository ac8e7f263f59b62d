#pragma once

// The components' shared style functions: theme, a few choices and the widget's interaction
// status in, one style record out. The only place the components decide colours, radii,
// border widths and shadows. Pure, allocation-free, evaluated on every redraw (never cache).
//
//     ui::Button(label).style([](const ui::Style& s, ui::ButtonStatus status) {
//         return ds::button_style(ds::UiTheme{s.theme.dark}, ds::Accent::Blue,
//                                 ds::ControlKind::Solid, status);
//     });

#include <optional>

#include <quillmarsh/design-system/colors.hpp>
#include <quillmarsh/ui/widgets/button.hpp>
#include <quillmarsh/ui/widgets/container.hpp>
#include <quillmarsh/ui/widgets/slider.hpp>
#include <quillmarsh/ui/widgets/text_input.hpp>

namespace qm::ds {

// Buttons and containers share the runtime's container look.
using ButtonStyle = ui::ContainerStyle;
using ContainerStyle = ui::ContainerStyle;
using ui::ButtonStatus;
using ui::TextInputStatus;
using ui::TextInputStyle;

// A slider's rail and its round handle: the runtime's slider look.
using ui::SliderStatus;
using ui::SliderStyle;

struct ProgressBarStyle {
    Rgba8 track;
    Rgba8 bar;
    float radius = 0.0f;
    ui::Border border{};
};

// The pop-up list of a drop-down.
struct MenuStyle {
    Rgba8 background;
    ui::Border border{};
    float radius = 0.0f;
    Rgba8 text;
    Rgba8 selected_text;
    Rgba8 selected_background;
    std::optional<ui::HardShadow> shadow{};
};

struct ScrollerStyle {
    std::optional<Rgba8> rail_background{};
    ui::Border rail_border{};
    Rgba8 scroller;
    float scroller_radius = 0.0f;
    ui::Border scroller_border{};
};
struct AutoScrollStyle {
    Rgba8 background;
    ui::Border border{};
    float radius = 0.0f;
    std::optional<ui::HardShadow> shadow{};
    Rgba8 icon;
};
struct ScrollableStyle {
    ContainerStyle container{};
    ScrollerStyle vertical{};
    ScrollerStyle horizontal{};
    std::optional<Rgba8> gap{};
    AutoScrollStyle auto_scroll{};
};

struct RuleStyle {
    Rgba8 color;
    float radius = 0.0f;
    bool full_length = true;
};

struct ToggleColors {
    Rgba8 track;
    Rgba8 knob;
    Rgba8 outline;
    friend bool operator==(const ToggleColors&, const ToggleColors&) = default;
};

ButtonStyle button_style(UiTheme theme, Accent accent, ControlKind kind, ButtonStatus status);
// Filter chips: a selected chip is exactly a Yellow Solid button.
ButtonStyle chip_button_style(UiTheme theme, bool selected, ButtonStatus status);
ButtonStyle list_item_style(UiTheme theme, bool selected, ButtonStatus status);
ButtonStyle segment_button_style(UiTheme theme, bool selected, ButtonStatus status);
ButtonStyle white_tab_style(UiTheme theme, bool selected, ButtonStatus status);
// Ink fill and white text over the base style's border width, radius and shadow.
ButtonStyle inverted_style(UiTheme theme, const ButtonStyle& base);

ContainerStyle tinted_container_style(UiTheme theme, Accent accent, ControlKind kind, bool active);
ContainerStyle accent_card_style(UiTheme theme, Accent accent, ControlKind kind);
ContainerStyle soft_panel_style(UiTheme theme, Accent accent);
ContainerStyle dialog_panel_style(UiTheme theme);
MenuStyle menu_style(UiTheme theme);
TextInputStyle text_input_style(UiTheme theme, TextInputStatus status);
SliderStyle slider_style(UiTheme theme, Accent accent, SliderStatus status);
SliderStyle disabled_slider_style(UiTheme theme);
ProgressBarStyle progress_bar_style(UiTheme theme, Accent accent, bool soft_track);
// `active` is the toolkit's status: true while the pointer is away and nothing scrolls. The
// runtime draws every scroll area's scroller in these colours (its palette holds them).
ScrollableStyle scrollable_style(UiTheme theme, bool active);
ToggleColors toggle_colors(UiTheme theme, Accent accent, bool on, bool enabled, bool hovered);
// The on/off text beside a toggle: readable on the track (contrast 4.5) whatever the accent.
Rgba8 toggle_label_color(UiTheme theme, Accent accent, bool on, bool enabled, bool hovered);

Rgba8 faint_stroke_color(UiTheme theme);
Rgba8 accent_value_color(UiTheme theme);
Rgba8 muted_text_color(UiTheme theme);

// The defaults where a view gives a widget no style of its own.
ProgressBarStyle default_progress_bar_style(UiTheme theme);
RuleStyle default_rule_style(UiTheme theme);
// The hairline colour at alpha 0.2 (rules, the auto-scroll indicator's border).
Rgba8 faint_hairline(UiTheme theme);

}  // namespace qm::ds
