/*
 * Pins the exact colours, widths, radii and shadows that the shared style functions return for
 * buttons, containers, text inputs, toggles, sliders, bars and scroll areas. Button styles are
 * reduced to a Look, so that a whole table can be compared and printed row by row, while the other
 * styles are checked field by field. Expected values are either literal colours or entries of the
 * theme's Palette. The tests share no changing state and can run in any order.
 */
#include <gtest/gtest.h>

#include <quillmarsh/design-system/styles.hpp>
#include <quillmarsh/ui/widgets/scrollable.hpp>

namespace qm::ds {
namespace {

constexpr UiTheme kLight{.dark = false};
constexpr UiTheme kDark{.dark = true};

// A button look in one line: background, text, border colour and width, radius.
struct Look {
    // An empty background and a transparent one are different values here: an idle segment has
    // none at all, while a disabled row has kTransparent.
    std::optional<Rgba8> background;
    Rgba8 text;
    Rgba8 border;
    float border_width;
    float radius;
    // Compares all five members, the floats exactly, which works because the expected widths and
    // radii are plain values such as 2.5 and 12.
    friend bool operator==(const Look&, const Look&) = default;
};

// A style without a text colour gets the odd value {1, 2, 3, 4}, which matches no expected row, so
// a missing colour fails the comparison instead of passing unnoticed. Only the top left corner
// stands for the radius.
Look look(const ButtonStyle& s) {
    return {s.background, s.text_color.value_or(Rgba8{1, 2, 3, 4}), s.border.color, s.border.width,
            s.radius.top_left};
}

// GoogleTest prints a Look through this operator when a comparison fails; without it the message
// would show raw bytes.
std::ostream& operator<<(std::ostream& out, const Look& l) {
    const auto c = [&](Rgba8 x) {
        // The longest text, such as "#FFFFFF/255", takes 11 characters and the closing null, so 16
        // bytes are enough.
        char t[16];
        std::snprintf(t, sizeof t, "#%02X%02X%02X/%d", x.r, x.g, x.b, x.a);
        return std::string(t);
    };
    return out << "{bg " << (l.background ? c(*l.background) : "none") << ", text " << c(l.text)
               << ", border " << c(l.border) << " w" << l.border_width << ", r" << l.radius << "}";
}

TEST(ButtonStyles, TableOfKindsSelectionsAndStatuses) {
    using S = ButtonStatus;
    const Palette& light = Palette::for_theme(false);
    const Palette& dark = Palette::for_theme(true);
    // The name appears in the failure message and is the only hint at which row went wrong, so
    // every new row needs its own.
    struct Case {
        const char* name;
        ButtonStyle got;
        Look want;
    };
    // The pressed blue #284ACA equals #2D5BFF moved 24 % towards the ink #1A1423: for the blue
    // channel, 255 - 0.24 x 220 = 202.2, which is CA (202).
    const Case cases[] = {
        {"blue solid",
         button_style(kLight, Accent::Blue, ControlKind::Solid, S::Active),
         {rgb(0x2D5BFF), rgb(0xFFFFFF), kInk, 3, 12}},
        {"blue solid pressed",
         button_style(kLight, Accent::Blue, ControlKind::Solid, S::Pressed),
         {rgb(0x284ACA), rgb(0xFFFFFF), kInk, 3, 12}},
        // Disabled Plain: nothing drawn but muted text.
        {"plain disabled",
         button_style(kLight, Accent::Blue, ControlKind::Plain, S::Disabled),
         {kTransparent, light.text_muted, kTransparent, 0, 12}},
        // A selected chip is a Yellow Solid button, border 3 rather than 2.5.
        {"chip selected",
         chip_button_style(kDark, true, S::Active),
         {rgb(0xFFD23F), kInk, kInk, 3, 12}},
        {"chip hovered",
         chip_button_style(kLight, false, S::Hovered),
         {light.surface_hover, light.text, light.stroke, 2.5f, 12}},
        {"chip disabled",
         chip_button_style(kDark, false, S::Disabled),
         {dark.raised, dark.text_muted, rgb(0x746E9E), 2.5f, 12}},
        // A selected row keeps its tint whatever the status; an unselected disabled one is bare.
        {"row selected pressed",
         list_item_style(kLight, true, S::Pressed),
         {rgb(0xEDE4D0), light.text, kTransparent, 0, 0}},
        {"row hovered",
         list_item_style(kLight, false, S::Hovered),
         {rgb(0xEDE4D0), light.text, kTransparent, 0, 0}},
        {"row disabled",
         list_item_style(kDark, false, S::Disabled),
         {kTransparent, dark.text, kTransparent, 0, 0}},
        {"segment selected dark",
         segment_button_style(kDark, true, S::Hovered),
         {rgb(0x625AAA), dark.text, kTransparent, 0, 12}},
        {"segment idle",
         segment_button_style(kLight, false, S::Active),
         {std::nullopt, light.text_muted, kTransparent, 0, 12}},
        {"segment hovered",
         segment_button_style(kLight, false, S::Hovered),
         {rgb(0xEDE4D0), light.text, kTransparent, 0, 12}},
        {"tab selected dark",
         white_tab_style(kDark, true, S::Active),
         {rgb(0xFFFFFF), kInk, kInk, 3, 16}},  // white is no dark surface: ink, not #16113A
        {"tab hovered",
         white_tab_style(kLight, false, S::Hovered),
         {rgba(0xFFFFFF, 128), kInk, kTransparent, 0, 16}},
        {"tab idle",
         white_tab_style(kDark, false, S::Active),
         {std::nullopt, kInk, kTransparent, 0, 16}},
        // Inverting keeps the base's width and radius: an inverted Plain button has no border.
        {"inverted plain",
         inverted_style(kDark, button_style(kDark, Accent::Lime, ControlKind::Plain, S::Active)),
         {kInk, rgb(0xFFFFFF), kInk, 0, 12}},
    };
    // EXPECT_EQ lets the loop go on after a failure, so one run reports every wrong row.
    for (const Case& c : cases) {
        EXPECT_EQ(look(c.got), c.want) << c.name;
    }
    // The selected tab's hard shadow is the ink outline of yellow; the segment's a faint lift.
    ASSERT_TRUE(white_tab_style(kDark, true, S::Active).shadow.has_value());
    // kInk is the same in both themes, so the dark theme's own ink #16113A would fail here.
    EXPECT_EQ(white_tab_style(kDark, true, S::Active).shadow->color, kInk);
    EXPECT_EQ(white_tab_style(kDark, true, S::Active).shadow->offset, (ui::Vector{3, 3}));
}

TEST(ContainerStyles, CardsPanelsAndTints) {
    const Palette& dark = Palette::for_theme(true);
    // The last argument is false for an inactive container. No crimson is left in it: the
    // background, text and border are the neutral ones of the dark theme.
    const ContainerStyle inactive_outline =
        tinted_container_style(kDark, Accent::Crimson, ControlKind::Outline, false);
    EXPECT_EQ(inactive_outline.background, dark.surface);
    EXPECT_EQ(inactive_outline.text_color, dark.text_muted);
    EXPECT_EQ(inactive_outline.border.color, rgb(0x746E9E));
    EXPECT_EQ(inactive_outline.border.width, 3);
    const ContainerStyle plain =
        tinted_container_style(kLight, Accent::Blue, ControlKind::Plain, true);
    // A Plain container stays bare even when active, with no border and a transparent background.
    EXPECT_EQ(plain.border.width, 0);
    EXPECT_EQ(plain.background, kTransparent);

    const ContainerStyle card = accent_card_style(kDark, Accent::Lime, ControlKind::Solid);
    EXPECT_EQ(card.background, rgb(0xB6F23A));
    EXPECT_EQ(card.text_color, kInk);
    // The card's border takes the theme's own ink, whereas the Solid buttons in the table above
    // are outlined in kInk in both themes.
    EXPECT_EQ(card.border.color, dark.ink);
    ASSERT_TRUE(card.shadow.has_value());
    EXPECT_EQ(card.shadow->offset, (ui::Vector{4, 4}));
    // Of the card kinds, Plain has no shadow, and Outline swaps the accent background for the
    // theme's surface.
    EXPECT_FALSE(accent_card_style(kDark, Accent::Lime, ControlKind::Plain).shadow.has_value());
    EXPECT_EQ(accent_card_style(kDark, Accent::Lime, ControlKind::Outline).background,
              dark.surface);

    const ContainerStyle dialog = dialog_panel_style(kDark);
    EXPECT_EQ(dialog.background, rgb(0x352D7A));
    EXPECT_EQ(dialog.border.color, rgb(0xBBA8FF));
    EXPECT_EQ(dialog.radius.bottom_left, 22);
    // This is 22 % yellow over white: 255 - 0.22 x 192 = 212.8 gives D5 (213) in the blue channel.
    EXPECT_EQ(soft_panel_style(kLight, Accent::Yellow).background, rgb(0xFFF5D5));
    EXPECT_EQ(menu_style(kDark).selected_background, rgb(0x564E9E));
}

TEST(TextInputStyle, FocusAndReadableSelection) {
    using S = TextInputStatus;
    // The selection is pale in the light theme and strong blue in the dark one, so that dark text
    // stays readable on the first and cream text on the second.
    EXPECT_EQ(text_input_style(kLight, S::Active).selection, rgb(0xDCE4FF));
    EXPECT_EQ(text_input_style(kDark, S::Active).selection, rgb(0x2D5BFF));
    EXPECT_EQ(text_input_style(kDark, S::Focused).border.color, rgb(0x7FD6FF));
    // The same grey as faint_stroke_color gives for the light theme.
    EXPECT_EQ(text_input_style(kLight, S::Disabled).border.color, rgb(0x98908E));
    EXPECT_EQ(text_input_style(kLight, S::Disabled).text, rgb(0x5A5068));
    EXPECT_EQ(text_input_style(kLight, S::Hovered).placeholder, rgb(0x6B6279));
}

TEST(Toggle, ColoursAndLabelForEveryAccent) {
    for (const UiTheme theme : {kLight, kDark}) {
        const Palette& p = Palette::for_theme(theme.dark);
        for (int a = 0; a < kAccentCount; ++a) {
            // The cast relies on the accents being numbered from 0 to kAccentCount - 1 without
            // gaps.
            const auto accent = static_cast<Accent>(a);
            // Disabled looks the same on or off.
            const ToggleColors disabled = toggle_colors(theme, accent, true, false, true);
            // The on flag and the last flag both differ from the call above, so the equality shows
            // that neither matters while the toggle is disabled.
            EXPECT_EQ(disabled, toggle_colors(theme, accent, false, false, false));
            EXPECT_EQ(disabled,
                      (ToggleColors{
                          p.surface_pressed, p.surface,
                          control_colors(theme.dark, accent, ControlKind::Solid).border_disabled}));
            // Enabled off: cream track, white knob, in both themes.
            EXPECT_EQ(toggle_colors(theme, accent, false, true, false).track, rgb(0xEDE4D0));
            // With the last flag set, the cream track of an enabled toggle that is off becomes one
            // step darker.
            EXPECT_EQ(toggle_colors(theme, accent, false, true, true).track, rgb(0xD8CFBF));
            EXPECT_EQ(toggle_colors(theme, accent, false, true, false).knob, rgb(0xFFFFFF));
            // On: white knob for every accent (bright fills pass through their ink outline).
            const ToggleColors on = toggle_colors(theme, accent, true, true, false);
            EXPECT_EQ(on.knob, rgb(0xFFFFFF)) << a << theme.dark;
            // A toggle that is on shares its track colour with a Solid button of the same accent,
            // so a change to control_colors reaches both.
            EXPECT_EQ(on.track, control_colors(theme.dark, accent, ControlKind::Solid).background);
            // The label is readable on whatever track it sits beside.
            for (const bool state : {false, true}) {
                const Rgba8 track = toggle_colors(theme, accent, state, true, false).track;
                const Rgba8 label = toggle_label_color(theme, accent, state, true, false);
                // 4.5 is the contrast that WCAG level AA asks for with text of normal size. The
                // label is measured against the track colour of the same state.
                EXPECT_GE(contrast_ratio(label, track), 4.5) << a << theme.dark << state;
            }
        }
    }
    // A dark-theme off toggle: cream track under cream text falls back to ink.
    EXPECT_EQ(toggle_label_color(kDark, Accent::Blue, false, true, false), kInk);
}

TEST(SmallStyles, SlidersBarsScrollersAndTextColours) {
    // The slider is being dragged here. Its filled rail is the blue moved 12 % towards the ink:
    // 255 - 0.12 x 220 = 228.6 gives E5 (229), half the step of a pressed button.
    const SliderStyle hovered = slider_style(kLight, Accent::Blue, SliderStatus::Dragged);
    EXPECT_EQ(hovered.rail_filled, rgb(0x2B52E5));
    EXPECT_EQ(hovered.rail_unfilled, rgb(0xD8CFBF));
    EXPECT_EQ(slider_style(kDark, Accent::Blue, SliderStatus::Active).rail_unfilled, rgb(0xEDE4D0));
    EXPECT_EQ(slider_style(kDark, Accent::Blue, SliderStatus::Active).handle_border.color, kInk);
    EXPECT_EQ(disabled_slider_style(kDark).rail_filled, rgb(0xDCD4FF));
    EXPECT_EQ(disabled_slider_style(kDark).handle_background, rgb(0x4A4290));

    // With the flag set, the track is a tint of the accent, 22 % lime over white; without it, the
    // track is the same neutral cream as that of a toggle that is off.
    EXPECT_EQ(progress_bar_style(kLight, Accent::Lime, true).track, rgb(0xEFFCD4));
    EXPECT_EQ(progress_bar_style(kLight, Accent::Lime, false).track, rgb(0xEDE4D0));
    EXPECT_EQ(progress_bar_style(kLight, Accent::Lime, false).radius, 999);

    EXPECT_EQ(scrollable_style(kLight, true).vertical.scroller, rgb(0xD8CFBF));
    EXPECT_EQ(scrollable_style(kLight, false).horizontal.scroller, rgb(0x6B6279));
    EXPECT_EQ(scrollable_style(kDark, true).auto_scroll.border.color, rgba(0xDCD4FF, 51));
    // The runtime draws every scroll area's scroller in these colours and this radius.
    for (const UiTheme theme : {kLight, kDark}) {
        // The runtime has its own palette and does not call scrollable_style, so these checks keep
        // the two in step. Changing a scroller colour in one place means changing it in the other.
        const ui::Palette runtime = theme.to_ui().palette;
        EXPECT_EQ(scrollable_style(theme, true).vertical.scroller, runtime.scroller);
        // Passing false gives the active scroller, the stronger of the two colours, and passing
        // true gives the resting one.
        EXPECT_EQ(scrollable_style(theme, false).vertical.scroller, runtime.scroller_active);
        EXPECT_EQ(scrollable_style(theme, true).vertical.scroller_radius,
                  ui::ScrollableBase::kBarRadiusPx);
    }

    // The accent blue marks values in the light theme only; the dark theme uses its cream text
    // colour instead.
    EXPECT_EQ(accent_value_color(kLight), rgb(0x2D5BFF));
    EXPECT_EQ(accent_value_color(kDark), rgb(0xFFF6E5));
    EXPECT_EQ(muted_text_color(kDark), rgb(0xDCD4FF));
    EXPECT_EQ(faint_stroke_color(kLight), rgb(0x98908E));
    // An alpha of 51 is 20 % of 255, so the rule is a faint line of ink that lets the surface show
    // through.
    EXPECT_EQ(default_rule_style(kLight).color, rgba(0x1A1423, 51));
}

}  // namespace
}  // namespace qm::ds
