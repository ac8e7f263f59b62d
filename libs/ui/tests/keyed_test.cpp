/*
 * Checks how widget state finds its widget again when a list is shown with other items, comparing
 * children matched by key with children matched by position. Each test focuses a widget with a
 * click, shows a changed list in the same simulator and reads which id holds the focus, so the
 * focus stands for the state being carried over.
 */
#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <quillmarsh/ui-testing/simulator.hpp>
#include <quillmarsh/ui/widgets/button.hpp>
#include <quillmarsh/ui/widgets/flex.hpp>
#include <quillmarsh/ui/widgets/text.hpp>
#include <quillmarsh/ui/widgets/text_input.hpp>

namespace qm::ui {
namespace {

using testing::by_id;
using Msg = std::string;

ElementOf<Msg> item(const std::string& name) {
    return Button<Msg>(Text(name)).on_press(name).id("a11y:" + name);
}

// The items in order, keyed by name or placed by position; a field leads the list (no key).
ElementOf<Msg> list(const std::vector<std::string>& names, bool keyed) {
    auto field =
        TextInput<Msg>("Filter", "").id("a11y:Filter").on_input([](std::string s) { return s; });
    if (keyed) {
        // Both kinds of child go into one column: the field is pushed without a key, each item
        // with its name as the key.
        KeyedColumn<Msg> column;
        column.push(std::move(field));
        for (const auto& name : names) {
            column.push(name, item(name));
        }
        return column;
    }
    Column<Msg> column;
    column.push(std::move(field));
    for (const auto& name : names) {
        column.push(item(name));
    }
    return column;
}

// With c focused as the third item, reversing the order to d, c, b, a leaves a keyed focus on c,
// while by position it falls on b, the new third item. When c itself is gone its key matches
// nothing and the focus is lost.
TEST(Keyed, StateFollowsItsItemWhenEarlierItemsGoAwayOrTheOrderChanges) {
    struct Case {
        const char* name;
        std::vector<std::string> next;
        std::optional<WidgetId> keyed_focus;
        std::optional<WidgetId> positional_focus;
    };
    const std::vector<Case> cases = {
        {"a filter removes earlier items", {"b", "c", "d"}, "a11y:c", "a11y:d"},
        {"an item comes in front", {"new", "a", "b", "c", "d"}, "a11y:c", "a11y:b"},
        {"the order is reversed", {"d", "c", "b", "a"}, "a11y:c", "a11y:b"},
        {"the item itself goes", {"a", "b", "d"}, std::nullopt, "a11y:d"},
    };
    for (const auto& c : cases) {
        for (const bool keyed : {true, false}) {
            SCOPED_TRACE(std::string(c.name) + (keyed ? ", keyed" : ", by position"));
            testing::Simulator<Msg> sim(list({"a", "b", "c", "d"}, keyed));
            ASSERT_TRUE(sim.click(by_id("a11y:c")));
            ASSERT_EQ(sim.focused(), "a11y:c");
            sim.show(list(c.next, keyed));
            // By position the focus stays at the third item, whichever that is now.
            EXPECT_EQ(sim.focused(), keyed ? c.keyed_focus : c.positional_focus);
        }
    }
}

TEST(Keyed, ChildrenWithoutKeysKeepTheirPlaceAndKeysMayBeTexts) {
    testing::Simulator<Msg> sim(list({"a", "b"}, true));
    ASSERT_TRUE(sim.click(by_id("a11y:Filter")));
    sim.type("x");
    EXPECT_EQ(sim.published(), std::vector<Msg>{"x"});
    // The leading field has no key: it keeps its state (focus, caret) across a filter.
    sim.show(list({"b"}, true));
    EXPECT_EQ(sim.focused(), "a11y:Filter");

    // A literal and a string of the same text must give equal keys, or an item would lose its
    // state when a caller changes which of the two it passes.
    EXPECT_EQ(key_of("robot"), key_of(std::string("robot")));
    EXPECT_NE(key_of("robot"), key_of("robots"));
}

}  // namespace
}  // namespace qm::ui
