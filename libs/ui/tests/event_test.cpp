/*
 * Sends batches of events through small interfaces and checks which widgets see them, in which
 * order, and what comes back as messages, capture flags, redraw requests and pointer interaction.
 * The Harness builds the interface, passes events on together with a cursor and gathers published
 * messages, which pile up over several sends until a test clears them. Probes stand in for real
 * widgets: they write to a shared log whether the cursor was over them or away and whether the
 * event was already captured, and can be set to capture, publish or ask for a redraw on a press.
 * Later tests put Button, MouseArea and Transformed through the same path.
 */
#include <gtest/gtest.h>

#include <quillmarsh/ui/widgets/button.hpp>
#include <quillmarsh/ui/widgets/container.hpp>
#include <quillmarsh/ui/widgets/flex.hpp>
#include <quillmarsh/ui/widgets/layer.hpp>
#include <quillmarsh/ui/widgets/scrollable.hpp>
#include <quillmarsh/ui/widgets/space.hpp>
#include <quillmarsh/ui/widgets/text.hpp>

#include "probe.hpp"

namespace qm::ui {
namespace {

using testing::EventLog;
using testing::Harness;
using testing::Probe;
using testing::probe;

// A press has no position of its own. Where it lands is decided by the cursor given to `send`, or
// by an earlier move in the same batch.
Event press() {
    return Event{mouse::Event{mouse::ButtonPressed{mouse::Button::Left}}};
}
Event release() {
    return Event{mouse::Event{mouse::ButtonReleased{mouse::Button::Left}}};
}
// Within a batch this also moves the cursor for the events after it, so one `send` can press in
// several places.
Event move_to(Point p) {
    return Event{mouse::Event{mouse::CursorMoved{p}}};
}

// The cast throws for a message that is not a std::string, so a wrong message type fails the test
// instead of slipping through.
std::vector<std::string> as_strings(const std::vector<Message>& messages) {
    std::vector<std::string> out;
    for (const auto& m : messages) {
        out.push_back(std::any_cast<std::string>(m));
    }
    return out;
}

TEST(Events, OverlayFirstThenTheBaseWithTheCursorHidden) {
    for (const bool overlay_captures : {false, true}) {
        Harness h;
        auto log = std::make_shared<EventLog>();
        Probe base = probe("base", log);
        base.extent = {100, 100};
        base.overlay_probe = std::make_shared<Probe>(probe("overlay", log));
        base.overlay_probe->capture_presses = overlay_captures;
        base.overlay_at = {10, 10};
        auto ui = h.build(std::move(base));
        ASSERT_EQ(ui.overlay_count(), 1u);
        // The point (15, 15) lies in the 100 by 100 base and also in the overlay placed at (10,
        // 10), so both would claim the cursor if the overlay did not hide it.
        const auto outcome = h.send(ui, {press()}, Cursor::at({15, 15}));
        if (overlay_captures) {
            EXPECT_EQ(*log, (EventLog{"overlay over"}));
        } else {
            // The base sees the event, but not the cursor the overlay covers.
            EXPECT_EQ(*log, (EventLog{"overlay over", "base away"}));
        }
        // There is one flag for each event sent. The base does not capture, so the flag depends on
        // the overlay alone.
        EXPECT_EQ(outcome.captured, std::vector<bool>{overlay_captures});
    }
}

TEST(Events, AnOverlayPlacingItselfKeepsItsOwnPositionAndAVisualOneHidesNoCursor) {
    // The press is at (5, 5). An overlay moved to (60, 60) misses it, one that stays at the origin
    // takes the cursor from the base, and a visual one sees the cursor but leaves it to the base
    // as well.
    struct Case {
        bool places_itself;
        bool visual_only;
        EventLog expected;
    };
    // The probe lays itself out at the origin; the overlay is asked for at (60, 60).
    for (const auto& c : std::vector<Case>{
             {false, false, {"overlay away", "base over"}},
             {true, false, {"overlay over", "base away"}},
             {true, true, {"overlay over", "base over"}},
         }) {
        Harness h;
        auto log = std::make_shared<EventLog>();
        Probe base = probe("base", log);
        base.extent = {100, 100};
        base.overlay_probe = std::make_shared<Probe>(probe("overlay", log));
        base.overlay_at = {60, 60};
        base.overlay_places_itself = c.places_itself;
        base.overlay_visual_only = c.visual_only;
        auto ui = h.build(std::move(base));
        h.send(ui, {press()}, Cursor::at({5, 5}));
        EXPECT_EQ(*log, c.expected) << c.places_itself << c.visual_only;
        // In each case at least one probe is under the cursor, so the interaction is the pointer
        // whether the base or the overlay supplies it.
        EXPECT_EQ(ui.interaction(Cursor::at({5, 5}), h.renderer), Interaction::Pointer);
    }
}

TEST(Events, OverlaysPublishThroughTheMappingsAroundTheirOpener) {
    Harness h;
    Probe base = probe("base");
    base.extent = {100, 100};
    base.overlay_probe = std::make_shared<Probe>(probe("overlay"));
    base.overlay_probe->publish_on_press = std::string("pick");
    base.overlay_probe->capture_presses = true;
    auto tag = [](std::string prefix) {
        // The returned function holds its own copy of the prefix, because the parameter is gone by
        // the time a message is mapped.
        return [prefix](Message m) -> Message { return prefix + std::any_cast<std::string>(m); };
    };
    auto ui = h.build(Map(Element(Map(std::move(base), tag("inner:"))), tag("outer:")));
    h.send(ui, {press()}, Cursor::at({5, 5}));
    // The mapping nearest the opener runs first: "pick" becomes "inner:pick" and then
    // "outer:inner:pick".
    EXPECT_EQ(as_strings(h.messages), (std::vector<std::string>{"outer:inner:pick"}));
}

TEST(Events, StackGivesTheTopMostLayerFirstAndCaptureStopsTheRest) {
    struct Case {
        bool top_captures;
        EventLog expected;
    };
    // The child pushed last is on top. Without a capture the bottom layer still gets the press,
    // but with the cursor away, since the top layer covers it.
    for (const auto& c : {Case{true, {"top over"}}, Case{false, {"top over", "bottom away"}}}) {
        Harness h;
        auto log = std::make_shared<EventLog>();
        Probe top = probe("top", log);
        top.capture_presses = c.top_captures;
        auto ui = h.build(Stack{}.push(probe("bottom", log)).push(std::move(top)));
        h.send(ui, {press()}, Cursor::at({5, 5}));
        EXPECT_EQ(*log, c.expected);
    }
}

TEST(Events, CaptureIsSeenByLaterWidgetsAndMessagesKeepTheirOrder) {
    Harness h;
    auto log = std::make_shared<EventLog>();
    Probe first = probe("first", log);
    first.capture_presses = true;
    first.publish_on_press = std::string("first");
    Probe second = probe("second", log);
    second.extent = {200, 20};
    second.publish_on_press = std::string("second");
    // In the column the first probe lies above the second, so y 5 is on the first and y 25 on the
    // second.
    auto ui = h.build(Stack{}.push(Column{}.push(std::move(first)).push(std::move(second))));
    // Presses follow the cursor moves of the batch: the first probe captures its presses,
    // the second publishes without capturing.
    h.send(ui, {press(), move_to({5, 25}), press(), move_to({5, 5}), press()}, Cursor::at({5, 5}));
    EXPECT_EQ(log->at(0), "first over");
    // Capture does not stop delivery between siblings of a column. The second probe still gets the
    // press, marked as captured, and has to respect that itself.
    EXPECT_EQ(log->at(1), "second away captured");
    // The three presses land at y 5, 25 and 5, which gives exactly this order.
    EXPECT_EQ(as_strings(h.messages), (std::vector<std::string>{"first", "second", "first"}));

    h.messages.clear();
    // Without moves both presses stay at y 25 on the second probe. It publishes but does not
    // capture, so there are two messages and two false flags.
    auto outcome = h.send(ui, {press(), press()}, Cursor::at({5, 25}));
    EXPECT_EQ(as_strings(h.messages), (std::vector<std::string>{"second", "second"}));
    EXPECT_EQ(outcome.captured, (std::vector<bool>{false, false}));
}

TEST(Events, RedrawRequestsMergeToTheEarliest) {
    // Fixed instants keep the expected values independent of the time of the run.
    const Instant t0 = Instant{} + std::chrono::seconds(10);
    const Instant t1 = t0 + std::chrono::milliseconds(16);
    struct Case {
        std::vector<std::optional<RedrawRequest>> requests;
        RedrawRequest expected;
    };
    // A missing request counts as waiting, the next frame comes before a set instant, and of two
    // instants the earlier wins. In the second case the later one is asked for first, so keeping
    // the first request would not do.
    const std::vector<Case> cases = {
        {{std::nullopt, std::nullopt}, RedrawRequest::wait()},
        {{RedrawRequest::at(t1), RedrawRequest::at(t0)}, RedrawRequest::at(t0)},
        {{RedrawRequest::at(t0), RedrawRequest::next_frame()}, RedrawRequest::next_frame()},
        {{std::nullopt, RedrawRequest::at(t1)}, RedrawRequest::at(t1)},
    };
    for (const auto& c : cases) {
        Harness h;
        Column column;
        for (const auto& request : c.requests) {
            Probe p = probe("p");
            p.extent = {200, 20};
            p.redraw_on_press = request;
            column.push(std::move(p));
        }
        auto ui = h.build(std::move(column));
        // The batch presses once over each probe, at y 5 and y 25, so the requests made during one
        // `send` have to be merged into one outcome.
        const auto outcome = h.send(ui, {press(), move_to({5, 25}), press()}, Cursor::at({5, 5}));
        EXPECT_EQ(outcome.redraw, c.expected);
    }
}

TEST(Events, ButtonPublishesOnAReleaseInsideAfterAPressInside) {
    struct Case {
        const char* name;
        bool enabled;
        std::vector<std::pair<Event, Point>> steps;
        std::size_t expected_messages;
    };
    const Point inside{20, 10};
    const Point outside{150, 150};
    // A message needs the press and the release inside the button. A lost finger ends the press,
    // so the lift that follows with the same id 1 must not count as a click.
    const std::vector<Case> cases = {
        {"click", true, {{press(), inside}, {release(), inside}}, 1},
        {"dragged out before release",
         true,
         {{press(), inside}, {move_to(outside), outside}, {release(), outside}},
         0},
        {"pressed outside, released inside",
         true,
         {{press(), outside}, {move_to(inside), inside}, {release(), inside}},
         0},
        {"finger",
         true,
         {{Event{touch::Event{touch::FingerPressed{1, inside}}}, inside},
          {Event{touch::Event{touch::FingerLifted{1, inside}}}, inside}},
         1},
        {"finger lost",
         true,
         {{Event{touch::Event{touch::FingerPressed{1, inside}}}, inside},
          {Event{touch::Event{touch::FingerLost{1, inside}}}, inside},
          {Event{touch::Event{touch::FingerLifted{1, inside}}}, inside}},
         0},
        {"disabled", false, {{press(), inside}, {release(), inside}}, 0},
    };
    for (const auto& c : cases) {
        Harness h;
        Button button(Text("OK"));
        // The disabled button differs just in having no `on_press`, as there is no separate switch
        // for it.
        Element e =
            c.enabled
                ? Element(std::move(button).on_press(std::string("ok")).width(Length::fixed(60)))
                : Element(std::move(button).width(Length::fixed(60)));
        auto ui = h.build(std::move(e));
        // Each step is a batch of its own, so the button has to remember the press from one `send`
        // to the next.
        for (const auto& [event, at] : c.steps) {
            h.send(ui, {event}, Cursor::at(at));
        }
        EXPECT_EQ(h.messages.size(), c.expected_messages) << c.name;
    }
}

TEST(Events, AButtonLeavesAClickItsContentCapturedAlone) {
    // A press area inside the button (a probe that captures presses), and a small button
    // inside a bigger one, as a card's own buttons sit on a clickable card.
    auto capturing = probe("inner");
    capturing.capture_presses = true;
    auto captured_inside = [&] {
        // The probe is copied here, so `capturing` stays intact however often the view is built.
        return Element(Button(Probe(capturing)).on_press(std::string("outer")));
    };
    auto nested = [] {
        // Wrapped in an element first: `Button(a_button)` would move the inner button, not
        // wrap it.
        ElementOf<std::string> inner =
            Button<std::string>(Text("x")).on_press("inner").width(Length::fixed(20));
        // The inner button takes 20 of the outer one's 80 width and there is no padding, so x 10
        // is on the inner button and x 60 beside it.
        return Element(Button(std::move(inner))
                           .on_press(std::string("outer"))
                           .width(Length::fixed(80))
                           .padding(Padding::all(0)));
    };
    struct Case {
        const char* name;
        std::function<Element()> view;
        Point at;
        std::vector<std::string> expected;
    };
    // A click on the inner button must give one message, not two: the outer button sees that the
    // press was captured and stays out of it.
    const std::vector<Case> cases = {
        {"content captured the press", captured_inside, {10, 10}, {}},
        {"inner button clicked", nested, {10, 10}, {"inner"}},
        {"outer button clicked beside the inner one", nested, {60, 10}, {"outer"}},
    };
    for (const auto& c : cases) {
        Harness h;
        auto ui = h.build(c.view());
        h.click(ui, c.at);
        EXPECT_EQ(as_strings(h.messages), c.expected) << c.name;
    }
}

TEST(Events, ButtonAsksForARedrawWhenItsLookChangesAndForTheHand) {
    Harness h;
    auto ui = h.build(Button(Text("OK")).on_press(1).width(Length::fixed(60)));
    // Entering and leaving change the hover look and need a frame. The move from x 10 to x 12
    // stays inside, so it must not cause one.
    EXPECT_TRUE(h.send(ui, {move_to({10, 10})}, Cursor::at({10, 10})).redraw.is_next_frame());
    EXPECT_TRUE(h.send(ui, {move_to({12, 10})}, Cursor::at({12, 10})).redraw.is_wait());
    EXPECT_TRUE(h.send(ui, {move_to({150, 10})}, Cursor::at({150, 10})).redraw.is_next_frame());
    // `draw` also returns the interaction for the cursor it is given, independent of the last move
    // sent above.
    EXPECT_EQ(ui.draw(h.renderer, {}, Cursor::at({10, 10})), Interaction::Pointer);
    EXPECT_EQ(ui.draw(h.renderer, {}, Cursor::at({150, 10})), Interaction::None);
}

TEST(Events, MouseAreaLeavesPressesItsContentCaptured) {
    Harness h;
    auto log = std::make_shared<EventLog>();
    Probe capturing = probe("inner", log);
    capturing.capture_presses = true;
    auto ui = h.build(Column{}
                          .push(MouseArea(std::move(capturing)).on_press(std::string("area 1")))
                          .push(MouseArea(probe("plain"))
                                    .on_press(std::string("area 2"))
                                    .on_enter(std::string("enter"))
                                    .on_exit(std::string("exit"))));
    // The messages of this mixed batch are dropped. It ends with the cursor at y 100, outside both
    // areas, so the move to y 25 below is a fresh entry and publishes "enter" again.
    h.send(ui, {move_to({5, 5}), press(), move_to({5, 25}), press(), move_to({5, 100})},
           Cursor::at({5, 5}));
    // Cursor positions follow the moves.
    h.messages.clear();
    // The inner probe captures this press, so the area around it must not publish "area 1".
    h.send(ui, {press()}, Cursor::at({5, 5}));
    EXPECT_TRUE(h.messages.empty());
    h.send(ui, {move_to({5, 25})}, Cursor::at({5, 25}));
    h.send(ui, {press()}, Cursor::at({5, 25}));
    h.send(ui, {move_to({5, 100})}, Cursor::at({5, 100}));
    EXPECT_EQ(as_strings(h.messages), (std::vector<std::string>{"enter", "area 2", "exit"}));
}

TEST(Events, TransformedLayerHitTestsThroughItsInverse) {
    // A 40 by 40 probe scaled by 2 about its centre (20, 20) covers (-20, -20) to (60, 60).
    struct Case {
        Point at;
        bool hit;
    };
    // Going back through the scale, a coordinate c becomes 20 + (c - 20) / 2 and must fall within
    // 0..40. So 55 gives 37.5, a hit outside the unscaled box, while 61 gives 40.5 and -25 gives
    // -2.5, both misses.
    for (const auto& c : {Case{{55, 55}, true}, Case{{-25, 50}, false}, Case{{30, 61}, false},
                          Case{{45, 5}, true}}) {
        Harness h;
        Probe p = probe("p");
        p.extent = {40, 40};
        p.publish_on_press = std::string("hit");
        auto ui = h.build(
            Container(Element(Transformed(std::move(p)).scale(2.0f))).padding(Padding::all(0)));
        h.send(ui, {press()}, Cursor::at(c.at));
        EXPECT_EQ(h.messages.size(), c.hit ? 1u : 0u) << c.at.x << "," << c.at.y;
    }
    // At a zero scale nothing can be hit.
    Harness h;
    Probe p = probe("p");
    p.publish_on_press = std::string("hit");
    // A scale of zero has no inverse, so there is no point inside the probe that the cursor could
    // map to.
    auto ui = h.build(Transformed(std::move(p)).scale(0.0f));
    h.send(ui, {press()}, Cursor::at({5, 5}));
    EXPECT_TRUE(h.messages.empty());
}

}  // namespace
}  // namespace qm::ui
