/*
 * Builds one form of buttons, sliders and text fields, then drives it through
 * perform_accessible_action as an assistive client would, naming nodes by key. The first test
 * turns the messages in each outcome into strings and compares them with a table, building the
 * form anew for each case. The second keeps a single simulator, because each focus request is
 * judged against the focus the previous one left. Nothing here applies a message to a model; the
 * tests look only at what the action hands back and where the focus ends up.
 */
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <quillmarsh/ui-testing/simulator.hpp>
#include <quillmarsh/ui/core/accessible_tree.hpp>
#include <quillmarsh/ui/widgets/button.hpp>
#include <quillmarsh/ui/widgets/container.hpp>
#include <quillmarsh/ui/widgets/flex.hpp>
#include <quillmarsh/ui/widgets/slider.hpp>
#include <quillmarsh/ui/widgets/text.hpp>
#include <quillmarsh/ui/widgets/text_input.hpp>

namespace qm::ui {
namespace {

using testing::ViewSimulator;
using Kind = AccessibleAction::Kind;

// The pointer form of any_cast gives null on a type mismatch, so the types are simply tried in
// turn. A message that holds neither a string nor a float becomes "?", which matches no expected
// entry and so fails the case.
std::string text_of(const Message& message) {
    if (const auto* text = std::any_cast<std::string>(&message)) {
        return *text;
    }
    if (const auto* value = std::any_cast<float>(&message)) {
        char buffer[32];
        // Two decimals hide float rounding: a step from 0.5 to about 0.6 reads "value 0.60"
        // whatever its last bits are.
        std::snprintf(buffer, sizeof buffer, "value %.2f", static_cast<double>(*value));
        return buffer;
    }
    return "?";
}

// The id goes on the container and not on the control inside, so an action has to find its way
// from the label to the control. Actions name the node without the prefix: "a11y:Play" is reached
// as "Play".
Element labelled(std::string label, Element content) {
    return Container(std::move(content)).id("a11y:" + label);
}

// A form with one control of each operable kind, the slider at `volume` in [0, 1] by 0.1.
Element form(float volume) {
    // Save carries its label itself, while Play gets it from a container. Stop has no on_press and
    // Locked has no change callback; those omissions are what make them the controls that must
    // publish nothing.
    return Column{}
        .push(Button(Text("Save")).id("a11y:Save").on_press(Message(std::string("save"))))
        .push(labelled("Play", Button(Text("Play")).on_press(Message(std::string("play")))))
        .push(labelled("Stop", Button(Text("Stop"))))
        .push(labelled("Volume",
                       Slider<Message>(0.0f, 1.0f, volume, [](float v) { return Message(v); })
                           .step(0.1f)
                           .on_release(Message(std::string("released")))
                           .width(Length::fixed(100))))
        .push(labelled("Locked", Slider<Message>(0.0f, 1.0f, volume).width(Length::fixed(100))))
        .push(TextInput<Message>("", "Robot").id("a11y:Name").on_input([](std::string text) {
            // The prefix shows which of the two fields published the text.
            return Message("name " + text);
        }))
        .push(TextInput<Message>("", "hunter2")
                  .id("a11y:Password")
                  .secure(true)
                  .on_input([](std::string text) { return Message("password " + text); }))
        .push(labelled("Heading", Text("Effects")));
}

TEST(AccessibleActions, ControlsPublishTheirOwnMessages) {
    // NaN compares unequal to everything, so a plain "is this a new value" test would let it
    // through; the case below expects no message for it.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // `key` is the label without its prefix, and `volume` is the slider position before the
    // action. An empty `expected` means the action must publish nothing at all.
    struct Case {
        const char* name;
        float volume;
        const char* key;
        AccessibleAction action;
        std::vector<std::string> expected;
    };
    // The slider cases follow from the range 0 to 1 and the step 0.1: 0.73 lands on 0.70, and 5.0
    // is cut to 1.00. An accepted change counts as a whole gesture, so "released" follows the
    // value. When the value would stay the same, as with Increase at 1.0 or SetValue 0.5 at 0.5,
    // neither message is sent.
    const Case cases[] = {
        {"a labelled button", 0.5f, "Save", {.kind = Kind::Press}, {"save"}},
        {"the plain button inside a label", 0.5f, "Play", {.kind = Kind::Press}, {"play"}},
        {"a disabled button", 0.5f, "Stop", {.kind = Kind::Press}, {}},
        {"a button does not toggle", 0.5f, "Save", {.kind = Kind::Toggle}, {}},
        {"a slider one step up, then released",
         0.5f,
         "Volume",
         {.kind = Kind::Increase},
         {"value 0.60", "released"}},
        {"a slider one step down",
         0.5f,
         "Volume",
         {.kind = Kind::Decrease},
         {"value 0.40", "released"}},
        {"no step past the maximum", 1.0f, "Volume", {.kind = Kind::Increase}, {}},
        {"a value is put on the grid",
         0.5f,
         "Volume",
         {.kind = Kind::SetValue, .value = 0.73f},
         {"value 0.70", "released"}},
        {"a value past the range is clamped",
         0.5f,
         "Volume",
         {.kind = Kind::SetValue, .value = 5.0f},
         {"value 1.00", "released"}},
        {"the value it has", 0.5f, "Volume", {.kind = Kind::SetValue, .value = 0.5f}, {}},
        {"not a number", 0.5f, "Volume", {.kind = Kind::SetValue, .value = nan}, {}},
        {"a slider without a change message", 0.5f, "Locked", {.kind = Kind::Increase}, {}},
        {"a slider is not pressed", 0.5f, "Volume", {.kind = Kind::Press}, {}},
        {"a field's new text",
         0.5f,
         "Name",
         {.kind = Kind::SetText, .text = "Giant"},
         {"name Giant"}},
        {"the text it has", 0.5f, "Name", {.kind = Kind::SetText, .text = "Robot"}, {}},
        {"a secure field takes a text, though it shows none",
         0.5f,
         "Password",
         {.kind = Kind::SetText, .text = "swordfish"},
         {"password swordfish"}},
        {"a text is only read", 0.5f, "Heading", {.kind = Kind::Press}, {}},
        {"an unknown key", 0.5f, "Nothing", {.kind = Kind::Press}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ViewSimulator sim(form(c.volume));
        const AccessibleActionOutcome outcome =
            perform_accessible_action(sim.interface(), sim.renderer(), c.key, c.action);
        // The whole list is compared, so an extra message, a missing one or a wrong order fails
        // the case.
        std::vector<std::string> published;
        for (const Message& m : outcome.messages) {
            published.push_back(text_of(m));
        }
        EXPECT_EQ(published, c.expected);
        // This holds for accepted actions too: pressing a button or setting a field's text must
        // leave the focus alone.
        EXPECT_FALSE(outcome.focus_changed);
    }
}

// The steps build on each other: the focus goes from Name to Save to Play and must then stay there
// through three requests that are refused.
TEST(AccessibleActions, FocusMovesToTheNodeAlone) {
    ViewSimulator sim(form(0.5f));
    // Starting with the focus on another control makes the move to Save a real change.
    ASSERT_TRUE(sim.focus("a11y:Name"));
    const auto focus = [&](const char* key) {
        return perform_accessible_action(sim.interface(), sim.renderer(), key,
                                         {.kind = Kind::Focus})
            .focus_changed;
    };
    EXPECT_TRUE(focus("Save"));
    EXPECT_EQ(sim.focused(), "a11y:Save");
    // The plain button inside the label takes it for its label.
    EXPECT_TRUE(focus("Play"));
    // The button inside Play has no id of its own to compare with, so the check goes through the
    // tree, where the label's node stands for it.
    const AccessibleTree tree = collect_accessible_tree(sim.interface(), sim.renderer());
    EXPECT_EQ(tree.focused(), tree.find("Play"));
    // Already there, disabled, or nothing to focus: the focus stays.
    EXPECT_FALSE(focus("Play"));
    EXPECT_FALSE(focus("Stop"));
    EXPECT_FALSE(focus("Heading"));
    // The index found in the earlier tree still fits this new one, since the view has not been
    // rebuilt in between.
    EXPECT_EQ(collect_accessible_tree(sim.interface(), sim.renderer()).focused(),
              tree.find("Play"));
}

}  // namespace
}  // namespace qm::ui
