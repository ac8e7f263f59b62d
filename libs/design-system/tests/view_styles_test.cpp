/*
 * Pins the exact colours, borders and corners of the callout, effect card status and OBS field
 * styles in both themes. Each style function is called with a theme and, where it takes one, an
 * accent or a status, and its result is turned into short text and compared with a table row.
 * Changing a colour in the design therefore means changing its rows here too.
 */
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include <quillmarsh/design-system/view_styles.hpp>

#include "support/style_text.hpp"

namespace qm::ds {
namespace {

using test::hex;
using test::look;

using test::kDark;
using test::kLight;

TEST(CalloutStyles, BadgeIsTheSolidFillOutlinedInInk) {
    struct Case {
        Accent accent;
        // "text background | border width | radius | shadow"
        std::string_view light, dark;
    };
    // The first colour is the text, the second the fill. Blue and Crimson carry white text,
    // Lavender, Lime and Yellow dark text, the same in both themes. Neutral alone swaps its two
    // colours with the theme, while its border stays #1A1423. A colour that is not opaque would
    // print with "/alpha", so these rows also require full opacity.
    const Case cases[] = {
        {Accent::Blue, "#FFFFFF #2D5BFF | #1A1423 2 | 10 | -",
         "#FFFFFF #2D5BFF | #1A1423 2 | 10 | -"},
        {Accent::Neutral, "#FFF6E5 #1A1423 | #1A1423 2 | 10 | -",
         "#1A1423 #FFF6E5 | #1A1423 2 | 10 | -"},
        // Never the dark theme's own ink: every solid fill is bright enough for the ink outline.
        {Accent::Crimson, "#FFFFFF #B3123A | #1A1423 2 | 10 | -",
         "#FFFFFF #B3123A | #1A1423 2 | 10 | -"},
        {Accent::Lavender, "#1A1423 #A98BFF | #1A1423 2 | 10 | -",
         "#1A1423 #A98BFF | #1A1423 2 | 10 | -"},
        {Accent::Lime, "#1A1423 #B6F23A | #1A1423 2 | 10 | -",
         "#1A1423 #B6F23A | #1A1423 2 | 10 | -"},
        {Accent::Yellow, "#1A1423 #FFD23F | #1A1423 2 | 10 | -",
         "#1A1423 #FFD23F | #1A1423 2 | 10 | -"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(look(callout_badge_style(kLight, c.accent)), c.light)
            << static_cast<int>(c.accent);
        EXPECT_EQ(look(callout_badge_style(kDark, c.accent)), c.dark) << static_cast<int>(c.accent);
    }
}

TEST(CalloutStyles, IconColoursOnlyTheGlyphAndOnlyNeutralFollowsTheTheme) {
    struct Case {
        Accent accent;
        std::string_view light, dark;
    };
    // Blue and Crimson colour the glyph themselves; Lavender, Lime and Yellow leave it in #1A1423,
    // even in the dark theme.
    const Case cases[] = {
        {Accent::Blue, "#2D5BFF", "#2D5BFF"},    {Accent::Neutral, "#1A1423", "#FFF6E5"},
        {Accent::Crimson, "#B3123A", "#B3123A"}, {Accent::Lavender, "#1A1423", "#1A1423"},
        {Accent::Lime, "#1A1423", "#1A1423"},    {Accent::Yellow, "#1A1423", "#1A1423"},
    };
    for (const Case& c : cases) {
        // No background, border or shadow: the container draws nothing of its own.
        EXPECT_EQ(look(callout_icon_style(kLight, c.accent)),
                  std::string(c.light) + " none | - | 0 | -");
        // For Neutral this expects "#FFF6E5 none | - | 0 | -": no background, a border of width 0,
        // square corners and no shadow.
        EXPECT_EQ(look(callout_icon_style(kDark, c.accent)),
                  std::string(c.dark) + " none | - | 0 | -");
    }
}

TEST(EffectCardStatusStyle, StaysLightWithAnInkBorderInBothThemes) {
    // Only the text colour differs between the themes; fill, border and radius must match.
    EXPECT_EQ(look(effect_card_status_style(kLight)), "#4A4256 #EDE4D0 | #1A1423 3 | 12 | -");
    EXPECT_EQ(look(effect_card_status_style(kDark)), "#1A1423 #EDE4D0 | #1A1423 3 | 12 | -");
}

TEST(ObsFieldStyle, TheStandardTextInputInEveryStatus) {
    using S = TextInputStatus;
    struct Case {
        UiTheme theme;
        S status;
        std::string_view background, border, placeholder, value, selection;
    };
    // Within a theme, Hovered equals Active, Focused changes only the border, and Disabled changes
    // the border and the value text. Placeholder and selection depend on the theme alone.
    const Case cases[] = {
        {kLight, S::Active, "#FFFFFF", "#1A1423", "#6B6279", "#1A1423", "#DCE4FF"},
        {kLight, S::Hovered, "#FFFFFF", "#1A1423", "#6B6279", "#1A1423", "#DCE4FF"},
        {kLight, S::Focused, "#FFFFFF", "#2D5BFF", "#6B6279", "#1A1423", "#DCE4FF"},
        {kLight, S::Disabled, "#FFFFFF", "#98908E", "#6B6279", "#5A5068", "#DCE4FF"},
        {kDark, S::Active, "#4A4290", "#BBA8FF", "#D6CEFA", "#FFF6E5", "#2D5BFF"},
        {kDark, S::Hovered, "#4A4290", "#BBA8FF", "#D6CEFA", "#FFF6E5", "#2D5BFF"},
        {kDark, S::Focused, "#4A4290", "#7FD6FF", "#D6CEFA", "#FFF6E5", "#2D5BFF"},
        {kDark, S::Disabled, "#4A4290", "#746E9E", "#D6CEFA", "#DCD4FF", "#2D5BFF"},
    };
    for (const Case& c : cases) {
        const TextInputStyle s = obs_field_style(c.theme, c.status);
        // Names the failing row, since all rows share the same checks: "1/" and the status number
        // for the dark theme, "0/" for the light one.
        const auto where =
            std::to_string(c.theme.dark) + "/" + std::to_string(static_cast<int>(c.status));
        EXPECT_EQ(hex(s.background), c.background) << where;
        EXPECT_EQ(hex(s.border.color), c.border) << where;
        EXPECT_EQ(hex(s.placeholder), c.placeholder) << where;
        EXPECT_EQ(hex(s.text), c.value) << where;
        EXPECT_EQ(hex(s.selection), c.selection) << where;
        // Width and corner are the same for every row, so they are not columns of the table.
        EXPECT_EQ(s.border.width, 3) << where;
        EXPECT_EQ(s.radius.top_right, 12) << where;
    }
}

}  // namespace
}  // namespace qm::ds
