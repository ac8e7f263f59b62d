/*
 * Checks the styles derived from the basic button, text input and slider styles, together with the
 * text, label and icon colours. Derived styles are compared with the style they start from, so a
 * change to the base passes through and only the intended differences are pinned to literal
 * values. look() flattens a whole style into one string of text and background, border, radius and
 * shadow, which lets a single comparison catch an unexpected change in another part. Loops run
 * over both themes and the relevant statuses because a derivation may hold in one and fail in
 * another.
 */
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include <quillmarsh/design-system/control_styles.hpp>

#include "support/style_text.hpp"

namespace qm::ds {
namespace {

using test::hex;
using test::look;

using test::kDark;
using test::kLight;
// Tests cast these values to int for failure messages, and the blue link test also uses the cast
// as an array index.
constexpr ButtonStatus kStatuses[] = {ButtonStatus::Active, ButtonStatus::Hovered,
                                      ButtonStatus::Pressed, ButtonStatus::Disabled};

// Three derivations are compared at each status: the brand button is the Lavender Solid button,
// the standard button with its flag off is the plain component button, and with the flag on it is
// inverted_style applied to that same button. Taking the inverted expectation from plain at the
// same status keeps hover, press and disabled shades in the check.
TEST(ControlStyles, ButtonsDerivedFromTheComponentButton) {
    for (const UiTheme theme : {kLight, kDark}) {
        for (const ButtonStatus status : kStatuses) {
            const int s = static_cast<int>(status);
            EXPECT_EQ(look(brand_button_style(theme, status)),
                      look(button_style(theme, Accent::Lavender, ControlKind::Solid, status)))
                << s;
            // The bare button leaves every colour to its content.
            EXPECT_EQ(look(bare_button_style(theme, status)), "#000000 none | - | 0 | -") << s;

            const ButtonStyle plain =
                button_style(theme, Accent::Crimson, ControlKind::Soft, status);
            EXPECT_EQ(look(standard_button_style(theme, Accent::Crimson, ControlKind::Soft, false,
                                                 status)),
                      look(plain))
                << s;
            EXPECT_EQ(look(standard_button_style(theme, Accent::Crimson, ControlKind::Soft, true,
                                                 status)),
                      look(inverted_style(theme, plain)))
                << s;
        }
    }
    // The inverted button is ink with white text.
    const ButtonStyle inverted =
        standard_button_style(kDark, Accent::Blue, ControlKind::Solid, true, ButtonStatus::Active);
    // The background is #1A1423 although the theme is dark, so it is not the dark palette's ink
    // #16113A.
    EXPECT_EQ(hex(inverted.background), "#1A1423");
    EXPECT_EQ(hex(inverted.text_color), "#FFFFFF");
}

// Only the radius and the border width may differ from the component button; border colour,
// background and text colour are compared with the base at each status. Plain expects width 0,
// because the 2.5 applies only to kinds with a visible edge. Both widths are exact in binary, so
// EXPECT_EQ on floats is sound here.
TEST(ControlStyles, RoundIconButtonsTakeTheRadiusAndAThinnerVisibleBorder) {
    struct Case {
        ControlKind kind;
        float border_width;
    };
    for (const Case c : {Case{ControlKind::Solid, 2.5f}, Case{ControlKind::Outline, 2.5f},
                         Case{ControlKind::Plain, 0.0f}}) {
        for (const ButtonStatus status : kStatuses) {
            const ButtonStyle base = button_style(kDark, Accent::Yellow, c.kind, status);
            const ButtonStyle round =
                round_icon_button_style(kDark, Accent::Yellow, c.kind, 17, status);
            EXPECT_EQ(round.border.width, c.border_width);
            EXPECT_EQ(round.border.color, base.border.color);
            EXPECT_EQ(round.background, base.background);
            EXPECT_EQ(round.text_color, base.text_color);
            EXPECT_EQ(round.radius.top_left, 17);
            EXPECT_EQ(round.radius.bottom_right, 17);
        }
    }
}

TEST(ControlStyles, BlueLinkLightsUpOnlyUnderThePointer) {
    for (const UiTheme theme : {kLight, kDark}) {
        const ControlColors c = control_colors(theme.dark, Accent::Blue, ControlKind::Plain);
        // Indexed by the numeric value of the status, so the order must be Active, Hovered,
        // Pressed, Disabled. Pressed shares the hovered colour, and a disabled link keeps the
        // resting colour instead of text_disabled.
        const Rgba8 expected[] = {c.text, c.text_hovered, c.text_hovered, c.text};
        for (const ButtonStatus status : kStatuses) {
            const ButtonStyle link = blue_link_button_style(theme, status);
            EXPECT_EQ(look(link), hex(expected[static_cast<int>(status)]) + " none | - | 0 | -");
        }
    }
    EXPECT_EQ(hex(blue_link_button_style(kLight, ButtonStatus::Active).text_color), "#2D5BFF");
}

// The field replaces the input's border and radius and takes background, text, placeholder and
// selection over unchanged. Hovering leaves the border at its resting colour; focus and disabled
// each have their own. At rest the dark border is #BBA8FF, the dark palette's stroke, and not its
// ink.
TEST(ControlStyles, TextFieldIsRounderAndEdgedInTheStrokeAtRest) {
    using S = TextInputStatus;
    struct Case {
        UiTheme theme;
        S status;
        std::string_view border;
    };
    const Case cases[] = {
        {kLight, S::Active, "#1A1423"},  {kLight, S::Hovered, "#1A1423"},
        {kLight, S::Focused, "#2D5BFF"}, {kLight, S::Disabled, "#98908E"},
        {kDark, S::Active, "#BBA8FF"},   {kDark, S::Hovered, "#BBA8FF"},
        {kDark, S::Focused, "#7FD6FF"},  {kDark, S::Disabled, "#746E9E"},
    };
    for (const Case& c : cases) {
        const TextInputStyle field = text_field_style(c.theme, c.status);
        const TextInputStyle input = text_input_style(c.theme, c.status);
        EXPECT_EQ(hex(field.border.color), c.border) << c.theme.dark << static_cast<int>(c.status);
        EXPECT_EQ(field.border.width, 3);
        EXPECT_EQ(field.radius.top_left, 14);
        EXPECT_EQ(field.radius.bottom_left, 14);
        EXPECT_EQ(field.background, input.background);
        EXPECT_EQ(field.text, input.text);
        EXPECT_EQ(field.placeholder, input.placeholder);
        EXPECT_EQ(field.selection, input.selection);
    }
}

// A knob rail is a slider style whose handle is made invisible in two steps: a background alpha of
// 0 and a border width of 0. Both are needed, since a border would still be drawn around a
// transparent handle.
TEST(ControlStyles, KnobRailsHideTheHandleAndTheInkRailStaysInk) {
    using S = SliderStatus;
    for (const UiTheme theme : {kLight, kDark}) {
        for (const S status : {S::Active, S::Hovered, S::Dragged}) {
            const SliderStyle accent = knob_rail_style(theme, false, Accent::Lime, status);
            const SliderStyle plain = slider_style(theme, Accent::Lime, status);
            EXPECT_EQ(accent.rail_filled, plain.rail_filled);
            EXPECT_EQ(accent.rail_unfilled, plain.rail_unfilled);
            EXPECT_EQ(accent.rail_border.color, plain.rail_border.color);
            EXPECT_EQ(accent.rail_width, plain.rail_width);

            // The flag overrides the accent: Lime is passed, yet the filled part is ink. Hovered
            // and Dragged share #35303D, which is #1A1423 moved 12 percent toward white: red 26 +
            // 229 x 0.12 = 53.48 gives 53 (35). The unfilled part comes from the Neutral slider.
            const SliderStyle ink = knob_rail_style(theme, true, Accent::Lime, status);
            // Not the dark theme's cream neutral fill.
            EXPECT_EQ(hex(ink.rail_filled), status == S::Active ? "#1A1423" : "#35303D");
            EXPECT_EQ(ink.rail_unfilled,
                      slider_style(theme, Accent::Neutral, status).rail_unfilled);

            for (const SliderStyle& s : {accent, ink}) {
                EXPECT_EQ(s.handle_background.a, 0);
                EXPECT_EQ(s.handle_border.width, 0);
            }
        }
        // The disabled rail has no accent or ink choice; it takes both rail colours from the
        // disabled slider and hides the handle the same way.
        const SliderStyle disabled = disabled_knob_rail_style(theme);
        const SliderStyle source = disabled_slider_style(theme);
        EXPECT_EQ(disabled.rail_filled, source.rail_filled);
        EXPECT_EQ(disabled.rail_unfilled, source.rail_unfilled);
        EXPECT_EQ(disabled.handle_background.a, 0);
        EXPECT_EQ(disabled.handle_border.width, 0);
    }
}

TEST(ControlStyles, TextColours) {
    EXPECT_EQ(hex(text_color(kLight)), "#1A1423");
    EXPECT_EQ(hex(text_color(kDark)), "#FFF6E5");
    EXPECT_EQ(hex(muted_color(kLight)), "#5A5068");
    EXPECT_EQ(hex(muted_color(kDark)), "#DCD4FF");

    for (const UiTheme theme : {kLight, kDark}) {
        for (const ControlKind kind :
             {ControlKind::Solid, ControlKind::Soft, ControlKind::Outline, ControlKind::Plain}) {
            for (const bool active : {true, false}) {
                // The dereference relies on tinted_container_style setting a text colour for each
                // kind, active or not.
                const Rgba8 base =
                    *tinted_container_style(theme, Accent::Blue, kind, active).text_color;
                EXPECT_EQ(tinted_text_color(theme, Accent::Blue, kind, active, false), base);
                Rgba8 dimmed = base;
                dimmed.a = 163;  // 64 % of 255
                // An active Outline is the exception to dimming by alpha: it switches to the
                // palette's subtle text colour instead.
                if (kind == ControlKind::Outline && active) {
                    dimmed = Palette::for_theme(theme.dark).text_subtle;  // at full alpha
                }
                EXPECT_EQ(hex(tinted_text_color(theme, Accent::Blue, kind, active, true)),
                          hex(dimmed))
                    << theme.dark << static_cast<int>(kind) << active;
            }
        }
    }

    using L = LabelColorStyle;
    // The meaning of value depends on style: a tone number for Tone, an Accent for Plain and Soft,
    // and no influence in the Inherit row. Numbers that match no accent, such as 6 or 255, yield
    // an empty optional, which hex() prints as "none".
    struct Case {
        UiTheme theme;
        L style;
        std::uint8_t value;
        std::string_view color;
    };
    const Case cases[] = {
        {kLight, L::Tone, 0, "#1A1423"},
        {kLight, L::Tone, 1, "#5A5068"},
        {kLight, L::Tone, 2, "#6B6279"},
        {kDark, L::Tone, 9, "#D6CEFA"},  // any other tone is the subtle one
        {kLight, L::Plain, static_cast<std::uint8_t>(Accent::Blue), "#2D5BFF"},
        {kDark, L::Plain, static_cast<std::uint8_t>(Accent::Blue), "#7FD6FF"},
        {kDark, L::Soft, static_cast<std::uint8_t>(Accent::Crimson), "#B3123A"},
        {kDark, L::Soft, static_cast<std::uint8_t>(Accent::Neutral), "#FFF6E5"},
        {kLight, L::Inherit, 0, "none"},
        {kLight, L::Plain, 6, "none"},  // no such accent: inherit
        {kDark, L::Soft, 255, "none"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(hex(label_color(c.theme, c.style, c.value)), c.color)
            << static_cast<int>(c.style) << " " << int{c.value};
    }

    // An icon colour passes straight through, and an absent one stays absent, so the theme does
    // not supply a default.
    EXPECT_EQ(icon_color(kDark, std::nullopt), std::nullopt);
    EXPECT_EQ(icon_color(kDark, rgb(0xFF4FA0)), rgb(0xFF4FA0));
}

}  // namespace
}  // namespace qm::ds
