#include <gtest/gtest.h>

#include <quillmarsh/ui-testing/simulator.hpp>
#include <quillmarsh/ui/widgets/text_input.hpp>

namespace qm::ui {
namespace {

using testing::by_id;

Event key(NamedKey k, Modifiers m = {}) {
    return Event{keyboard::Event{keyboard::KeyPressed{k, m, ""}}};
}
Event type(std::string text) {
    return Event{keyboard::Event{keyboard::KeyPressed{text, {}, text}}};
}
Event shortcut(const char* c) {
    return Event{
        keyboard::Event{keyboard::KeyPressed{std::string(c), Modifiers{.control = true}, ""}}};
}

// A form with one field whose value lives in the "application" below, as a real one would:
// each published value comes back in the next view.
struct Form {
    std::string value;
    bool secure = false;
    std::string last_message;
    testing::Simulator<std::string> sim;

    explicit Form(std::string initial, bool masked = false)
        : value(std::move(initial)), secure(masked), sim(view(), {.window = {200, 200}}) {}
    ElementOf<std::string> view() const {
        return TextInput<std::string>("Name", value)
            .id("a11y:Name")
            .secure(secure)
            .on_input([](std::string s) { return s; })
            .on_submit("submit");
    }
    // Sends one batch with the pointer at `at`, then takes the last published value and
    // builds the next view.
    void send(const std::vector<Event>& events, Point at = {100, 10}) {
        sim.move_to(at);
        sim.send(std::span(events));
        for (auto& text : sim.published()) {
            last_message = text;
            if (text != "submit") {
                value = text;
            }
        }
        sim.show(view());
    }
    void focus() { ASSERT_TRUE(sim.focus("a11y:Name")); }
    const Tree& tree() { return sim.interface().tree(); }
    std::pair<std::size_t, std::size_t> selection() { return TextInputBase::selection(tree()); }
};

TEST(TextInput, EditingKeysInOneBatchBuildOnEachOther) {
    struct Case {
        const char* name;
        std::string initial;
        std::vector<Event> events;
        std::string expected;
        std::size_t caret;
    };
    const std::vector<Case> cases = {
        {"typing appends at the end", "ab", {type("c"), type("d")}, "abcd", 4},
        {"backspace and delete",
         "abcd",
         {key(NamedKey::Home), key(NamedKey::Delete), key(NamedKey::End), key(NamedKey::Backspace)},
         "bc",
         2},
        {"arrows move the caret",
         "ad",
         {key(NamedKey::ArrowLeft), type("b"), type("c")},
         "abcd",
         3},
        {"word-wise backspace",
         "hello big world",
         {key(NamedKey::Backspace, {.control = true})},
         "hello big ",
         10},
        {"word-wise left then type",
         "one two",
         {key(NamedKey::ArrowLeft, {.control = true}), type("X")},
         "one Xtwo",
         5},
        {"a character is a whole grapheme",
         "e\xCC\x81x",
         {key(NamedKey::End), key(NamedKey::ArrowLeft), key(NamedKey::Backspace)},
         "x",
         0},
        {"line breaks are not typed", "a", {type("\n"), type("b")}, "ab", 2},
        {"backspace at the start does nothing",
         "ab",
         {key(NamedKey::Home), key(NamedKey::Backspace)},
         "ab",
         0},
    };
    for (const auto& c : cases) {
        Form form(c.initial);
        form.focus();
        form.send(c.events);
        EXPECT_EQ(form.value, c.expected) << c.name;
        EXPECT_EQ(form.selection(), (std::pair<std::size_t, std::size_t>{c.caret, c.caret}))
            << c.name;
    }
}

TEST(TextInput, TheRightArrowStopsAtTheEndOfTheText) {
    // Read straight after the key: the next event or view would hide a caret past the text
    // (each clamps it), but whatever reads the selection in between would see it.
    for (const Modifiers mods :
         {Modifiers{}, Modifiers{.shift = true}, Modifiers{.control = true}}) {
        Form form("ab");
        form.focus();
        form.sim.send({key(NamedKey::End), key(NamedKey::ArrowRight, mods)});
        EXPECT_EQ(form.selection(), (std::pair<std::size_t, std::size_t>{2, 2}))
            << "shift " << mods.shift << ", control " << mods.control;
    }
}

TEST(TextInput, KeysReachAFocusedFieldOnlyAndEnterSubmits) {
    Form form("abc");
    form.send({type("x")});
    EXPECT_EQ(form.value, "abc");
    // A click inside focuses it; a click elsewhere takes focus away again.
    form.send({Event{mouse::Event{mouse::ButtonPressed{mouse::Button::Left}}},
               Event{mouse::Event{mouse::ButtonReleased{mouse::Button::Left}}}});
    EXPECT_TRUE(TextInputBase::is_focused(form.tree()));
    form.send({key(NamedKey::End), type("d"), key(NamedKey::Enter)});
    EXPECT_EQ(form.value, "abcd");
    form.send({key(NamedKey::Enter)});
    EXPECT_EQ(form.last_message, "submit");
    form.send({Event{mouse::Event{mouse::ButtonPressed{mouse::Button::Left}}}}, {100, 150});
    EXPECT_FALSE(TextInputBase::is_focused(form.tree()));
}

TEST(TextInput, SelectionByKeysAndMouseAndReplacingIt) {
    Form form("hello world");
    form.focus();
    form.send({key(NamedKey::Home), key(NamedKey::ArrowRight, {.shift = true}),
               key(NamedKey::ArrowRight, {.shift = true})});
    EXPECT_EQ(form.selection(), (std::pair<std::size_t, std::size_t>{0, 2}));
    form.send({type("J")});
    EXPECT_EQ(form.value, "Jllo world");

    form.send({shortcut("a")});
    EXPECT_EQ(form.selection(), (std::pair<std::size_t, std::size_t>{0, 10}));
    // A left arrow collapses a selection to its start.
    form.send({key(NamedKey::ArrowLeft)});
    EXPECT_EQ(form.selection(), (std::pair<std::size_t, std::size_t>{0, 0}));

    // Dragging from the far left to the far right selects everything.
    form.send({Event{mouse::Event{mouse::CursorMoved{{1, 10}}}},
               Event{mouse::Event{mouse::ButtonPressed{mouse::Button::Left}}},
               Event{mouse::Event{mouse::CursorMoved{{199, 10}}}},
               Event{mouse::Event{mouse::ButtonReleased{mouse::Button::Left}}}});
    EXPECT_EQ(form.selection(), (std::pair<std::size_t, std::size_t>{0, 10}));
    form.send({key(NamedKey::Delete)});
    EXPECT_EQ(form.value, "");
}

TEST(TextInput, ClipboardCopyCutPasteAndMaskedFieldsKeepTheirText) {
    Form form("secret sauce");
    form.focus();
    form.send({shortcut("a"), shortcut("c")});
    EXPECT_EQ(form.sim.clipboard().read(), "secret sauce");
    form.send({key(NamedKey::End), key(NamedKey::ArrowLeft, {.shift = true, .control = true}),
               shortcut("x")});
    EXPECT_EQ(form.value, "secret ");
    EXPECT_EQ(form.sim.clipboard().read(), "sauce");
    form.sim.clipboard().write("pasted\nline");
    form.send({shortcut("v")});
    EXPECT_EQ(form.value, "secret pastedline");

    Form masked("hunter2", true);
    masked.focus();
    masked.sim.clipboard().write("before");
    masked.send({shortcut("a"), shortcut("c"), shortcut("x")});
    EXPECT_EQ(masked.sim.clipboard().read(), "before");
    EXPECT_EQ(masked.value, "hunter2");
    // Pasting into a masked field works.
    masked.send({key(NamedKey::End), shortcut("v")});
    EXPECT_EQ(masked.value, "hunter2before");
}

TEST(TextInput, InputMethodCompositionThenCommit) {
    Form form("ab");
    form.focus();
    form.send({key(NamedKey::ArrowLeft), Event{ime::Event{ime::Preedit{"ni", std::nullopt}}}});
    // Composition is shown but not yet part of the value.
    EXPECT_EQ(form.value, "ab");
    EXPECT_EQ(TextInputBase::preedit(form.tree()), "ni");
    form.send({Event{ime::Event{ime::Commit{"\xE4\xBD\xA0"}}}});
    EXPECT_EQ(form.value,
              "a\xE4\xBD\xA0"
              "b");
    EXPECT_EQ(TextInputBase::preedit(form.tree()), "");
    EXPECT_EQ(form.selection(), (std::pair<std::size_t, std::size_t>{2, 2}));
}

// The texts a field draws, unfocused.
std::vector<std::string> drawn_by_field(std::string value, bool secure, std::string placeholder) {
    testing::Simulator<std::string> sim(
        TextInput<std::string>(std::move(placeholder), std::move(value))
            .secure(secure)
            .on_input([](std::string s) { return s; }));
    return sim.drawn_texts();
}

TEST(TextInput, AMaskedFieldShowsOneDotPerCharacterAndItsPlaceholderAsText) {
    using Texts = std::vector<std::string>;
    EXPECT_EQ(drawn_by_field("pa\xC3\x9Fw", true, "Password"),
              Texts{"\xE2\x80\xA2\xE2\x80\xA2\xE2\x80\xA2\xE2\x80\xA2"});
    EXPECT_EQ(drawn_by_field("pa\xC3\x9Fw", false, "Password"), Texts{"pa\xC3\x9Fw"});
    EXPECT_EQ(drawn_by_field("", true, "Password"), Texts{"Password"});
}

TEST(TextInput, DisabledFieldTakesNoFocusAndNoKeys) {
    testing::Simulator<std::string> sim(TextInput<std::string>("Name", "fixed").id("a11y:Name"));
    EXPECT_FALSE(sim.focus("a11y:Name"));
    EXPECT_TRUE(sim.click(by_id("a11y:Name")));
    sim.type("x");
    EXPECT_TRUE(sim.published().empty());
    EXPECT_FALSE(TextInputBase::is_focused(sim.interface().tree()));
}

// A wrapping field two rows high holding more rows of text: a click on the second row puts the
// caret there, the arrows move it by rows, and the rows scroll to keep it inside the field.
TEST(TextInput, AWrappingFieldMovesItsCaretByRowsAndKeepsItInView) {
    const std::string text = "one two three four five six seven eight nine ten eleven twelve";
    std::string value = text;
    auto view = [&] {
        return TextInput<std::string>("Message", value)
            .id("a11y:Message")
            .size(14)
            .line_height(LineHeight::pixels(20))
            .padding(Padding::all(4))
            .height(48)
            .width(Length::fixed(120))
            .wrapping(true)
            .on_input([](std::string s) { return s; });
    };
    testing::Simulator<std::string> sim(view(), {.window = {200, 200}});
    const auto field = sim.find(by_id("a11y:Message"));
    ASSERT_TRUE(field);
    EXPECT_EQ(field->bounds.height, 48.0f);
    // Unfocused, the first row sits at the top of the text area.
    auto caret_row = [&] {
        const auto caret = sim.input_caret();
        return caret ? static_cast<int>((caret->y - field->bounds.y - 4) / 20) : -1;
    };

    sim.click_at({field->bounds.x + 10, field->bounds.y + 4 + 30});
    EXPECT_EQ(caret_row(), 1) << "the click landed on the second row";
    const std::size_t on_second_row = TextInputBase::selection(sim.interface().tree()).first;
    EXPECT_GT(on_second_row, 0u);
    EXPECT_LT(on_second_row, text.size());

    sim.press(NamedKey::ArrowUp);
    EXPECT_EQ(caret_row(), 0);
    EXPECT_LT(TextInputBase::selection(sim.interface().tree()).first, on_second_row);
    sim.press(NamedKey::ArrowUp);
    EXPECT_EQ(TextInputBase::selection(sim.interface().tree()).first, 0u) << "past the first row";

    // At the end of the last row the rows have scrolled up: the caret is on the field's second
    // row, not below the field.
    sim.press(NamedKey::End);
    EXPECT_EQ(TextInputBase::selection(sim.interface().tree()).first, text.size());
    EXPECT_EQ(caret_row(), 1);
    sim.press(NamedKey::ArrowDown);
    EXPECT_EQ(TextInputBase::selection(sim.interface().tree()).first, text.size());

    // Typing edits the one line; Enter adds no line break and publishes nothing.
    sim.type("!");
    sim.press(NamedKey::Enter);
    EXPECT_EQ(sim.published(), std::vector<std::string>{text + "!"});
}

}  // namespace
}  // namespace qm::ui
