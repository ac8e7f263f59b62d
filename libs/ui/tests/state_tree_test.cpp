/*
 * Checks when a widget's state outlives the element that created it. Each test builds an
 * interface, changes state through input, hands the interface back to the harness with keep, and
 * builds again from new elements. That order matters, because the next build takes its state from
 * what was last kept. The probe counts presses, so a count that carries on means the state was
 * matched to the new element, and zero means it was started afresh.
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

using testing::Harness;
using testing::probe;
using testing::probe_state;

// Presses the probe at the top-left of the window once.
void press_first(Harness& h, UserInterface& ui) {
    h.click(ui, {5, 5});
}

TEST(StateTree, StateSurvivesRebuildsWhileTheElementKeepsItsPlace) {
    Harness h;
    {
        auto ui = h.build(Column{}.push(probe("a")).push(Text("x")));
        press_first(h, ui);
        h.keep(std::move(ui));
    }
    for (int rebuild = 0; rebuild < 3; ++rebuild) {
        // A new element tree every time, and a changed sibling after the probe.
        auto ui =
            h.build(Column{}.push(probe("a")).push(Text("changed " + std::to_string(rebuild))));
        // The column is the root, so its first child is the probe. The count stays at the single
        // press made before the rebuilds.
        EXPECT_EQ(probe_state(ui.tree().children[0]).presses, 1) << rebuild;
        h.keep(std::move(ui));
    }
}

TEST(StateTree, StateIsLostWhenTheElementMovesOrItsPlaceChangesType) {
    struct Case {
        const char* name;
        std::function<Element()> rebuilt;
        // Where the probe sits among the root's children after the rebuild. SIZE_MAX means it is
        // not a direct child, because it is nested in a row or absent, and the check on the
        // rebuilt tree is skipped.
        std::size_t probe_index;
    };
    const std::vector<Case> cases = {
        {"moved behind a text", [] { return Element(Column{}.push(Text("x")).push(probe("a"))); },
         1},
        {"moved into a row", [] { return Element(Column{}.push(Row{}.push(probe("a")))); },
         SIZE_MAX},
        {"removed and put back", [] { return Element(Column{}.push(Text("gone"))); }, SIZE_MAX},
    };
    for (const auto& c : cases) {
        // A harness per case, so no state carries over from the case before.
        Harness h;
        auto ui = h.build(Column{}.push(probe("a")).push(Text("x")));
        press_first(h, ui);
        ASSERT_EQ(probe_state(ui.tree().children[0]).presses, 1);
        h.keep(std::move(ui));

        auto moved = h.build(c.rebuilt());
        if (c.probe_index != SIZE_MAX) {
            EXPECT_EQ(probe_state(moved.tree().children[c.probe_index]).presses, 0) << c.name;
        }
        // Keeping this tree replaces the state kept from the first one, which is why going back to
        // the original layout cannot recover the press.
        h.keep(std::move(moved));
        // Back in the first place: a fresh state, the old one is gone for good.
        auto back = h.build(Column{}.push(probe("a")).push(Text("x")));
        EXPECT_EQ(probe_state(back.tree().children[0]).presses, 0) << c.name;
        h.keep(std::move(back));
    }
}

// These wrappers add no tree node of their own, so the content keeps its place in the tree when
// one is put around it or taken away.
TEST(StateTree, TransparentWrappersShareTheirContentsNode) {
    const std::vector<std::pair<const char*, std::function<Element(Element)>>> wrappers = {
        {"container",
         [](Element e) { return Element(Container(std::move(e)).padding(Padding::all(0))); }},
        {"transformed", [](Element e) { return Element(Transformed(std::move(e)).scale(1.0f)); }},
        {"map", [](Element e) { return Element(Map(std::move(e), [](Message m) { return m; })); }},
        {"two wrappers",
         [](Element e) { return Element(Container(Element(Transformed(std::move(e))))); }},
    };
    for (const auto& [name, wrap] : wrappers) {
        Harness h;
        auto ui = h.build(Column{}.push(probe("a")));
        press_first(h, ui);
        h.keep(std::move(ui));
        // Wrapping keeps the state...
        auto wrapped = h.build(Column{}.push(wrap(probe("a"))));
        // The wrapped probe is still found directly at children[0], with its earlier press.
        EXPECT_EQ(probe_state(wrapped.tree().children[0]).presses, 1) << name;
        press_first(h, wrapped);
        h.keep(std::move(wrapped));
        // ...and so does unwrapping.
        auto unwrapped = h.build(Column{}.push(probe("a")));
        // One press from before wrapping and one made while wrapped: both went to the same state.
        EXPECT_EQ(probe_state(unwrapped.tree().children[0]).presses, 2) << name;
        h.keep(std::move(unwrapped));
    }

    // A button has a state of its own, so wrapping in one starts the content afresh.
    Harness h;
    auto ui = h.build(Column{}.push(probe("a")));
    press_first(h, ui);
    h.keep(std::move(ui));
    auto in_button = h.build(Column{}.push(Button(probe("a"))));
    // The button takes the node at children[0] and its content moves one level down, where no
    // earlier state exists to be matched.
    EXPECT_EQ(probe_state(in_button.tree().children[0].children[0]).presses, 0);
}

TEST(StateTree, ScrollOffsetIsKeptAcrossRebuilds) {
    Harness h;
    // Ten rows of 50 px make 500 px of content in a 100 px window, which leaves 400 px to scroll.
    h.window = {100, 100};
    auto view = [] {
        Column content;
        for (int i = 0; i < 10; ++i) {
            content.push(Space(Length::fill(), Length::fixed(50)));
        }
        return Element(Scrollable(std::move(content)).height(Length::fill()).width(Length::fill()));
    };
    auto ui = h.build(view());
    // A negative wheel step moves towards the end of the content, so -2 becomes a positive offset
    // of two lines.
    h.send(ui, {Event{mouse::Event{mouse::WheelScrolled{{0, -2}, false}}}}, Cursor::at({50, 50}));
    h.keep(std::move(ui));
    auto rebuilt = h.build(view());
    // The offset is read from the rebuilt tree and layout; a state started afresh would give zero
    // here.
    EXPECT_EQ(ScrollableBase::clamped_offset(rebuilt.tree(), Layout(rebuilt.layout())),
              (Vector{0, 2 * ScrollableBase::kLinePx}));
}

}  // namespace
}  // namespace qm::ui
