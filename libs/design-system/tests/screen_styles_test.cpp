/*
 * Checks the colours, borders and shadows of ready-made looks for a tinted card, a microphone
 * meter, a mute button, a stage card and a backdrop, in the light and dark themes. The tests call
 * the style functions directly and compare the returned values, mostly as hex text, so nothing is
 * laid out or drawn. Several cases pass zero, out-of-range, NaN or infinite input to pin down the
 * fallbacks.
 */
#include <cmath>
#include <string>

#include <gtest/gtest.h>

#include <quillmarsh/design-system/screen_styles.hpp>

#include "support/style_text.hpp"

namespace qm::ds {
namespace {

using test::kDark;
using test::kLight;

using test::hex;

TEST(ActiveTint, BlendsSurfaceToPinkAndTextToInk) {
    struct Case {
        UiTheme theme;
        float progress;
        std::string_view background, text;
    };
    // A progress of 0.5 lands halfway in each channel: dark red goes from 4A (74) to FF (255), and
    // 164.5 rounds up to A5 (165). Finite values are clamped, so 7 acts as 1 and -3 as 0. NaN and
    // both infinities act as 0, so positive infinity gives the untinted white surface and not the
    // full pink.
    const Case cases[] = {
        {kLight, 0.5f, "#FFEBF5", "#1A1423"},     {kDark, 0.5f, "#A58CBD", "#8D8584"},
        {kLight, 1, "#FFD6EA", "#1A1423"},        {kDark, 1, "#FFD6EA", "#1A1423"},
        {kDark, 7, "#FFD6EA", "#1A1423"},         {kDark, 0, "#4A4290", "#FFF6E5"},
        {kDark, -3, "#4A4290", "#FFF6E5"},        {kDark, NAN, "#4A4290", "#FFF6E5"},
        {kLight, INFINITY, "#FFFFFF", "#1A1423"}, {kDark, -INFINITY, "#4A4290", "#FFF6E5"},
    };
    for (const Case& c : cases) {
        const ContainerStyle style = active_tint(c.theme, c.progress);
        EXPECT_EQ(hex(style.background), c.background) << c.theme.dark << " " << c.progress;
        EXPECT_EQ(hex(style.text_color), c.text) << c.theme.dark << " " << c.progress;
        EXPECT_EQ(style.radius.top_right, 18);
        // Ends the test if there is no shadow, because the next check reads through the optional.
        ASSERT_TRUE(style.shadow.has_value());
        EXPECT_EQ(style.shadow->offset, (ui::Vector{4, 4}));
    }
}

// One full style is split in two: the container style keeps the background and border but drops
// the shadow, whose colour is then read from the same full style.
TEST(CardStylePair, TheContainerLosesTheShadowTheBoxGetsItsColour) {
    const ContainerStyle full = active_tint(kDark, 0.25f);
    const ContainerStyle container = card_container_style(full);
    EXPECT_FALSE(container.shadow.has_value());
    EXPECT_EQ(container.background, full.background);
    EXPECT_EQ(container.border.width, full.border.width);
    EXPECT_EQ(card_shadow_color(full), rgb(0x16113A));
    EXPECT_EQ(card_shadow_color(soft_panel_style(kLight, Accent::Blue)), kInk);
    EXPECT_EQ(ink_shadow_color(kDark), rgb(0x16113A));
    const ContainerStyle meter_frame = surface_card_style(kDark, 8, 2, false);
    EXPECT_FALSE(meter_frame.text_color.has_value());
    EXPECT_EQ(meter_frame.border.color, rgb(0x16113A));
}

TEST(MicMeter, SegmentsFallIntoGreenYellowAndPink) {
    for (const std::uint32_t count : {16u, 10u}) {
        int green = 0, yellow = 0, pink = 0;
        for (std::uint32_t i = 0; i < count; ++i) {
            // Passing count as the lit number too makes every segment lit, so only its position
            // decides the colour.
            const ContainerStyle s = mic_meter_segment_style(kDark, i, count, count, true);
            const std::string c = hex(s.background);
            green += c == "#7BC41A";
            yellow += c == "#FFD23F";
            pink += c == "#FF4FA0";
            EXPECT_EQ(s.border.color, kInk) << c;  // bright segments: ink in both themes
        }
        // The expected numbers add up to count (11 + 3 + 2 = 16 and 7 + 2 + 1 = 10), so a segment
        // of any other colour would fail the test.
        EXPECT_EQ(green, count == 16 ? 11 : 7);
        EXPECT_EQ(yellow, count == 16 ? 3 : 2);
        EXPECT_EQ(pink, count == 16 ? 2 : 1);
    }
    struct Case {
        UiTheme theme;
        std::uint32_t index, lit, count;
        bool live;
        std::string_view background, border;
    };
    // A segment is lit while its index is below the lit number, so index 3 with 3 lit is the first
    // unlit one.
    const Case cases[] = {
        {kLight, 3, 3, 16, true, "#FFFFFF", "#1A1423"},  // unlit
        {kDark, 3, 3, 16, true, "#564E9E", "#16113A"},
        {kLight, 0, 5, 16, false, "#D8CFBF", "#1A1423"},  // lit, not live
        {kDark, 0, 5, 16, false, "#6E66B6", "#16113A"},
        {kDark, 0, 1, 0, true, "#7BC41A", "#1A1423"},  // no segments counts as one
        {kDark, 1, 2, 0, true, "#FF4FA0", "#1A1423"},
    };
    for (const Case& c : cases) {
        const ContainerStyle s = mic_meter_segment_style(c.theme, c.index, c.lit, c.count, c.live);
        EXPECT_EQ(hex(s.background), c.background) << c.index << "/" << c.lit;
        EXPECT_EQ(hex(s.border.color), c.border) << c.index << "/" << c.lit;
        EXPECT_EQ(s.border.width, 1.5f);
    }
}

TEST(HeaderAndStage, MuteButtonStageCardAndBackdrop) {
    using S = ButtonStatus;
    EXPECT_EQ(hex(mute_button_style(kLight, false, S::Active).background), "#FFF6E5");
    EXPECT_EQ(hex(mute_button_style(kLight, false, S::Active).text_color), "#1A1423");
    EXPECT_EQ(hex(mute_button_style(kDark, false, S::Pressed).background), "#564E9E");
    EXPECT_EQ(hex(mute_button_style(kDark, false, S::Active).text_color), "#FFF6E5");
    // The part after the slash is the alpha: 217 of 255 is about 85 %.
    EXPECT_EQ(hex(mute_button_style(kDark, true, S::Hovered).background), "#FF4FA0/217");
    EXPECT_EQ(hex(mute_button_style(kDark, true, S::Hovered).border.color), "#1A1423");
    EXPECT_EQ(hex(mute_button_style(kDark, true, S::Disabled).text_color), "#1A1423");

    const ContainerStyle stage = stage_card_style(kDark, true);
    EXPECT_EQ(hex(stage.border.color), "#1A1423");
    EXPECT_EQ(hex(stage.shadow->color), "#16113A");  // the shadow stays the theme's ink
    EXPECT_EQ(hex(stage_card_style(kDark, false).background), "#4A4290");

    // The alpha grows with progress up to a maximum for the theme: 140 in light, so 0.5 gives 70,
    // and 153 in dark, where 3 is clamped to 1. NaN counts as full progress here, while
    // active_tint takes it as 0.
    EXPECT_EQ(backdrop_style(kLight, 0).background->a, 0);
    EXPECT_EQ(backdrop_style(kLight, 0.5f).background->a, 70);
    EXPECT_EQ(hex(backdrop_style(kDark, 3).background), "#16113A/153");
    EXPECT_EQ(hex(backdrop_style(kLight, NAN).background), "#1A1423/140");
}

}  // namespace
}  // namespace qm::ds
