/*
 * Checks the plain functions behind some interactive views: whether an edit fits a length limit,
 * which value a slider key leads to, how a value is written, and where an option of a scrolled
 * menu lies. No view is drawn; each test passes values or a small hand-built layout in and
 * compares what comes back.
 */
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <quillmarsh/design-system/child_bounds.hpp>
#include <quillmarsh/design-system/view_closures.hpp>

namespace qm::ds {
namespace {

TEST(EditorAccepts, KeepsTheChatMessageWithinItsLimit) {
    const std::string text295(295, 'x');
    const std::string text300(300, 'x');
    struct Case {
        const std::string* content;
        std::size_t selected;
        EditorEdit edit;
        bool accepted;
    };
    // An edit fits when length - selected + added is at most 300. Five "é" make 295 + 5 = 300
    // characters, though they would be 305 as UTF-8 bytes. An insert or a new line adds one, so a
    // full text takes an insert only over a selection: 300 - 1 + 1 = 300.
    const Case cases[] = {
        {&text295, 0, {EditorEdit::Paste, "0123456789"}, false},
        {&text295, 6, {EditorEdit::Paste, "0123456789"}, true},  // 295 − 6 + 10 = 299
        {&text295, 0, {EditorEdit::Paste, "ééééé"}, true},       // characters, not bytes
        {&text300, 0, {EditorEdit::Insert}, false},
        {&text300, 0, {EditorEdit::NewLine}, false},
        {&text300, 1, {EditorEdit::Insert}, true},
        {&text300, 0, {EditorEdit::Other}, true},  // deleting, moving
    };
    for (const Case& c : cases) {
        EXPECT_EQ(editor_accepts(*c.content, c.selected, c.edit, 300), c.accepted)
            << c.content->size() << " " << c.selected << " " << c.edit.kind;
    }
    const std::string over(310, 'x');
    EXPECT_TRUE(editor_accepts(over, 0, {EditorEdit::Other}, 300)) << "deleting above the limit";
    // Refused even in an empty text, so the limit is not the reason.
    EXPECT_FALSE(editor_accepts("", 0, {EditorEdit::Indent}, 300));
}

TEST(SliderKeys, MoveByStepJumpToTheEndsAndStayInRange) {
    using ui::NamedKey;
    struct Case {
        ui::Key key;
        float value;
        // Empty when the key changes nothing.
        std::optional<float> next;
    };
    // With step 1 and range 0 to 10, 9.5 goes up to 10 and not 10.5. At an end the value would
    // stay the same, so the result is empty, as it is for keys the slider does not use.
    const Case cases[] = {
        {NamedKey::ArrowRight, 5, 6}, {NamedKey::ArrowUp, 5, 6}, {NamedKey::ArrowLeft, 5, 4},
        {NamedKey::ArrowDown, 5, 4},  {NamedKey::End, 5, 10},    {NamedKey::Home, 5, 0},
        {NamedKey::ArrowUp, 10, {}},  {NamedKey::Home, 0, {}},   {NamedKey::ArrowUp, 9.5f, 10},
        {NamedKey::Enter, 5, {}},     {std::string("a"), 5, {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(slider_key_value(c.key, c.value, 1, 0, 10), c.next) << c.value;
    }
    auto on_change = std::make_shared<const std::function<std::string(float)>>(
        [](float v) { return default_value_text(v); });
    const KeyHandler keys =
        slider_key_handler<std::string>(0.5f, 0.25f, 0, 1, on_change, std::string("released"));
    // One key press gives both messages, the change (0.5 + 0.25 = 0.75) before the release, as if
    // the slider had been dragged and let go.
    const auto published = keys(ui::Key{NamedKey::ArrowRight});
    ASSERT_EQ(published.size(), 2u);
    EXPECT_EQ(std::any_cast<std::string>(published[0]), "0.75");
    EXPECT_EQ(std::any_cast<std::string>(published[1]), "released");
    EXPECT_TRUE(keys(ui::Key{NamedKey::Tab}).empty());
}

TEST(ValueTexts, TheShortestTextThatReadsBack) {
    EXPECT_EQ(default_value_text(0.5f), "0.5");
    EXPECT_EQ(default_value_text(3.0f), "3");
    // Shortest for a float: the same value written with a double's digits would start
    // 0.10000000149.
    EXPECT_EQ(default_value_text(0.1f), "0.1");
}

TEST(ChildBounds, FindsTheAreaAndTheOptionInAbsoluteCoordinates) {
    // menu → scrolling area at (2, 3) → options column at (0, −40) → three 30-px options.
    ui::Node column = ui::Node::with_children(
        {100, 90}, {ui::Node::leaf({100, 30}), ui::Node::leaf({100, 30}).move_to({0, 30}),
                    ui::Node::leaf({100, 30}).move_to({0, 60})});
    column.move_to({0, -40});
    ui::Node area = ui::Node::with_children({100, 60}, {column});
    area.move_to({2, 3});
    const ui::Node menu = ui::Node::with_children({104, 66}, {area});

    // The menu's origin (10, 20) plus the area's (2, 3) gives (12, 23). Option 2 lies at 60 in the
    // column, which is scrolled by -40, so its y is 23 - 40 + 60 = 43.
    const auto found = child_bounds(menu, {10, 20}, 2);
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(found->area, (ui::Rect{12, 23, 100, 60}));
    EXPECT_EQ(found->option, (ui::Rect{12, 43, 100, 30}));
    EXPECT_FALSE(child_bounds(menu, {}, 3).has_value()) << "index equal to the count";
    EXPECT_FALSE(child_bounds(ui::Node::leaf({10, 10}), {}, 0).has_value());
    // The menu has a child, but that child holds no options column.
    EXPECT_FALSE(child_bounds(ui::Node::with_children({1, 1}, {ui::Node::leaf({1, 1})}), {}, 0));
}

}  // namespace
}  // namespace qm::ds
