/*
 * Hovers and leaves contents wrapped in a Tooltip and checks when the tip appears, where it is
 * placed, how it grows and that it lets events through. Time moves only through
 * Simulator::advance, which also returns the number of frames drawn, so waits and animations are
 * exact. The tip is an overlay: overlay_count tells whether it exists, and tip_drawn finds its box
 * by the fill colour and undoes the recording's edge.
 */
#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <quillmarsh/components/dropdown.hpp>
#include <quillmarsh/components/tooltip.hpp>
#include <quillmarsh/ui-testing/simulator.hpp>
#include <quillmarsh/ui/widgets/button.hpp>
#include <quillmarsh/ui/widgets/container.hpp>
#include <quillmarsh/ui/widgets/space.hpp>
#include <quillmarsh/ui/widgets/text.hpp>

namespace qm::components {
namespace {

using Msg = std::string;
using ui::testing::by_id;
using ui::testing::Simulator;
using namespace std::chrono_literals;

constexpr ui::Color kTipFill = ui::Color::rgb(0xABCDEF);

// A 100 × 40 button at `at` with a 60 × 20 tip box.
ui::ElementOf<Msg> view(ui::Point at, TooltipPlacement placement, ui::Size tip = {60, 20}) {
    // Without padding the button is exactly as large as its Space, which the expected tip
    // positions rely on.
    auto button = ui::Button<Msg>(ui::Space(ui::Length::fixed(100), ui::Length::fixed(40)))
                      .on_press("play")
                      .id("play")
                      .padding({});
    auto tip_box =
        ui::Container(ui::Space(ui::Length::fixed(tip.width), ui::Length::fixed(tip.height)))
            .style([](const ui::Style&) { return ui::ContainerStyle{.background = kTipFill}; });
    // The 4 is the gap between the content and the tip's outer box. The padding of the surrounding
    // container puts the button's corner at `at`.
    return ui::Container<Msg>(Tooltip<Msg>(std::move(button), std::move(tip_box), 4, placement))
        .padding({.top = at.y, .right = 0, .bottom = 0, .left = at.x});
}

// Where the tip's box is drawn, if it is. The recording widens a quad by its 1-px antialiased
// edge, times the scale it is drawn at; the tip boxes here are 60 px wide unless `width`.
std::optional<ui::Rect> tip_drawn(ui::testing::ViewSimulator& sim, float width = 60) {
    for (const auto& p : sim.drawn()) {
        if (p.kind == ui::DrawnPrimitive::Kind::Quad && p.color == kTipFill) {
            // A tip at scale s is recorded s · (width + 2) wide, so this division yields s, the
            // edge to take off each side. At half scale, 31 / 62 = 0.5, and a recorded width of 31
            // becomes 30.
            return p.bounds.expanded(-p.bounds.width / (width + 2));
        }
    }
    return std::nullopt;
}

TEST(Tooltip, ShowsAfterThePointerRestedFor200MsAndHidesWhenItLeaves) {
    Simulator<Msg> sim(view({300, 300}, TooltipPlacement::Above));
    // A second without hovering must not count towards the delay.
    sim.advance(1s);
    ASSERT_TRUE(sim.hover(by_id("play")));
    sim.advance(150ms);
    EXPECT_EQ(sim.interface().overlay_count(), 0u);
    // Leaving after 150 ms has to reset the wait. If the two hovers were added up, 300 ms would
    // have passed by the next check and the tip would already be there.
    sim.leave();
    sim.advance(150ms);
    ASSERT_TRUE(sim.hover(by_id("play")));
    EXPECT_EQ(sim.advance(150ms), 1) << "while waiting, only the frame that starts the wait";
    EXPECT_EQ(sim.interface().overlay_count(), 0u) << "a new hover waits 200 ms again";
    // The second hover has now lasted 150 + 70 = 220 ms, just past the delay.
    sim.advance(70ms);
    EXPECT_EQ(sim.interface().overlay_count(), 1u);
    sim.advance(1s);
    // Centred above the content; its outer box (5 px of margin around it) 4 px from it.
    EXPECT_EQ(tip_drawn(sim), (ui::Rect{320, 300 - 4 - 5 - 20, 60, 20}));

    sim.leave();
    sim.advance(1s);
    EXPECT_EQ(sim.interface().overlay_count(), 0u);
    EXPECT_FALSE(tip_drawn(sim));
}

TEST(Tooltip, PlacesTheTipOnItsSideGrowingFromTheFacingEdge) {
    struct Case {
        TooltipPlacement placement;
        ui::Rect tip;
        // The point of the tip's box that stays put while it grows.
        ui::Point pivot;
    };
    // The content is (300, 300, 100, 40).
    const std::vector<Case> cases{
        {TooltipPlacement::Above, {320, 271, 60, 20}, {350, 291}},
        {TooltipPlacement::Right, {409, 310, 60, 20}, {409, 320}},
        {TooltipPlacement::Below, {320, 349, 60, 20}, {350, 349}},
        {TooltipPlacement::Left, {231, 310, 60, 20}, {291, 320}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.placement));
        Simulator<Msg> sim(view({300, 300}, c.placement));
        ASSERT_TRUE(sim.hover(by_id("play")));
        // 220 ms ends the delay, and the further 17 ms, about one frame, catches the tip while it
        // is still growing.
        sim.advance(220ms);
        sim.advance(17ms);
        const auto growing = tip_drawn(sim);
        ASSERT_TRUE(growing);
        // The tip must be visibly smaller than its final size, because at full scale the pivot
        // cancels out and the position checks below would pass for any pivot.
        EXPECT_LT(growing->width, 59.0f);
        // The scale is read from the drawing, so the checks do not depend on the animation's
        // curve. For Above at s = 0.9, x would be 350 + 0.9 · (320 - 350) = 323 and y would be 291
        // + 0.9 · (271 - 291) = 273.
        const float s = growing->width / 60;
        // Scaled about the pivot: pivot + s·(corner − pivot).
        EXPECT_NEAR(growing->x, c.pivot.x + s * (c.tip.x - c.pivot.x), 0.05);
        EXPECT_NEAR(growing->y, c.pivot.y + s * (c.tip.y - c.pivot.y), 0.05);
        sim.advance(1s);
        EXPECT_EQ(tip_drawn(sim), c.tip);
    }
}

TEST(Tooltip, TheTipIsKeptInTheWindowAndTakesNoEvents) {
    // At the window's top-left corner the tip would start above and left of it.
    Simulator<Msg> sim(view({0, 0}, TooltipPlacement::Above, {150, 20}));
    ASSERT_TRUE(sim.hover(by_id("play")));
    sim.advance(1s);
    // Centred above the button, the tip would start at x = (100 - 150) / 2 = -25 and y = -4 - 5 -
    // 20 = -29. It is moved in until its 5 px margin fits, and so covers part of the button.
    EXPECT_EQ(tip_drawn(sim, 150), (ui::Rect{5, 5, 150, 20})) << "moved in, over its content";
    // The click must reach the button although the tip is shown over it, and the press must be
    // published exactly once.
    EXPECT_TRUE(sim.click(by_id("play")));
    EXPECT_EQ(sim.published(), std::vector<Msg>{"play"});
    EXPECT_EQ(sim.interface().interaction(sim.cursor(), sim.renderer()), ui::Interaction::Pointer)
        << "the content under the tip keeps its cursor";

    // A tip wider than the window less its margins is held to that width.
    Simulator<Msg> wide(view({700, 300}, TooltipPlacement::Above, {2000, 20}));
    // The window is 800 px wide, and with 5 px of margin on both sides 790 remain for the tip. Its
    // height and its distance from the content do not change.
    ASSERT_TRUE(wide.hover(by_id("play")));
    wide.advance(1s);
    EXPECT_EQ(tip_drawn(wide, 790), (ui::Rect{5, 271, 790, 20}));
}

TEST(Tooltip, WithReducedMotionTheTipAppearsAndGoesAtOnce) {
    Simulator<Msg> sim(view({300, 300}, TooltipPlacement::Above),
                       {.theme = ui::Theme::of(false, true)});
    ASSERT_TRUE(sim.hover(by_id("play")));
    // The 200 ms delay still has to pass; 50 ms later the tip is at its full size and in its final
    // place.
    sim.advance(250ms);
    EXPECT_EQ(tip_drawn(sim), (ui::Rect{320, 271, 60, 20}));
    sim.leave();
    // No time is advanced after leaving, so the overlay has to be gone at once, without a closing
    // animation.
    EXPECT_EQ(sim.interface().overlay_count(), 0u);
}

TEST(Tooltip, AContentWithItsOwnOverlayKeepsIt) {
    auto face = [] {
        return ui::Container(ui::Space(ui::Length::fixed(100), ui::Length::fixed(40)));
    };
    auto dropdown = Dropdown<Msg>({.option_messages = {"a"},
                                   .id = "a11y:Pick",
                                   .closed_anchor = face(),
                                   .open_anchor = face(),
                                   .menu_content = ui::Container(ui::Text("menu")).id("menu")});
    Simulator<Msg> sim(ui::Container<Msg>(with_tooltip<Msg>(std::move(dropdown), "Pick one"))
                           .padding({.top = 200, .right = 0, .bottom = 0, .left = 200}));
    // The click opens the menu and also leaves the pointer on the anchor, so the tip's delay runs
    // out during the second that follows.
    ASSERT_TRUE(sim.click(by_id("a11y:Pick")));
    sim.advance(1s);
    // One overlay is the dropdown's menu and the other the tip: wrapping a content must pass its
    // own overlay on, not replace it.
    EXPECT_EQ(sim.interface().overlay_count(), 2u);
    EXPECT_TRUE(sim.exists(by_id("menu")));
    EXPECT_TRUE(sim.drawn_text("Pick one"));
}

}  // namespace
}  // namespace qm::components
