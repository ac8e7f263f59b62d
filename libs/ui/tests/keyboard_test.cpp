/*
 * Drives small pages through a simulator to check where key presses go: to a list under the
 * pointer or holding the focus, to a focused button, or to a text field and its input method. A
 * test builds a view, places the pointer or the focus, acts, and then reads scroll offsets,
 * published messages, drawn quads or the caret rectangle. Reading the published messages also
 * empties them, so each check sees only what came since the one before.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <quillmarsh/ui-testing/simulator.hpp>
#include <quillmarsh/ui/widgets/button.hpp>
#include <quillmarsh/ui/widgets/container.hpp>
#include <quillmarsh/ui/widgets/flex.hpp>
#include <quillmarsh/ui/widgets/scrollable.hpp>
#include <quillmarsh/ui/widgets/space.hpp>
#include <quillmarsh/ui/widgets/text.hpp>
#include <quillmarsh/ui/widgets/text_input.hpp>

namespace qm::ui {
namespace {

using testing::by_id;
using testing::by_text;
using Msg = std::string;

// Twenty rows of 30 px in a 200 px high list (600 px of content, 400 to scroll), with a
// button in the first row, and a button outside the list.
ElementOf<Msg> list_page() {
    Column<Msg> rows;
    rows.push(
        Button<Msg>(Text("First")).on_press("first").id("a11y:First").height(Length::fixed(30)));
    // Starts at 1 because the button above is row 0: 1 + 19 = 20 rows.
    for (int i = 1; i < 20; ++i) {
        rows.push(Space(Length::fill(), Length::fixed(30)));
    }
    return Column<Msg>{}
        .push(Scrollable(std::move(rows).width(Length::fill()))
                  .id("list")
                  .width(Length::fill())
                  .height(Length::fixed(200)))
        .push(Button<Msg>(Text("Outside")).on_press("outside").id("a11y:Outside"));
}

// A line is 60 px and a page is the viewport less one line, 200 - 60 = 140 px. Offsets are held
// within 0 to 400, so a page down from 350 stops at 400 instead of reaching 490.
TEST(Keyboard, KeysScrollTheHoveredList) {
    struct Case {
        const char* name;
        float from;
        Key key;
        float to;
    };
    const std::vector<Case> cases = {
        {"arrow down: a line", 0, NamedKey::ArrowDown, 60},
        {"arrow up: a line back", 100, NamedKey::ArrowUp, 40},
        {"page down: the viewport less a line", 0, NamedKey::PageDown, 140},
        {"page up", 300, NamedKey::PageUp, 160},
        {"end", 0, NamedKey::End, 400},
        {"home", 250, NamedKey::Home, 0},
        {"page down stops at the end", 350, NamedKey::PageDown, 400},
        {"other keys do nothing", 100, std::string("x"), 100},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testing::Simulator<Msg> sim(list_page(), {.window = {300, 300}});
        ScrollTo start("list", {0, c.from});
        // An operation sets the starting offset, so the case measures one key press alone; the
        // hover that follows is what makes the list take that press.
        sim.run(start);
        ASSERT_TRUE(sim.hover(by_id("list")));
        sim.press(c.key);
        EXPECT_EQ(sim.scroll_offset("list"), (Vector{0, c.to}));
    }
}

TEST(Keyboard, KeysScrollTheListHoldingTheFocusAndNoOtherOne) {
    testing::Simulator<Msg> sim(list_page(), {.window = {300, 300}});
    // Neither hovered nor holding the focus: the keys are not the list's.
    sim.move_to({150, 280});
    sim.press(NamedKey::PageDown);
    EXPECT_EQ(sim.scroll_offset("list"), (Vector{0, 0}));

    // The pointer is still at y 280, below the 200 px list, so only the focused button inside the
    // list can bring it the key: 0 + 140 = 140.
    ASSERT_TRUE(sim.focus("a11y:First"));
    sim.press(NamedKey::PageDown);
    EXPECT_EQ(sim.scroll_offset("list"), (Vector{0, 140}));

    // A modifier makes it someone else's shortcut.
    sim.press(NamedKey::End, {.control = true});
    EXPECT_EQ(sim.scroll_offset("list"), (Vector{0, 140}));
}

TEST(Keyboard, AFocusedButtonIsActivatedBySpaceAndEnter) {
    const Theme theme{.palette = {.focus = Color::rgb(0x00FF00)}};
    testing::Simulator<Msg> sim(list_page(), {.window = {300, 300}, .theme = theme});
    // If nothing were drawn at all, the check below that no ring is there would pass for the wrong
    // reason.
    EXPECT_FALSE(sim.drawn().empty());
    auto ring_drawn = [&] {
        const auto drawn = sim.drawn();
        return std::any_of(drawn.begin(), drawn.end(), [&](const DrawnPrimitive& p) {
            return p.kind == DrawnPrimitive::Kind::Quad && p.border.color == theme.palette.focus;
        });
    };
    EXPECT_FALSE(ring_drawn());

    // Focused by a click (which also presses it), by a focus operation, or by keys.
    ASSERT_TRUE(sim.click(by_id("a11y:Outside")));
    EXPECT_EQ(sim.focused(), "a11y:Outside");
    EXPECT_TRUE(ring_drawn());
    sim.press(NamedKey::Space);
    sim.press(NamedKey::Enter);
    sim.press(NamedKey::Enter, {.control = true});
    sim.press(std::string("a"));
    // One message each for the click, Space and Enter; Enter with control held and the letter
    // publish nothing.
    EXPECT_EQ(sim.published(), (std::vector<Msg>{"outside", "outside", "outside"}));

    ASSERT_TRUE(sim.focus("a11y:First"));
    sim.press(NamedKey::Enter);
    EXPECT_EQ(sim.published(), std::vector<Msg>{"first"});

    // A press elsewhere takes the focus away; keys then do nothing.
    sim.click_at({290, 290});
    EXPECT_EQ(sim.focused(), std::nullopt);
    EXPECT_FALSE(ring_drawn());
    sim.press(NamedKey::Enter);
    EXPECT_TRUE(sim.published().empty());
}

// A button without on_press is disabled. The click on it still succeeds but leaves the focus
// empty, and focus_next passes over it to the button that can take it.
TEST(Keyboard, ADisabledButtonTakesNoFocus) {
    testing::Simulator<Msg> sim(Column<Msg>{}
                                    .push(Button<Msg>(Text("Off")).id("a11y:Off"))
                                    .push(Button<Msg>(Text("On")).on_press("on").id("a11y:On")));
    EXPECT_FALSE(sim.focus("a11y:Off"));
    EXPECT_TRUE(sim.click(by_id("a11y:Off")));
    EXPECT_EQ(sim.focused(), std::nullopt);
    focus_next([&](Operation& op) { sim.run(op); });
    EXPECT_EQ(sim.focused(), "a11y:On");
}

ElementOf<Msg> field(const std::string& value) {
    return Column<Msg>{}
        .push(
            TextInput<Msg>("Name", value).id("a11y:Name").on_input([](std::string s) { return s; }))
        .push(Space(Length::fill(), Length::fixed(100)));
}

TEST(Keyboard, AFocusedFieldShowsItsFocusThroughItsStyle) {
    const Theme theme{.palette = {.border = Color::rgb(0x111111), .focus = Color::rgb(0x00FF00)}};
    testing::Simulator<Msg> sim(field("Ada"), {.theme = theme});
    const auto field_bounds = sim.find(by_id("a11y:Name"))->bounds;
    auto outline = [&] {
        for (const auto& p : sim.drawn()) {
            // The outline is the quad reaching 1 px beyond the field on each side. If none is
            // drawn the lambda returns transparent, which is neither theme colour, so the checks
            // fail.
            if (p.kind == DrawnPrimitive::Kind::Quad && p.bounds == field_bounds.expanded(1)) {
                return p.border.color;
            }
        }
        return Color::transparent();
    };
    EXPECT_EQ(outline(), theme.palette.border);
    ASSERT_TRUE(sim.click(by_id("a11y:Name")));
    EXPECT_EQ(outline(), theme.palette.focus);
    sim.click_at({400, 500});
    EXPECT_EQ(outline(), theme.palette.border);
}

TEST(Keyboard, TheInputMethodGetsTheCaretAndTheCompositionsCaret) {
    testing::Simulator<Msg> sim(field(""));
    EXPECT_EQ(sim.input_caret(), std::nullopt) << "no field has the focus";
    ASSERT_TRUE(sim.click(by_id("a11y:Name")));
    const Rect empty = *sim.input_caret();
    const Rect bounds = sim.find(by_id("a11y:Name"))->bounds;
    EXPECT_TRUE(bounds.contains(empty.position()));
    EXPECT_GT(empty.height, 0);

    sim.type("ab");
    // The view is given the text the field has just published, so the composition below starts
    // from "ab" in both.
    sim.show(field("ab"));
    const Rect after_ab = *sim.input_caret();
    EXPECT_GT(after_ab.x, empty.x);
    EXPECT_EQ(after_ab.y, empty.y);

    // Composing "xyz" with the input method's caret after "x": the caret sits inside the
    // composition, not after it.
    sim.compose("xyz");
    const Rect at_end = *sim.input_caret();
    sim.compose("xyz", 1);
    const Rect inside = *sim.input_caret();
    EXPECT_GT(at_end.x, inside.x);
    EXPECT_GT(inside.x, after_ab.x);
    sim.commit("xyz");
    // Typing publishes the whole text after each character, composing publishes nothing, and the
    // commit adds its text once.
    EXPECT_EQ(sim.published(), (std::vector<Msg>{"a", "ab", "abxyz"}));
}

// The loop tells the window where the caret is, and that no field takes text once none is
// focused.
struct CaretForm {
    using Message = Msg;
    // The text goes round through here: typing publishes a message, update stores it, and the next
    // view hands it back to the field.
    std::string value;
    Task update(Msg m) {
        value = std::move(m);
        return {};
    }
    ElementOf<Msg> view() const { return field(value); }
    Subscription subscription() const { return {}; }
};

TEST(Keyboard, TheLoopHandsTheCaretToTheWindow) {
    CaretForm app;
    testing::AppSimulator sim(app);
    EXPECT_EQ(sim.window().input_caret(), std::nullopt);
    ASSERT_TRUE(sim.click(by_id("a11y:Name")));
    sim.type("hi");
    EXPECT_EQ(app.value, "hi");
    ASSERT_TRUE(sim.window().input_caret().has_value());
    // The window must hold the same rectangle the field reports, not merely some caret.
    EXPECT_EQ(sim.window().input_caret(), sim.input_caret());
    sim.click_at({400, 500});
    EXPECT_EQ(sim.window().input_caret(), std::nullopt);
}

}  // namespace
}  // namespace qm::ui
