/*
 * Checks the container styles of panels, chips, badges and similar parts in the light and the dark
 * theme. Most comparisons go through look(), which turns a whole ContainerStyle into one string,
 * so a stray border, radius or shadow fails as clearly as a wrong colour. Styles that depend only
 * on the theme are listed as function pointers and called in a loop, while styles that also take a
 * colour, size or function are built directly in their table. Panels derived from control colours
 * or from the menu style are compared with that source instead of fixed values.
 */
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include <quillmarsh/design-system/panel_styles.hpp>

#include "support/style_text.hpp"

namespace qm::ds {
namespace {

using test::hex;
using test::look;

using test::kDark;
using test::kLight;

// Holds the function itself, not its result, so one row can be evaluated in both themes. In the
// expected text "none" stands for an unset colour and "-" for no border or no shadow.
struct Case {
    std::string_view name;
    ContainerStyle (*style)(UiTheme);
    // "text background | border width | radius | shadow"
    std::string_view light, dark;
};

TEST(PanelStyles, SinglePurposeContainersInBothThemes) {
    // Read the light drawer panel as: text #1A1423 on #FFF6E5, a border 4 wide, square corners,
    // and a #FF4FA0 shadow shifted 8 to the left. Rows with equal light and dark strings are
    // colours that must not follow the theme. The live tag and the ink badge differ in just this:
    // the tag's fill stays #1A1423, while the badge's becomes the dark ink #16113A.
    const Case cases[] = {
        {"divider", divider_style, "none #1A1423 | - | 0 | -", "none #16113A | - | 0 | -"},
        {"hover panel", hover_panel_style, "none #F6EDDA | #98908E 2.5 | 6 | -",
         "none #564E9E | #746E9E 2.5 | 6 | -"},
        {"tan chip", tan_chip_style, "none #EDE4D0 | - | 6 | -", "none #EDE4D0 | - | 6 | -"},
        // The light theme's pressed surface is outlined in the light ink; bright in the dark.
        {"tan outlined chip", tan_outlined_chip_style, "none #EDE4D0 | #1A1423 2 | 12 | -",
         "none #EDE4D0 | #1A1423 2 | 12 | -"},
        {"yellow chip", yellow_chip_style, "#1A1423 #FFD23F | #1A1423 2 | 13 | -",
         "#1A1423 #FFD23F | #1A1423 2 | 13 | -"},
        // The ink fill is too dark for the ink outline: the dark theme's ink edges it.
        {"live tag", live_tag_style, "#FFFFFF #1A1423 | #1A1423 2 | 6 | -",
         "#FFFFFF #1A1423 | #16113A 2 | 6 | -"},
        {"ink badge", ink_badge_style, "#FFFFFF #1A1423 | - | 6 | -",
         "#FFFFFF #16113A | - | 6 | -"},
        {"ink ring", ink_ring_style, "none none | #1A1423 2.5 | 999 | -",
         "none none | #16113A 2.5 | 999 | -"},
        {"outline slot", outline_slot_style, "none none | #1A1423 2 | 8 | -",
         "none none | #16113A 2 | 8 | -"},
        {"subtle text", subtle_text_style, "#6B6279 none | - | 0 | -", "#D6CEFA none | - | 0 | -"},
        {"stroke fill", stroke_fill_style, "none #1A1423 | - | 0 | -", "none #BBA8FF | - | 0 | -"},
        {"drawer panel", drawer_panel_style, "#1A1423 #FFF6E5 | #1A1423 4 | 0 | #FF4FA0 -8,0",
         "#FFF6E5 #352D7A | #BBA8FF 4 | 0 | #FF4FA0 -8,0"},
        {"ink block", ink_block_style, "none #1A1423 | - | 0 | -", "none #1A1423 | - | 0 | -"},
        {"marker", marker_style, "none #1A1423 | - | 2 | -", "none #16113A | - | 2 | -"},
        // The sidebar and its rule keep their colours: the rule is not the dark theme's ink.
        {"sidebar fill", sidebar_fill_style, "none #FFD23F | - | 0 | -",
         "none #FFD23F | - | 0 | -"},
        {"sidebar rule", sidebar_rule_style, "none #1A1423 | - | 0 | -",
         "none #1A1423 | - | 0 | -"},
        // Only the text colour: the sticker behind the toast shows through.
        {"toast text", toast_text_style, "#1A1423 none | - | 0 | -", "#1A1423 none | - | 0 | -"},
    };
    // The name is printed on failure because several rows expect similar strings.
    for (const Case& c : cases) {
        EXPECT_EQ(look(c.style(kLight)), c.light) << c.name;
        EXPECT_EQ(look(c.style(kDark)), c.dark) << c.name;
    }
}

TEST(PanelStyles, NeutralSoftPanelsAndTheMenuPanelFollowTheirSources) {
    for (const UiTheme theme : {kLight, kDark}) {
        const ControlColors soft = control_colors(theme.dark, Accent::Neutral, ControlKind::Soft);
        // Builds the shared part of the expected text up to the radius; the two panels differ only
        // in that last number, 16 against 12.
        const std::string colors =
            hex(soft.text) + " " + hex(soft.background) + " | " + hex(soft.border) + " 2.5 | ";
        EXPECT_EQ(look(neutral_soft_panel_style(theme)), colors + "16 | -");
        EXPECT_EQ(look(slot_panel_style(theme)), colors + "12 | -");

        const MenuStyle menu = menu_style(theme);
        // The menu style and the container style are different types, so the fields are compared
        // one by one. The menu has a single radius, and one corner of the panel is checked against
        // it.
        const ContainerStyle panel = menu_panel_style(theme);
        EXPECT_EQ(panel.text_color, menu.text);
        EXPECT_EQ(panel.background, menu.background);
        EXPECT_EQ(panel.border.color, menu.border.color);
        EXPECT_EQ(panel.border.width, menu.border.width);
        EXPECT_EQ(panel.radius.bottom_left, menu.radius);
        // Stops the test before an empty optional is dereferenced in the shadow checks.
        ASSERT_TRUE(panel.shadow.has_value());
        EXPECT_EQ(panel.shadow->color, menu.shadow->color);
        EXPECT_EQ(panel.shadow->offset, menu.shadow->offset);
    }
}

// Two sample colours separate the cases of the outline rule: the bright sky gets #1A1423 in both
// themes, while night gets the ink of the theme it is drawn in, #1A1423 in light and #16113A in
// dark.
TEST(PanelStyles, ContainersAroundAValue) {
    const Rgba8 sky = rgb(0x7FD6FF);
    const Rgba8 night = rgb(0x2A2A45);  // too dark for an ink outline
    struct ValueCase {
        std::string_view name;
        ContainerStyle light, dark;
        std::string_view light_look, dark_look;
    };
    // In the text chip the given colour becomes the text and the theme's ink the background, the
    // reverse of the colour chip. The level fill halves its argument for the radius: 10 gives 5
    // and 7 gives 3.5, so the half is not rounded. The page background uses its argument as the
    // radius directly.
    const ValueCase cases[] = {
        {"page background", page_background_style(kLight, 7), page_background_style(kDark, 7),
         "none #FFF6E5 | - | 7 | -", "none #3A3F4E | - | 7 | -"},
        {"colour pill", color_pill_style(kLight, sky), color_pill_style(kDark, sky),
         "#1A1423 #7FD6FF | #1A1423 2 | 999 | -", "#1A1423 #7FD6FF | #1A1423 2 | 999 | -"},
        {"dark colour pill", color_pill_style(kLight, night), color_pill_style(kDark, night),
         "#1A1423 #2A2A45 | #1A1423 2 | 999 | -", "#1A1423 #2A2A45 | #16113A 2 | 999 | -"},
        {"colour fill", color_fill_style(kLight, sky), color_fill_style(kDark, night),
         "none #7FD6FF | - | 0 | -", "none #2A2A45 | - | 0 | -"},
        {"colour chip", color_chip_style(kLight, sky), color_chip_style(kDark, night),
         "#1A1423 #7FD6FF | #1A1423 2.5 | 12 | -", "#1A1423 #2A2A45 | #16113A 2.5 | 12 | -"},
        {"colour text chip", color_text_chip_style(kLight, sky),
         color_text_chip_style(kDark, night), "#7FD6FF #1A1423 | - | 11 | -",
         "#2A2A45 #16113A | - | 11 | -"},
        // Rounded on the two left corners only (top-left, top-right, bottom-right, bottom-left).
        {"level fill", level_fill_style(kLight, 10), level_fill_style(kDark, 7),
         "none #FFB3D6 | - | 5,0,0,5 | -", "none #FFB3D6 | - | 3.5,0,0,3.5 | -"},
    };
    for (const ValueCase& c : cases) {
        EXPECT_EQ(look(c.light), c.light_look) << c.name;
        EXPECT_EQ(look(c.dark), c.dark_look) << c.name;
    }

    // The dot asks its colour function on every evaluation, with the theme it is drawn in.
    const auto dot_color = [](UiTheme theme) { return theme.dark ? rgb(0x4A4290) : rgb(0xB6F23A); };
    // The last argument is the dot's size, and half of it is the radius that makes it round: 8
    // gives 4.
    EXPECT_EQ(look(round_dot_style(kLight, dot_color, 1.5f, 8)),
              "none #B6F23A | #1A1423 1.5 | 4 | -");
    EXPECT_EQ(look(round_dot_style(kDark, dot_color, 1.5f, 8)),
              "none #4A4290 | #16113A 1.5 | 4 | -");  // the dark surface: the theme's ink
    // A border width of 0 removes the border altogether, although this bright colour would
    // otherwise be outlined.
    EXPECT_EQ(look(round_dot_style(
                  kDark, [](UiTheme) { return rgb(0xFF4FA0); }, 0, 6)),
              "none #FF4FA0 | - | 3 | -");

    for (const UiTheme theme : {kLight, kDark}) {
        const ControlColors outline =
            control_colors(theme.dark, Accent::Blue, ControlKind::Outline);
        // The background is expected to be unset, so only the text and border colours are taken
        // from the Outline control.
        EXPECT_EQ(look(outline_frame_style(theme, Accent::Blue)),
                  hex(outline.text) + " none | " + hex(outline.border) + " 2.5 | 11 | -");
        // The radius is half the first number, 30 giving 15. Plain has a fully transparent
        // background in the control colours, and it is expected as that colour, #000000/0, not as
        // "none"; its border, however, is dropped entirely.
        for (const ControlKind kind : {ControlKind::Solid, ControlKind::Plain}) {
            const ControlColors c = control_colors(theme.dark, Accent::Lime, kind);
            const std::string edge = kind == ControlKind::Plain ? "-" : hex(c.border) + " 2.5";
            EXPECT_EQ(look(pill_frame_style(theme, 30, Accent::Lime, kind)),
                      hex(c.text) + " " + hex(c.background) + " | " + edge + " | 15 | -");
        }
    }
}

}  // namespace
}  // namespace qm::ds
