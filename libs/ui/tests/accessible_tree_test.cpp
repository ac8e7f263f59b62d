/*
 * Builds views from small helpers, collects their accessible trees and compares them, mostly as
 * printed lines with one line per node. The tests cover which widgets become nodes and under what
 * role and key, whether a tree built in another tree's storage equals a fresh one, and whether
 * bounds and focus follow the running interface. Trees are snapshots, so a test collects again
 * after each scroll or focus change.
 */
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <quillmarsh/ui-testing/accessible_lines.hpp>
#include <quillmarsh/ui-testing/simulator.hpp>
#include <quillmarsh/ui/core/accessible_tree.hpp>
#include <quillmarsh/ui/widgets/accessible.hpp>
#include <quillmarsh/ui/widgets/button.hpp>
#include <quillmarsh/ui/widgets/container.hpp>
#include <quillmarsh/ui/widgets/flex.hpp>
#include <quillmarsh/ui/widgets/scrollable.hpp>
#include <quillmarsh/ui/widgets/slider.hpp>
#include <quillmarsh/ui/widgets/space.hpp>
#include <quillmarsh/ui/widgets/text.hpp>
#include <quillmarsh/ui/widgets/text_input.hpp>

namespace qm::ui {
namespace {

using testing::accessible_lines;
using testing::ViewSimulator;

// Messages of these views are texts ("save") and slider values.
Message says(std::string text) {
    // Taking a std::string turns a literal into a string before it is stored; the message would
    // otherwise hold a character pointer.
    return Message(std::move(text));
}

// The button gets no id, so it can appear in a tree only through a label around it. Without a
// message on_press is never called, which is what makes the button disabled.
Element button(std::string label, std::optional<std::string> message) {
    auto b = Button(Text(label));
    if (message) {
        b = std::move(b).on_press(says(*message));
    }
    return b;
}

// Only the container is labelled. What the node reads as depends on the content: around a button
// it is a button, around a bare Space it is a group.
Element labelled(std::string label, Element content) {
    return Container(std::move(content)).id("a11y:" + label);
}

Element volume_slider(float value) {
    return labelled("Volume", Slider<Message>(0.0f, 1.0f, value, [](float v) { return Message(v); })
                                  .step(0.1f)
                                  .width(Length::fixed(100)));
}

// A field is enabled by having an on_input callback, so the disabled form returns before one is
// attached.
Element field(std::string label, std::string value, bool secure, bool enabled = true) {
    auto input = TextInput<Message>("", std::move(value)).id("a11y:" + label).secure(secure);
    if (!enabled) {
        return input;
    }
    return std::move(input).on_input(
        [](std::string text) { return says("text " + std::move(text)); });
}

// A settings panel with one control of each kind the runtime has.
Element panel(float volume = 0.5f) {
    // The "box" container has an id without the "a11y:" prefix, so neither it nor its text is
    // expected in the tree. Save and Status are labelled directly, Cancel and Volume through a
    // container, and Card takes its role from the Accessible wrapper.
    return labelled(
        "Settings",
        Column{}
            .push(Container(Text("Not labelled")).id("box"))
            .push(Button(Text("Save")).id("a11y:Save").on_press(says("save")))
            .push(labelled("Cancel", button("Cancel", std::nullopt)))
            .push(Text("3 effects").id("a11y:Status"))
            .push(volume_slider(volume))
            .push(field("Name", "Robot", false))
            .push(field("Password", "hunter2", true))
            .push(labelled("Card", Accessible(Text("Robot voice"), AccessibleRole::ListItem))));
}

TEST(AccessibleTree, LabelledWidgetsBecomeNodesWithTheirRolesAndValues) {
    // The view is a function so that each case builds its element when it runs and can move it
    // into the simulator.
    struct Case {
        const char* name;
        std::function<Element()> view;
        std::vector<std::string> expected;
    };
    // Two leading spaces in a line stand for one level of nesting. The password line ends in
    // "secure" and shows no text, while the Name line shows its own.
    const Case cases[] = {
        {"one control of each kind, nested as the widgets are",
         [] { return panel(); },
         {"group Settings", "  button Save focusable", "  button Cancel disabled",
          "  text Status \"3 effects\"", "  slider Volume 0.5 in 0..1",
          "  text field Name focusable \"Robot\"", "  text field Password focusable secure",
          "  list item Card"}},
        {"a repeated label gets a key of its own, past any label already taken",
         [] {
             // The second plain "Play" would become "Play#2", but a real label already has that
             // key, so it moves on to "Play#3" and the last one to "Play#4". The printed line
             // keeps the original label in brackets.
             return Row{}
                 .push(labelled("Play", Space::with_width(Length::fixed(1))))
                 .push(labelled("Play#2", Space::with_width(Length::fixed(1))))
                 .push(labelled("Play", Space::with_width(Length::fixed(1))))
                 .push(labelled("Play", Space::with_width(Length::fixed(1))));
         },
         {"group Play", "group Play#2", "group Play#3 (Play)", "group Play#4 (Play)"}},
        {"a plain control is its label's only while the label holds nothing else",
         [] {
             // Card holds another labelled node, Title, so it stays a group, and the unlabelled
             // Play button beside it gets no line of its own.
             return Column{}
                 .push(labelled(
                     "Two buttons",
                     Row{}.push(button("First", "first")).push(button("Second", "second"))))
                 .push(labelled(
                     "Card",
                     Column{}.push(labelled("Title", Text("Robot"))).push(button("Play", "play"))));
         },
         {"button Two buttons focusable", "group Card", "  group Title"}},
        {"a disabled field is found but takes no focus, its text is read",
         [] { return field("Channel", "quillmarsh", false, false); },
         {"text field Channel disabled \"quillmarsh\""}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ViewSimulator sim(c.view());
        EXPECT_EQ(accessible_lines(collect_accessible_tree(sim.interface(), sim.renderer())),
                  c.expected);
    }
}

// Leftovers are the danger here: a node written over an old one must not keep a field that its new
// widget does not set.
TEST(AccessibleTree, ATreeBuiltInTheStorageOfAnotherIsTheSameAsOneBuiltAfresh) {
    // Each view's nodes land on the other's: texts, states, ranges and repeat keys.
    ViewSimulator rich(panel());
    // Puts a focused state into the rich tree, which must not survive on a plain node written over
    // it.
    ASSERT_TRUE(rich.focus("a11y:Name"));
    // Nine nodes against the panel's eight, so the reused storage has to grow in one direction and
    // shrink in the other. The repeats also fill in keys up to "Play#9".
    Row repeated;
    for (int i = 0; i < 9; ++i) {
        repeated.push(labelled("Play", Space::with_width(Length::fixed(1))));
    }
    ViewSimulator plain(std::move(repeated));
    for (auto [from, to] : {std::pair{&rich, &plain}, std::pair{&plain, &rich}}) {
        // `old` comes from the other view and is given up to the third call, so it must not be
        // read after that.
        AccessibleTree old = collect_accessible_tree(from->interface(), from->renderer());
        const AccessibleTree fresh = collect_accessible_tree(to->interface(), to->renderer());
        const AccessibleTree reused =
            collect_accessible_tree(to->interface(), to->renderer(), std::move(old));
        EXPECT_EQ(accessible_lines(reused), accessible_lines(fresh));
        // Stops the test on a size mismatch, since the loop below indexes both trees with the same
        // i.
        ASSERT_EQ(reused.nodes.size(), fresh.nodes.size());
        // The printed lines leave out the bounds, the slider's step and the subtree end, so these
        // are compared field by field.
        for (std::size_t i = 0; i < fresh.nodes.size(); ++i) {
            EXPECT_EQ(reused.nodes[i].bounds, fresh.nodes[i].bounds);
            EXPECT_EQ(reused.nodes[i].range, fresh.nodes[i].range);
            EXPECT_EQ(reused.nodes[i].end, fresh.nodes[i].end);
        }
    }
}

TEST(AccessibleTree, FocusAndBoundsAreAsShown) {
    // The spacer is three times as high as the list, so the button starts below the visible part
    // and there is room to scroll.
    Element list = Scrollable(Column{}
                                  .push(Space::with_height(Length::fixed(300)))
                                  .push(Button(Text("Far")).id("a11y:Far").on_press(says("far"))))
                       .id("a11y:List")
                       .height(Length::fixed(100));
    ViewSimulator sim(std::move(list));
    // Collects a new tree on each call and returns the node by value, since the tree is gone when
    // the lambda ends. It dereferences the result of find unchecked, so Far must be in the tree
    // even while it is scrolled out of view.
    const auto far = [&] {
        const AccessibleTree tree = collect_accessible_tree(sim.interface(), sim.renderer());
        return tree.nodes.at(*tree.find("Far"));
    };
    const float top = far().bounds.y;
    ASSERT_TRUE(sim.scroll(testing::by_id("a11y:List"), {0, 2}));
    const float offset = sim.scroll_offset("a11y:List").value_or(Vector{}).y;
    // Without this, a scroll that did nothing would let the next check pass with an offset of 0.
    EXPECT_GT(offset, 0.0f);
    // Scrolling down moves the content up, so y drops by the offset: at an offset of 40, a button
    // that was at 300 would read 260.
    EXPECT_FLOAT_EQ(far().bounds.y, top - offset);
    EXPECT_FALSE(far().has(AccessibleState::Focused));
    ASSERT_TRUE(sim.focus("a11y:Far"));
    EXPECT_TRUE(far().has(AccessibleState::Focused));

    // The focus of a plain button counts for the label around it.
    ViewSimulator wrapped(labelled("Go", button("Go", "go")));
    // The click finds the button by its text, and the focus it takes must show on the label's
    // node.
    ASSERT_TRUE(wrapped.click(testing::by_text("Go")));
    const AccessibleTree tree = collect_accessible_tree(wrapped.interface(), wrapped.renderer());
    EXPECT_EQ(accessible_lines(tree), std::vector<std::string>{"button Go focusable focused"});
    // The label is the only node, so the focused index is 0.
    EXPECT_EQ(tree.focused(), 0u);
}

}  // namespace
}  // namespace qm::ui
