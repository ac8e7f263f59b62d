/*
 * Drives a toggle switch with clicks, raw pointer events, keys and simulated time. The switch does
 * not change its own value: it publishes a message for the other one, and the knob moves once the
 * test shows a view built with the new value. Tests that read the knob's resting place after such
 * a change first let time pass, so that the slide is over. The knob is found in the drawing by its
 * size alone.
 */
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <quillmarsh/design-system/toggle_switch.hpp>
#include <quillmarsh/ui-testing/simulator.hpp>
#include <quillmarsh/ui/widgets/container.hpp>

#include "support/mouse_events.hpp"

namespace qm::ds {
namespace {

using Msg = std::string;
using ui::testing::by_id;
using ui::testing::Simulator;
using namespace std::chrono_literals;

using test::kLeftPress;
using test::kLeftRelease;

// Turns the requested value into "on" or "off", so a test sees which value was asked for and not
// just that something was published.
ToggleHandler<Msg> switched() {
    return std::make_shared<const std::function<Msg(bool)>>(
        [](bool on) { return Msg(on ? "on" : "off"); });
}

// A null handler is what disables the switch. The padding of 20 keeps the track away from the
// window's corner, so the point (0, 0) lies outside it.
ui::ElementOf<Msg> voting(bool value, std::uint8_t size = 1, bool enabled = true) {
    return ui::Container<Msg>(toggle_switch<Msg>({.a11y_label = "Voting",
                                                  .on_toggle = enabled ? switched() : nullptr,
                                                  .value = value,
                                                  .size = size}))
        .padding(ui::Padding::all(20));
}

// The knob: the drawn quad as large as the knob (h − 10 square), less the 1 px of
// antialiased edge the recording adds.
std::optional<ui::Rect> knob(ui::testing::ViewSimulator& sim, float height) {
    // Height 28 gives a knob of 18 and height 34 one of 24. The comparison is exact, so the caller
    // must pass the height that belongs to the size it built; otherwise no quad matches and the
    // result is empty.
    const float d = height - 10;
    for (const auto& p : sim.drawn()) {
        const ui::Rect r = p.bounds.expanded(-1);
        if (p.kind == ui::DrawnPrimitive::Kind::Quad && r.width == d && r.height == d) {
            return r;
        }
    }
    return std::nullopt;
}

TEST(ToggleSwitch, TheKnobShowsAnOvershootButStaysWithinAQuarterOfItsTravel) {
    struct Case {
        float spring, drawn;
    };
    // The travel is held between -0.25 and 1.25: 1.3 is cut to 1.25, while 1.1 passes unchanged
    // and still shows past the end.
    for (const Case c : {Case{1.3f, 1.25f}, Case{-0.4f, -0.25f}, Case{1.1f, 1.1f}, Case{0.5f, 0.5f},
                         Case{0.0f, 0.0f}}) {
        EXPECT_EQ(toggle_knob_travel(c.spring), c.drawn) << c.spring;
    }
}

TEST(ToggleSwitch, AClickAsksForTheOtherValueAndTheKnobMovesOnlyWhenItComesBack) {
    Simulator<Msg> sim(voting(false));
    const ui::Rect track = sim.find(by_id("a11y:Voting"))->bounds;
    EXPECT_EQ(track.size(), (ui::Size{52, 28}));
    EXPECT_EQ(knob(sim, 28)->x, track.x + 5) << "off: at the left end";

    // Pressed inside, released outside: cancelled.
    sim.send({ui::Event{ui::mouse::Event{ui::mouse::CursorMoved{track.center()}}}, kLeftPress});
    sim.send({ui::Event{ui::mouse::Event{ui::mouse::CursorMoved{{track.right() + 20, 0}}}},
              kLeftRelease});
    EXPECT_TRUE(sim.published().empty());

    ASSERT_TRUE(sim.click(by_id("a11y:Voting")));
    EXPECT_EQ(sim.published(), std::vector<Msg>{"on"});
    // Time enough for a slide, had the click alone started one.
    sim.advance(1s);
    EXPECT_EQ(knob(sim, 28)->x, track.x + 5) << "nothing moves until the value changes";

    sim.show(voting(true));
    sim.advance(1s);
    // The knob travels 52 - 10 - 18 = 24, from 5 to 29, and its right edge at 47 leaves the same
    // gap of 5 as on the left.
    EXPECT_EQ(knob(sim, 28)->x, track.x + 5 + (52 - 10 - 18)) << "on: at the right end";
}

TEST(ToggleSwitch, SpaceTogglesTheFocusedSwitchAndEnterDoesNot) {
    Simulator<Msg> sim(voting(true));
    ASSERT_TRUE(sim.focus("a11y:Voting"));
    sim.press(ui::NamedKey::Enter);
    EXPECT_TRUE(sim.published().empty());
    sim.press(ui::NamedKey::Space);
    EXPECT_EQ(sim.published(), std::vector<Msg>{"off"});

    Simulator<Msg> disabled(voting(true, 1, /*enabled=*/false));
    EXPECT_FALSE(disabled.focus("a11y:Voting")) << "a disabled switch never takes focus";
    // The click finds the switch and returns true, yet nothing is published, as the last check
    // shows.
    EXPECT_TRUE(disabled.click(by_id("a11y:Voting")));
    disabled.press(ui::NamedKey::Space);
    EXPECT_TRUE(disabled.published().empty());
}

TEST(ToggleSwitch, ReducedMotionMovesTheKnobAtOnceWithOneFrame) {
    Simulator<Msg> sim(voting(false));
    sim.set_theme(ui::Theme::of(false, /*reduce_motion=*/true));
    // Lets frames left from the first view and the theme change run out, so the count below
    // belongs to the new value alone.
    sim.advance(1s);
    sim.show(voting(true));
    sim.move_to({0, 0});
    EXPECT_EQ(sim.advance(1s), 1);
    const ui::Rect track = sim.find(by_id("a11y:Voting"))->bounds;
    EXPECT_EQ(knob(sim, 28)->x, track.x + 5 + (52 - 10 - 18));
}

TEST(ToggleSwitch, OnlyTheLargestSizeWritesOnAndOff) {
    for (std::uint8_t size : {0, 1, 2}) {
        for (bool value : {false, true}) {
            Simulator<Msg> sim(voting(value, size));
            const auto texts = sim.drawn_texts();
            if (size == 2) {
                // Comparing the whole list also rules out a second text.
                EXPECT_EQ(texts, std::vector<std::string>{value ? "ON" : "OFF"});
            } else {
                EXPECT_TRUE(texts.empty()) << int{size};
            }
        }
    }
    // "ON" sits left of the knob, "OFF" right of it.
    Simulator<Msg> on(voting(true, 2));
    EXPECT_LT(on.drawn_text("ON")->bounds.right(), knob(on, 34)->x);
    Simulator<Msg> off(voting(false, 2));
    EXPECT_GT(off.drawn_text("OFF")->bounds.x, knob(off, 34)->right());
}

}  // namespace
}  // namespace qm::ds
