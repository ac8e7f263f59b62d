/*
 * Checks the colour arithmetic and the control colours built on it: mixed shades, contrast and
 * luminance, the outline rule, palette ties, control colours and hex parsing. Larger sets of cases
 * sit in tables that pair inputs with the wanted result, often as text, and a loop compares that
 * text with what hex() prints, so a failure shows a readable colour. hex() writes #RRGGBB for an
 * opaque colour and otherwise adds a slash and the decimal alpha, as in #123456/128. The tests
 * share no state, but the tables agree with each other: hover and press shades of filled controls
 * follow from the mixing rule.
 */
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include <quillmarsh/design-system/colors.hpp>

#include "support/style_text.hpp"

namespace qm::ds {
namespace {

using test::hex;

TEST(MixColors, ShadesTowardInkOrWhiteByTheContent) {
    struct Case {
        std::uint32_t fill, content;
        std::uint8_t percent;
        std::string_view want;
    };
    const Case cases[] = {
        {0x2D5BFF, 0xFFFFFF, 12, "#2B52E5"},  // white text on blue: toward ink
        {0x2D5BFF, 0xFFFFFF, 24, "#284ACA"},
        {0xFFD23F, 0x1A1423, 12, "#FFD756"},  // dark text: toward white
        {0xFFD23F, 0x1A1423, 24, "#FFDD6D"},
        {0x1A1423, 0xFFF6E5, 12, "#35303D"},  // light text, but the fill is too dark to darken
        {0x2D5BFF, 0xFFFFFF, 0, "#2D5BFF"},
        {0x2D5BFF, 0x1A1423, 100, "#FFFFFF"},
    };
    for (const Case& c : cases) {
        // std::hex sticks to the stream, so std::dec must come before the percent; int{} keeps the
        // uint8_t from printing as a character.
        EXPECT_EQ(hex(mix_colors(rgb(c.fill), rgb(c.content), c.percent)), c.want)
            << std::hex << c.fill << " " << c.content << " " << std::dec << int{c.percent};
    }
    // The shade is opaque whatever the fill's alpha.
    EXPECT_EQ(mix_colors(rgba(0x2D5BFF, 0), rgb(0xFFFFFF), 12).a, 255);
}

// The ratio is (lighter + 0.05) / (darker + 0.05) over the relative luminances, which is why order
// cannot matter. White against ink is 1.05 / (0.0084 + 0.05), about 17.98; white against black is
// 1.05 / 0.05 = 21, and a colour against itself is 1.
TEST(Contrast, FollowsWcagAndIgnoresOrder) {
    EXPECT_NEAR(contrast_ratio(rgb(0xFFFFFF), rgb(0x1A1423)), 17.98, 0.005);
    EXPECT_DOUBLE_EQ(contrast_ratio(rgb(0x1A1423), rgb(0xFFFFFF)),
                     contrast_ratio(rgb(0xFFFFFF), rgb(0x1A1423)));
    EXPECT_DOUBLE_EQ(contrast_ratio(rgb(0xFFFFFF), rgb(0x000000)), 21.0);
    EXPECT_DOUBLE_EQ(contrast_ratio(rgb(0x777777), rgb(0x777777)), 1.0);
    EXPECT_NEAR(relative_luminance(rgb(0x1A1423)), 0.0084, 0.0001);
    EXPECT_NEAR(relative_luminance(rgb(0xFF4FA0)), 0.29, 0.01);
    // Alpha does not count.
    EXPECT_DOUBLE_EQ(relative_luminance(rgba(0xFF4FA0, 0)), relative_luminance(rgb(0xFF4FA0)));
}

// The answer depends on the palette as well as the colour: cream #FFF6E5 needs the outline in the
// dark theme but not in the light one. A fill with alpha 0 gets none, however bright its RGB is.
TEST(NeedsInkOutline, OnlyBrightFillsThatAreNotThePalettesOwn) {
    struct Case {
        bool dark;
        Rgba8 color;
        bool want;
    };
    const Case cases[] = {
        {false, rgb(0xFF4FA0), true},      {true, rgb(0xFF4FA0), true},
        {true, rgb(0xFFF6E5), true},    // cream is not a dark surface
        {false, rgb(0xFFFFFF), false},  // the light surface, bright as it is
        {false, rgb(0xFFF6E5), false},     {true, rgb(0x352D7A), false},
        {true, rgb(0x16113A), false},      {false, rgb(0x1A1423), false},
        {false, rgba(0xFF4FA0, 0), false},                                 // transparent
        {true, rgb(0x2D5BFF), true},       {false, rgb(0x202020), false},  // too dark
    };
    for (const Case& c : cases) {
        EXPECT_EQ(needs_ink_outline(Palette::for_theme(c.dark), c.color), c.want)
            << hex(c.color) << (c.dark ? " dark" : " light");
    }
}

TEST(Palette, KeepsItsTiedColours) {
    for (const bool dark : {false, true}) {
        // The loop holds in both themes, so a change to ink, surface or background has to carry
        // its dependent fields along. The veil is the background's RGB at alpha 128.
        const Palette& p = Palette::for_theme(dark);
        EXPECT_EQ(p.outline, p.ink);
        EXPECT_EQ(p.shadow, p.ink);
        EXPECT_EQ(p.surface_raised, p.surface);
        EXPECT_EQ(p.veil, (Rgba8{p.background.r, p.background.g, p.background.b, 128}));
    }
    // Each scrim is a theme's ink with a different alpha: 140 of 255 is about 55 percent, 153 is
    // 60 percent.
    EXPECT_EQ(hex(Palette::for_theme(false).scrim), "#1A1423/140");
    EXPECT_EQ(hex(Palette::for_theme(true).scrim), "#16113A/153");
    EXPECT_EQ(hex(Palette::for_theme(true).stroke), "#BBA8FF");
}

TEST(ControlColors, TableOfThemesAccentsAndKinds) {
    struct Case {
        bool dark;
        Accent accent;
        ControlKind kind;
        // background, hovered, pressed, disabled background, text, text hovered, border,
        // disabled border
        std::string_view want[8];
    };
    // In the Solid and Soft rows hovered and pressed are the background mixed by 12 and 24
    // percent. Dark neutral Soft shows that the target is #1A1423 in either theme: red 86 - 60 x
    // 0.12 = 78.8 gives 4F, where the dark ink #16113A would give 4E. Outline and Plain start at
    // alpha 0 and turn opaque under the pointer, so crimson text switches from #FFB3D6 to #B3123A.
    const Case cases[] = {
        {false,
         Accent::Blue,
         ControlKind::Solid,
         {"#2D5BFF", "#2B52E5", "#284ACA", "#EDE4D0", "#FFFFFF", "#FFFFFF", "#1A1423", "#98908E"}},
        {false,
         Accent::Neutral,
         ControlKind::Solid,
         {"#1A1423", "#35303D", "#514C58", "#EDE4D0", "#FFF6E5", "#FFF6E5", "#1A1423", "#98908E"}},
        // Cream under dark text lightens; its outline is ink, not the dark theme's own.
        {true,
         Accent::Neutral,
         ControlKind::Solid,
         {"#FFF6E5", "#FFF7E8", "#FFF8EB", "#625AAA", "#1A1423", "#1A1423", "#1A1423", "#2A2A45"}},
        {true,
         Accent::Yellow,
         ControlKind::Soft,
         {"#FFF5D5", "#FFF6DA", "#FFF7DF", "#625AAA", "#1A1423", "#1A1423", "#1A1423", "#2A2A45"}},
        {true,
         Accent::Neutral,
         ControlKind::Soft,
         {"#564E9E", "#4F478F", "#484080", "#625AAA", "#FFF6E5", "#FFF6E5", "#16113A", "#2A2A45"}},
        {true,
         Accent::Crimson,
         ControlKind::Outline,
         {"#000000/0", "#FFE0E7", "#FFE4EA", "#000000/0", "#FFB3D6", "#B3123A", "#BBA8FF",
          "#746E9E"}},
        {false,
         Accent::Lime,
         ControlKind::Plain,
         {"#000000/0", "#EFFCD4", "#F1FCD9", "#000000/0", "#1A1423", "#1A1423", "#000000/0",
          "#000000/0"}},
    };
    for (const Case& c : cases) {
        const ControlColors got = control_colors(c.dark, c.accent, c.kind);
        // Same order as the strings in want, since the two arrays are compared by index.
        const Rgba8 fields[8] = {got.background,
                                 got.background_hovered,
                                 got.background_pressed,
                                 got.background_disabled,
                                 got.text,
                                 got.text_hovered,
                                 got.border,
                                 got.border_disabled};
        for (int i = 0; i < 8; ++i) {
            EXPECT_EQ(hex(fields[i]), c.want[i]) << (c.dark ? "dark " : "light ") << int(c.accent)
                                                 << " kind " << int(c.kind) << " field " << i;
        }
        EXPECT_EQ(got.border_hovered, got.border);
        EXPECT_EQ(got.text_disabled, Palette::for_theme(c.dark).text_muted);
    }
}

// Faults are found in the order prefix, length, digits: #GG has both a bad length and bad digits
// and reports the length, while #G00 reports the digit. The short form doubles each digit, so #F80
// reads as #FF8800.
TEST(ParseHexColor, ReadsTheThreeFormsAndNamesTheFault) {
    struct Case {
        std::string_view text;
        std::string_view want;  // colour or error message
    };
    const Case cases[] = {
        {"#5865F2", "#5865F2"},
        {"#abc", "#AABBCC"},
        {"#F80", "#FF8800"},
        {"#12345680", "#123456/128"},
        {"5865F2", "hex color must start with `#`"},
        {"", "hex color must start with `#`"},
        {"#5865F", "hex color must be #RGB, #RRGGBB or #RRGGBBAA"},
        {"#", "hex color must be #RGB, #RRGGBB or #RRGGBBAA"},
        {"#5865G2", "invalid hex digit in hex color"},
        {"#GG", "hex color must be #RGB, #RRGGBB or #RRGGBBAA"},
        {"#G00", "invalid hex digit in hex color"},
    };
    for (const Case& c : cases) {
        const auto got = parse_hex_color(c.text);
        EXPECT_EQ(got ? hex(*got) : std::string(got.error()), c.want) << c.text;
    }
    // Also proves that hex_color works in a constant expression.
    static_assert(hex_color("#5865F2") == Rgba8{88, 101, 242, 255});
    EXPECT_EQ(from_word(to_word(rgba(0x123456, 0x78))), rgba(0x123456, 0x78));
    // Red sits in the lowest byte and alpha in the highest: 2D, 5B, FF, FF read from the low end.
    EXPECT_EQ(to_word(rgb(0x2D5BFF)), 0xFFFF5B2Du);
}

}  // namespace
}  // namespace qm::ds
