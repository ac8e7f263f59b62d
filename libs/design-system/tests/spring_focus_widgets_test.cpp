/*
 * Drives buttons and input wrappers through a simulator and checks what they publish and where
 * they are drawn. A typical test builds a view, finds a control by its "a11y:" id, sends pointer
 * or key events, advances the clock until the springs rest, and then compares the drawn quads or
 * the published messages. Reading the published messages also empties the list, so each later
 * check sees just what happened since the one before. Pointer position, focus and spring state
 * carry over from step to step, so the order of the steps matters.
 */
#include <chrono>
#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <quillmarsh/design-system/builders.hpp>
#include <quillmarsh/design-system/buttons.hpp>
#include <quillmarsh/design-system/widgets/key_shortcut.hpp>
#include <quillmarsh/design-system/widgets/motion_wrap.hpp>
#include <quillmarsh/ui-testing/simulator.hpp>
#include <quillmarsh/ui/widgets/space.hpp>

#include "support/mouse_events.hpp"

namespace qm::ds {
namespace {

using Msg = std::string;
using ui::testing::by_id;
using ui::testing::Simulator;
using namespace std::chrono_literals;

using test::kLeftPress;
using test::kLeftRelease;
using test::mouse;

// Without a message the button is disabled. The padding of 40 leaves room around it for the shadow
// and the focus ring, and for tests that press or release beside the button while staying in the
// view.
ui::ElementOf<Msg> save_button(ControlKind kind, std::optional<Msg> message = Msg{"save"}) {
    auto spec = ButtonSpec<Msg>::make("Save", "Save");
    spec.message = std::move(message);
    spec.kind = kind;
    return ui::Container<Msg>(button(std::move(spec))).padding(ui::Padding::all(40));
}

// The drawn quads as large as `size` (the button face and its shadow), in drawing order. The
// recording widens every quad by 1 px (times the scale it is drawn at) for its antialiased
// edge; that is taken off again here.
std::vector<ui::Rect> quads_of_size(ui::testing::ViewSimulator& sim, ui::Size size,
                                    float scale = 1.0f, float tolerance = 0.5f) {
    std::vector<ui::Rect> out;
    // Each primitive is copied, since its bounds are changed before the comparison.
    for (auto p : sim.drawn()) {
        // The edge to take off scales with the drawing: a face squashed to 96 % was widened by
        // 0.96 px, so the caller must pass 0.96 as the scale.
        p.bounds = p.bounds.expanded(-scale);
        if (p.kind == ui::DrawnPrimitive::Kind::Quad &&
            std::fabs(p.bounds.width - size.width) <= tolerance &&
            std::fabs(p.bounds.height - size.height) <= tolerance) {
            out.push_back(p.bounds);
        }
    }
    return out;
}

TEST(PressSpring, ASolidButtonLiftsOnHoverAndIsPushedIntoItsShadowWhenPressed) {
    Simulator<Msg> sim(save_button(ControlKind::Solid));
    // The bounds come from layout, which the springs do not change, so b stays the reference for
    // every later position in the test.
    const ui::Rect b = sim.find(by_id("a11y:Save"))->bounds;
    sim.advance(1s);
    // At rest: the shadow at (3, 3) and the face in place.
    EXPECT_EQ(quads_of_size(sim, b.size()), (std::vector<ui::Rect>{b.translated({3, 3}), b}));

    ASSERT_TRUE(sim.hover(by_id("a11y:Save")));
    sim.advance(1s);
    EXPECT_EQ(quads_of_size(sim, b.size()),
              (std::vector<ui::Rect>{b.translated({3, 3}), b.translated({-1, -1})}))
        << "the shadow stays, the face lifts 1 px up and left";

    // The press carries no position and lands on the button because the cursor still hovers over
    // it.
    sim.send({kLeftPress});
    sim.advance(1s);
    // Searching for the smaller size leaves out quads of the resting size, so a single hit means
    // that no shadow shrinks along with the face.
    const auto squashed = quads_of_size(sim, {b.width * 0.96f, b.height * 0.96f}, 0.96f);
    ASSERT_EQ(squashed.size(), 1u) << "the face squashes by 4 % when pressed";
    // Scaled about the centre, then moved by press·(3, 3) − hover = (2, 2).
    EXPECT_NEAR(squashed[0].x, b.center().x - 0.48f * b.width + 2, 0.01);
    // Half of 96 % is 0.48, so the squashed face starts 0.48 of the height above the centre. A
    // face 50 px high would start 1 px lower through the squash and 2 px lower through the move, 3
    // px in all.
    EXPECT_NEAR(squashed[0].y, b.center().y - 0.48f * b.height + 2, 0.01);
    sim.send({kLeftRelease});
    EXPECT_EQ(sim.published(), std::vector<Msg>{"save"});
}

// With no shadow to sink into, the press moves the face by (1, 1) where a Solid button is pushed
// by (3, 3), and hovering takes nothing off that.
TEST(PressSpring, OutlineButtonsHaveNoShadowAndOnlyMoveWhenPressed) {
    Simulator<Msg> sim(save_button(ControlKind::Outline));
    const ui::Rect b = sim.find(by_id("a11y:Save"))->bounds;
    ASSERT_TRUE(sim.hover(by_id("a11y:Save")));
    sim.advance(1s);
    EXPECT_EQ(quads_of_size(sim, b.size()), std::vector<ui::Rect>{b}) << "no shadow, no lift";
    sim.send({kLeftPress});
    sim.advance(1s);
    const auto squashed = quads_of_size(sim, {b.width * 0.96f, b.height * 0.96f}, 0.96f);
    ASSERT_EQ(squashed.size(), 1u);
    EXPECT_NEAR(squashed[0].x, b.center().x - 0.48f * b.width + 1, 0.01) << "1 px right";
    EXPECT_NEAR(squashed[0].y, b.center().y - 0.48f * b.height + 1, 0.01) << "1 px down";
}

TEST(PressSpring, ADisabledButtonNeverMovesAndPublishesNothing) {
    Simulator<Msg> sim(save_button(ControlKind::Solid, std::nullopt));
    const ui::Rect b = sim.find(by_id("a11y:Save"))->bounds;
    // click returns true once it has found its target, even if the target ignores the press. It
    // also leaves the cursor over the button, so the separate press that follows is aimed at it.
    ASSERT_TRUE(sim.click(by_id("a11y:Save")));
    sim.send({kLeftPress});
    sim.advance(1s);
    // The single quad is the face: a disabled Solid button has no shadow either, and the held
    // press neither moves nor squashes it.
    EXPECT_EQ(quads_of_size(sim, b.size()), std::vector<ui::Rect>{b});
    sim.press(ui::NamedKey::Enter);
    EXPECT_TRUE(sim.published().empty());
}

TEST(PressSpring, ReducedMotionJumpsWithOneFrameAndThenRests) {
    Simulator<Msg> sim(save_button(ControlKind::Solid));
    sim.set_theme(ui::Theme::of(false, /*reduce_motion=*/true));
    // Uses up the frames that the start and the theme change ask for, so that the count below
    // belongs to the hover alone.
    sim.advance(1s);
    ASSERT_TRUE(sim.hover(by_id("a11y:Save")));
    EXPECT_EQ(sim.advance(1s), 1) << "one frame shows the final look";
    const ui::Rect b = sim.find(by_id("a11y:Save"))->bounds;
    // The shadow is drawn first, so index 1 is the face. It has its full lift of 1 px although no
    // spring ran.
    EXPECT_EQ(quads_of_size(sim, b.size())[1], b.translated({-1, -1}));
}

TEST(Pressable, PressInsideReleaseOutsidePublishesNothingAndTheSquashSpringsBack) {
    Simulator<Msg> sim(save_button(ControlKind::Solid));
    const ui::Rect b = sim.find(by_id("a11y:Save"))->bounds;
    sim.send({mouse(ui::mouse::CursorMoved{b.center()}), kLeftPress});
    // This point is 30 px beyond the button but still within the 40 px of padding.
    sim.send({mouse(ui::mouse::CursorMoved{{b.right() + 30, b.center().y}})});
    sim.advance(1s);
    EXPECT_EQ(quads_of_size(sim, b.size()), (std::vector<ui::Rect>{b.translated({3, 3}), b}))
        << "dragged out: back at rest while still held";
    sim.send({kLeftRelease});
    EXPECT_TRUE(sim.published().empty());
}

TEST(FocusRing, SpaceAndEnterActivateTheFocusedControlOnly) {
    Simulator<Msg> sim(save_button(ControlKind::Solid));
    sim.press(ui::NamedKey::Enter);
    EXPECT_TRUE(sim.published().empty()) << "not focused";
    ASSERT_TRUE(sim.focus("a11y:Save"));
    sim.press(ui::NamedKey::Enter);
    sim.press(ui::NamedKey::Space);
    sim.press(std::string("a"));
    // Enter and Space give one message each, and the letter key gives none.
    EXPECT_EQ(sim.published(), (std::vector<Msg>{"save", "save"}));
    // A press elsewhere takes the focus away.
    sim.click_at({1, 1});
    sim.press(ui::NamedKey::Enter);
    EXPECT_TRUE(sim.published().empty());
}

TEST(FocusRing, TabDrawsATwoPixelRingFourPixelsOutsideTheOneFocusStop) {
    Simulator<Msg> sim(ui::Column<Msg>{}
                           .padding(ui::Padding::all(20))
                           .spacing(20)
                           .push(save_button(ControlKind::Solid))
                           .push(save_button(ControlKind::Outline)));
    // The callback runs each focus operation over the simulated view, which has the same effect as
    // pressing Tab.
    ui::focus_next([&](ui::Operation& op) { sim.run(op); });
    EXPECT_EQ(sim.focused(), "a11y:Save");
    // Both buttons share the id "a11y:Save", so the position in the list tells them apart; the
    // first is the Solid one.
    const ui::Rect b = sim.find_all(by_id("a11y:Save"))[0].bounds;
    std::vector<ui::DrawnPrimitive> rings;
    for (const auto& p : sim.drawn()) {
        // The ring is recognised by its border width and colour together, since other quads may
        // share one of the two.
        if (p.kind == ui::DrawnPrimitive::Kind::Quad && p.border.width == 2.0f &&
            p.border.color == ui::Color::rgb(0x2D5BFF)) {
            rings.push_back(p);
        }
    }
    ASSERT_EQ(rings.size(), 1u);
    EXPECT_EQ(rings[0].bounds, b.expanded(4 + 1)) << "(1 px of antialiased edge)";
    // The ring has a border and no fill, so it does not cover the button it surrounds.
    EXPECT_EQ(rings[0].color, ui::Color::transparent());
    // The toolkit button inside is not a second stop: Tab goes on to the next control.
    ui::focus_next([&](ui::Operation& op) { sim.run(op); });
    sim.press(ui::NamedKey::Enter);
    EXPECT_EQ(sim.published(), std::vector<Msg>{"save"});
    ui::focus_next([&](ui::Operation& op) { sim.run(op); });
    EXPECT_EQ(sim.find_all(by_id("a11y:Save"))[0].bounds, b) << "wrapped around";
}

// The shortcut needs no focus: Escape works at once. The passive base is tested with the pointer,
// with a focus request and with Enter, and one last look at the messages covers all three.
TEST(KeyShortcut, EscapePublishesOnceAndAPassiveBaseTakesNoInput) {
    Simulator<Msg> sim(with_key_shortcut<Msg>(
        save_button(ControlKind::Solid), ui::Space(ui::Length::fixed(10), ui::Length::fixed(10)),
        Msg{"close"}, /*base_interactive=*/false));
    sim.press(ui::NamedKey::Escape);
    EXPECT_EQ(sim.published(), std::vector<Msg>{"close"});
    EXPECT_TRUE(sim.click(by_id("a11y:Save")));
    EXPECT_FALSE(sim.focus("a11y:Save")) << "focus never lands in a passive base";
    sim.press(ui::NamedKey::Enter);
    EXPECT_TRUE(sim.published().empty());
}

TEST(ClickBlocker, CapturesThePressSoTheButtonBeneathNeverSeesIt) {
    // The same view is built with and without the blocker. The open one proves that the click
    // would publish, so the silence of the blocked one is due to the blocker.
    const auto view = [](bool blocked) {
        ui::Stack<Msg> stack;
        stack.push(save_button(ControlKind::Solid));
        if (blocked) {
            // Pushed last, the blocker lies on top, and its filling content makes it cover the
            // whole button.
            stack.push(ClickBlocker<Msg>(
                ui::Container<Msg>(ui::Space(ui::Length::fill(), ui::Length::fill()))));
        }
        return ui::ElementOf<Msg>(std::move(stack));
    };
    Simulator<Msg> open(view(false));
    EXPECT_TRUE(open.click(by_id("a11y:Save")));
    EXPECT_EQ(open.published(), std::vector<Msg>{"save"});
    Simulator<Msg> blocked(view(true));
    EXPECT_TRUE(blocked.click(by_id("a11y:Save")));
    EXPECT_TRUE(blocked.published().empty());
}

TEST(EventFilter, APassiveElementLosesFocusAtTheNextEventButKeepsAnimating) {
    const auto view = [](bool passive) {
        return transformed_element<Msg>({.scale = 1.0f}, save_button(ControlKind::Solid), passive);
    };
    Simulator<Msg> sim(view(false));
    ASSERT_TRUE(sim.focus("a11y:Save"));
    ASSERT_TRUE(sim.hover(by_id("a11y:Save")));
    // Showing the new view keeps the focus and hover state of the old one. The focus is dropped
    // only when the next event arrives, which is why a cursor move follows.
    sim.show(view(true));
    sim.send({mouse(ui::mouse::CursorMoved{{0, 0}})});
    EXPECT_EQ(sim.focused(), std::nullopt);
    sim.press(ui::NamedKey::Enter);
    EXPECT_TRUE(sim.click(by_id("a11y:Save")));
    EXPECT_TRUE(sim.published().empty());
    // The hover spring still settles: redraw requests reach it.
    EXPECT_GT(sim.advance(1s), 1);
    // A count of 0 means that no more frames are asked for, so the spring has come to rest.
    EXPECT_EQ(sim.advance(1s), 0);
}

TEST(MotionWrap, ScaleZeroDrawsNothingAndCollapseHalvesTheSlot) {
    // The card has a fixed size of 100 x 40 and a visible background, so an empty drawing must
    // come from the scale and not from the card itself.
    const auto card = [] {
        return ui::Container<Msg>(ui::Space(ui::Length::fixed(100), ui::Length::fixed(40)))
            .id("card")
            .style([](const ui::Style&) {
                return ui::ContainerStyle{.background = ui::Color::rgb(0xFF4FA0)};
            });
    };
    Simulator<Msg> hidden(
        ui::Column<Msg>{}.push(transformed_element<Msg>({.scale = 0.0f}, card(), false)));
    EXPECT_TRUE(hidden.drawn().empty());

    Simulator<Msg> collapsed(
        ui::Column<Msg>{}
            .push(transformed_element<Msg>({.mode = MotionMode::Collapse, .fraction = 0.5f}, card(),
                                           false))
            .push(ui::Container<Msg>(ui::Space(ui::Length::fixed(10), ui::Length::fixed(10)))
                      .id("below")));
    // Half of the card's height of 40 is 20, so the next element in the column starts at 20.
    EXPECT_EQ(collapsed.find(by_id("below"))->bounds.y, 20.0f) << "the slot is half as tall";
    // The card keeps its full size and is centred in the slot: (20 - 40) / 2 = -10.
    EXPECT_EQ(collapsed.find(by_id("card"))->bounds, (ui::Rect{0, -10, 100, 40}))
        << "centred, overflowing a quarter above and below";
}

TEST(IconButton, ARoundButtonAlsoTakesClicksInTheMarginAroundIt) {
    IconButtonSpec<Msg> spec{.a11y_label = "Play", .message = Msg{"play"}, .diameter = 28.0f};
    Simulator<Msg> sim(
        ui::Container<Msg>(icon_button(std::move(spec))).padding(ui::Padding::all(20)));
    // The id belongs to the visible 28 px circle and not to the larger click area. The padding of
    // 20 plus a margin of (40 - 28) / 2 = 6 puts it at 26.
    const ui::Rect ring = sim.find(by_id("a11y:Play"))->bounds;
    EXPECT_EQ(ring.size(), (ui::Size{28, 28}));
    EXPECT_EQ(ring.position(), (ui::Point{26, 26})) << "centred in a 40 x 40 area";
    // One pixel inside the corner of the 40 x 40 area, and well outside the circle.
    sim.click_at({21, 21});
    EXPECT_EQ(sim.published(), std::vector<Msg>{"play"});
    sim.click_at(ring.center());
    EXPECT_EQ(sim.published(), std::vector<Msg>{"play"});
}

}  // namespace
}  // namespace qm::ds

namespace qm::ds {
namespace {

// Takes the Escape key itself, like an open menu.
class EscapeTaker final : public ui::Wrapper {
  public:
    using message_type = ui::NoMessage;
    using ui::Wrapper::Wrapper;
    // Capturing the event marks it as handled for the widgets around this one. Other events are
    // ignored, and none are passed on to the wrapped element, which is just an empty Space here.
    void on_event(ui::Tree&, const ui::Event& event, ui::Layout, ui::Cursor, ui::Renderer&,
                  ui::Shell& shell, const ui::Rect&) const override {
        if (const auto* key = ui::keyboard_event<ui::keyboard::KeyPressed>(event);
            key != nullptr && ui::is_named(key->key, ui::NamedKey::Escape)) {
            shell.capture_event();
        }
    }
};

// This works only if KeyShortcut lets its content see the key first and then stays silent when the
// event was captured.
TEST(KeyShortcut, EscapeTakenInsideDoesNotTriggerIt) {
    ui::Element inner = ui::Space(ui::Length::fixed(10), ui::Length::fixed(10));
    Simulator<Msg> sim(KeyShortcut<Msg>(Msg{"close"}, EscapeTaker(std::move(inner))));
    sim.press(ui::NamedKey::Escape);
    EXPECT_TRUE(sim.published().empty());
}

TEST(PressArea, PublishesOnlyForALeftPressAndReleaseBothInside) {
    Simulator<Msg> sim(
        ui::Container<Msg>(
            PressArea<Msg>(Msg{"pressed"}, ui::Container<Msg>(ui::Space(ui::Length::fixed(40),
                                                                        ui::Length::fixed(40)))
                                               .id("area")))
            .padding(ui::Padding::all(20)));
    const ui::Rect area = sim.find(by_id("area"))->bounds;
    const ui::Point inside = area.center();
    const ui::Point outside{area.right() + 10, area.center().y};
    // Moves the cursor to the start, presses there, moves to the end and releases there, so the
    // two ends can be inside or outside independently.
    const auto gesture = [&](ui::Point from, ui::Point to, ui::mouse::Button button) {
        sim.send({mouse(ui::mouse::CursorMoved{from}), mouse(ui::mouse::ButtonPressed{button})});
        sim.send({mouse(ui::mouse::CursorMoved{to}), mouse(ui::mouse::ButtonReleased{button})});
    };
    gesture(inside, outside, ui::mouse::Button::Left);
    gesture(outside, inside, ui::mouse::Button::Left);
    gesture(inside, inside, ui::mouse::Button::Right);
    gesture(inside, inside, ui::mouse::Button::Middle);
    // One check covers all four gestures before it: dragged out, dragged in, right button and
    // middle button.
    EXPECT_TRUE(sim.published().empty());
    gesture(inside, inside, ui::mouse::Button::Left);
    EXPECT_EQ(sim.published(), std::vector<Msg>{"pressed"});
}

}  // namespace
}  // namespace qm::ds
