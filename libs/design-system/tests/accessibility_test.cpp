// The toolkit's controls as assistive technology sees them: each by its label, with its role,
// states and the message operating it publishes.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <quillmarsh/design-system/builders.hpp>
#include <quillmarsh/design-system/buttons.hpp>
#include <quillmarsh/design-system/toggle_switch.hpp>
#include <quillmarsh/design-system/widgets/event_filter.hpp>
#include <quillmarsh/design-system/widgets/wrappers.hpp>
#include <quillmarsh/ui-testing/accessible_lines.hpp>
#include <quillmarsh/ui-testing/simulator.hpp>
#include <quillmarsh/ui/core/accessible_tree.hpp>
#include <quillmarsh/ui/widgets/flex.hpp>
#include <quillmarsh/ui/widgets/space.hpp>

namespace qm::ds {
namespace {

using Msg = std::string;
using Kind = ui::AccessibleAction::Kind;
using ui::testing::accessible_lines;
using ui::testing::Simulator;

// Leaving the message unset is what disables the button; there is no separate flag for it.
ui::ElementOf<Msg> save_button(bool enabled) {
    auto spec = ButtonSpec<Msg>::make("Save", "Save settings");
    if (enabled) {
        spec.message = "save";
    }
    return button(std::move(spec));
}

// A null handler disables the switch, just as a missing message disables a button. The value is
// independent of that, so a switch can be disabled and still checked.
ui::ElementOf<Msg> voting(bool on, bool enabled) {
    ToggleHandler<Msg> handler;
    if (enabled) {
        handler = std::make_shared<const std::function<Msg(bool)>>(
            [](bool value) { return Msg(value ? "voting on" : "voting off"); });
    }
    return toggle_switch<Msg>({.a11y_label = "Viewer voting", .on_toggle = handler, .value = on});
}

// The shared view of both tests. The switch starts on, so operating it has to publish "voting
// off".
ui::ElementOf<Msg> controls() {
    return ui::Column<Msg>{}
        .push(save_button(true))
        .push(icon_button<Msg>({.a11y_label = "Close", .message = "close", .icon = Icon::Close}))
        .push(voting(true, true));
}

// Builds each view, collects its accessible tree and compares it as one text line per node: role,
// label, then states. The order of the lines is the order in which the controls were pushed, and
// an extra node for a focus ring or a label would show up as an extra line.
TEST(Accessibility, TheToolkitsControlsAreFoundByTheirLabels) {
    struct Case {
        const char* name;
        std::function<ui::ElementOf<Msg>()> view;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {"buttons and a switch, each one node: the focus ring with the control inside",
         [] { return controls(); },
         {"button Save settings focusable", "button Close focusable",
          "toggle Viewer voting focusable checked"}},
        {"without a message they are disabled, and take no focus action",
         [] { return ui::Column<Msg>{}.push(save_button(false)).push(voting(false, false)); },
         {"button Save settings disabled", "toggle Viewer voting disabled"}},
        {"inert content is seen but cannot be operated",
         [] { return ui::ElementOf<Msg>(Inert(controls())); },
         {"button Save settings disabled", "button Close disabled",
          "toggle Viewer voting disabled checked"}},
        {"a base under a layer that takes no input neither",
         [] {
             // The same controls as in the inert case, here as the base of a key shortcut whose
             // last argument is false. The expected lines are identical: the controls stay listed,
             // lose "focusable" and gain "disabled", and the switch keeps "checked".
             return with_key_shortcut<Msg>(controls(), ui::Space::with_width(ui::Length::fixed(1)),
                                           Msg("escape"), false);
         },
         {"button Save settings disabled", "button Close disabled",
          "toggle Viewer voting disabled checked"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Simulator<Msg> sim(c.view());
        EXPECT_EQ(accessible_lines(ui::collect_accessible_tree(sim.interface(), sim.renderer())),
                  c.expected);
    }
}

// Finds a control by its label, performs one action on it and compares the messages that come
// back. A switch answers Press as it answers Toggle, while a button has no answer to Toggle and
// publishes nothing.
TEST(Accessibility, OperatingAControlPublishesItsOwnMessage) {
    struct Case {
        const char* key;
        ui::AccessibleAction action;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {"Save settings", {.kind = Kind::Press}, {"save"}},
        {"Close", {.kind = Kind::Press}, {"close"}},
        {"Viewer voting", {.kind = Kind::Toggle}, {"voting off"}},
        {"Viewer voting", {.kind = Kind::Press}, {"voting off"}},
        {"Save settings", {.kind = Kind::Toggle}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        // A new simulator for each case, so no focus or widget state carries over from the action
        // before.
        Simulator<Msg> sim(controls());
        std::vector<std::string> published;
        for (const ui::Message& m :
             ui::perform_accessible_action(sim.interface(), sim.renderer(), c.key, c.action)
                 .messages) {
            // The messages arrive type-erased; any_cast throws if one holds something other than
            // Msg, which fails the test.
            published.push_back(std::any_cast<Msg>(m));
        }
        EXPECT_EQ(published, c.expected);
    }

    // Focus goes to the ring, the one focus stop of the control, as Tab would put it there.
    Simulator<Msg> sim(controls());
    EXPECT_TRUE(ui::perform_accessible_action(sim.interface(), sim.renderer(), "Viewer voting",
                                              {.kind = Kind::Focus})
                    .focus_changed);
    // The focus id is the accessibility label behind the prefix "a11y:", so changing a label
    // changes the id too.
    EXPECT_EQ(sim.focused(), "a11y:Viewer voting");
    // Inert, nothing is published.
    Simulator<Msg> inert{ui::ElementOf<Msg>(Inert(controls()))};
    // The label is the one that published "save" above, so the empty result comes from the Inert
    // wrapper and not from a failed lookup.
    EXPECT_TRUE(ui::perform_accessible_action(inert.interface(), inert.renderer(), "Save settings",
                                              {.kind = Kind::Press})
                    .messages.empty());
}

}  // namespace
}  // namespace qm::ds
