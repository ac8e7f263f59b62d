#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <quillmarsh/ui-testing/simulator.hpp>
#include <quillmarsh/ui/core/accessible_tree.hpp>
#include <quillmarsh/ui/widgets/button.hpp>
#include <quillmarsh/ui/widgets/flex.hpp>
#include <quillmarsh/ui/widgets/text.hpp>

namespace qm::ui {
namespace {

using testing::AppSimulator;
using testing::by_id;
using Kind = AccessibleAction::Kind;

// A counter: "Add" counts up, "Same" changes nothing.
struct Counter {
    using Message = std::string;
    int count = 0;

    Task update(Message m) {
        if (m == "add") {
            ++count;
        }
        return Task::none();
    }
    ElementOf<Message> view() const {
        return Column<Message>{}
            .push(Button<Message>(Text("Add")).id("a11y:Add").on_press("add"))
            .push(Button<Message>(Text("Same")).id("a11y:Same").on_press("same"))
            .push(Text(std::to_string(count)).id("a11y:Count"));
    }
    Subscription subscription() const { return {}; }
};

std::vector<std::string> keys(const AccessibleTree& tree, const std::vector<std::uint32_t>& at) {
    std::vector<std::string> out;
    for (const std::uint32_t i : at) {
        out.push_back(std::string(tree.nodes[i].key()));
    }
    return out;
}

TEST(AccessibilityLoop, TheTreeFollowsTheViewOnlyWhileSomeoneListens) {
    Counter app;
    AppSimulator sim(app);
    HeadlessWindow& window = sim.window();
    ASSERT_TRUE(sim.click(by_id("a11y:Add")));
    EXPECT_EQ(window.accessibility_updates(), 0) << "nothing is collected for nobody";

    window.set_accessibility_active(true);
    ASSERT_NE(window.accessible_tree(), nullptr);
    const AccessibleTree* tree = window.accessible_tree();
    EXPECT_EQ(keys(*tree, window.accessible_changes().added),
              (std::vector<std::string>{"Add", "Same", "Count"}));
    EXPECT_EQ(tree->nodes[*tree->find("Count")].text, "1");

    // A press as a screen reader makes it: the application gets the button's message, and the
    // tree says what the new view changed.
    window.act("Add", {.kind = Kind::Press});
    EXPECT_EQ(sim.received(), (std::vector<std::string>{"add", "add"}));
    tree = window.accessible_tree();
    EXPECT_EQ(tree->nodes[*tree->find("Count")].text, "2");
    const AccessibleChanges& changes = window.accessible_changes();
    EXPECT_TRUE(changes.added.empty() && changes.removed.empty());
    ASSERT_EQ(changes.changed.size(), 1u);
    EXPECT_EQ(tree->nodes[changes.changed[0].index].key(), "Count");

    // A view that reads the same hands nothing over.
    const int updates = window.accessibility_updates();
    window.act("Same", {.kind = Kind::Press});
    EXPECT_EQ(sim.received().back(), "same");
    EXPECT_EQ(window.accessibility_updates(), updates);

    // A focus move needs no new view: it is handed over at once, and drawn at the next frame.
    sim.advance(std::chrono::seconds(1));
    window.act("Same", {.kind = Kind::Focus});
    EXPECT_TRUE(window.accessible_changes().focus_moved);
    EXPECT_EQ(window.accessible_tree()->focused(), window.accessible_tree()->find("Same"));
    EXPECT_EQ(sim.focused(), "a11y:Same");
    EXPECT_TRUE(window.frame_due(sim.now()));

    // A click that moves the focus is handed over too.
    ASSERT_TRUE(sim.click(by_id("a11y:Add")));
    EXPECT_EQ(window.accessible_tree()->focused(), window.accessible_tree()->find("Add"));

    window.set_accessibility_active(false);
    const int before = window.accessibility_updates();
    ASSERT_TRUE(sim.click(by_id("a11y:Add")));
    EXPECT_EQ(window.accessibility_updates(), before);
    window.set_accessibility_active(true);
    EXPECT_EQ(window.accessible_changes().added.size(), 3u) << "a new listener gets it all";
}

}  // namespace
}  // namespace qm::ui
