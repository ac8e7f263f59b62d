/*
 * Checks how a theme reaches drawing and event handling, and how text in a font registered from
 * memory is measured and broken into lines. The theme tests run a small application in a simulator
 * and compare the card's drawn fill with a palette; what the reporter publishes on a click goes
 * back through the application's update, where the test can read it. The font tests share one
 * fixture font and each registers it before measuring, so expected widths are simply glyph count
 * times pixel size.
 */
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <quillmarsh/ui-testing/simulator.hpp>
#include <quillmarsh/ui/qt/fonts.hpp>
#include <quillmarsh/ui/qt/painter.hpp>
#include <quillmarsh/ui/widgets/container.hpp>
#include <quillmarsh/ui/widgets/flex.hpp>
#include <quillmarsh/ui/widgets/space.hpp>
#include <quillmarsh/ui/widgets/text.hpp>

namespace qm::ui {
namespace {

using testing::by_id;

// A card drawn in the theme's surface colour, and a widget that reports the theme it sees
// while handling a press.
ElementOf<std::string> card() {
    return Container(Space(Length::fixed(50), Length::fixed(50)))
        .id("card")
        .style(
            [](const Style& s) { return ContainerStyle{.background = s.theme.palette.surface}; });
}

class ThemeReporter final : public Widget {
  public:
    using message_type = std::string;
    Lengths size() const override { return {Length::fixed(20), Length::fixed(20)}; }
    Node layout(Tree&, Renderer&, const Limits&) const override { return Node::leaf({20, 20}); }
    void draw(const Tree&, Renderer&, const Style&, Layout, Cursor, const Rect&) const override {}
    // Reports the bounds under the id that `by_id("reporter")` looks up, which is how the tests
    // click this widget. The id is static, so the pointer handed over stays valid after the call
    // returns.
    void operate(Tree&, Layout layout, Renderer&, Operation& operation) const override {
        static const WidgetId id = "reporter";
        operation.container(&id, layout.bounds());
    }
    void on_event(Tree&, const Event& event, Layout layout, Cursor cursor, Renderer&, Shell& shell,
                  const Rect&) const override {
        // The theme is read from the shell when the press arrives and not stored in the widget, so
        // the published text shows what event handling sees at that moment.
        if (is_left_press(event) && cursor.is_over(layout.bounds())) {
            shell.publish(std::string(shell.theme().dark ? "dark" : "light") +
                          (shell.theme().reduce_motion ? ", still" : ""));
        }
    }
};

// Application whose theme a message can change. While `theme_choice` is empty, `theme()` falls
// back to the light one; messages other than "go dark" are kept in arrival order.
struct Themed {
    using Message = std::string;
    std::optional<Theme> theme_choice;
    std::vector<std::string> seen;
    Task update(std::string m) {
        if (m == "go dark") {
            // Both flags are set so that the reporter's next answer, "dark, still", differs from
            // "light" in its motion part too.
            theme_choice = Theme::of(true, true);
        } else {
            seen.push_back(std::move(m));
        }
        return {};
    }
    ElementOf<std::string> view() const {
        return Column<std::string>{}.push(card()).push(ThemeReporter());
    }
    Subscription subscription() const { return {}; }
    Theme theme() const { return theme_choice.value_or(Theme::of(false)); }
};

// Returns the colour of the first drawn quad whose bounds equal the card's grown by 1, or nullopt
// when there is none, which then compares unequal to any palette colour. The card must be in the
// view, as the found element is dereferenced at once. The match is exact, so a change in how far a
// container's quad reaches past its bounds has to be made here too.
std::optional<Color> card_fill(testing::Driver& sim) {
    const Rect bounds = sim.find(by_id("card"))->bounds;
    for (const auto& p : sim.drawn()) {
        if (p.kind == DrawnPrimitive::Kind::Quad && p.bounds == bounds.expanded(1)) {
            return p.color;
        }
    }
    return std::nullopt;
}

TEST(Theme, TheApplicationsThemeReachesStylesAndWidgetsAndChangesAtRunTime) {
    Themed app;
    testing::AppSimulator sim(app);
    EXPECT_EQ(card_fill(sim), Palette::light().surface);
    ASSERT_TRUE(sim.click(by_id("reporter")));
    EXPECT_EQ(app.seen, std::vector<std::string>{"light"});

    // Read after the first click, so that paints caused by that click do not count towards the
    // theme change.
    const int paints = sim.window().paints();
    sim.loop().queue(std::string("go dark"));
    sim.settle();
    EXPECT_GT(sim.advance(std::chrono::milliseconds(50)), 0);
    EXPECT_GT(sim.window().paints(), paints);
    EXPECT_EQ(card_fill(sim), Palette::dark().surface);
    ASSERT_TRUE(sim.click(by_id("reporter")));
    // Only the last entry is compared, because "light" from the first click is still at the front.
    EXPECT_EQ(app.seen.back(), "dark, still");
}

// Has no `theme()` member, which is what leaves the choice to the system setting.
struct Plain {
    using Message = std::string;
    Task update(std::string) { return {}; }
    ElementOf<std::string> view() const { return card(); }
    Subscription subscription() const { return {}; }
};

TEST(Theme, WithoutOneTheThemeFollowsTheSystem) {
    Plain app;
    testing::AppSimulator sim(app);
    EXPECT_FALSE(sim.loop().theme().dark);
    // No message is queued and nothing settles the loop here: its theme is expected to have
    // changed by the time this call returns.
    sim.window().set_dark(true);
    EXPECT_TRUE(sim.loop().theme().dark);
    EXPECT_EQ(card_fill(sim), Palette::dark().surface);
}

// The test font: every glyph one em wide, so its text measures exactly.
std::span<const std::byte> test_font() {
    // Read once and kept for the whole process, since the returned span points into this vector. A
    // file that cannot be opened gives an empty vector, which the first font test asserts against.
    static const std::vector<char> bytes = [] {
        std::ifstream in(std::string(QM_UI_FIXTURES_DIR) + "/test_sans.ttf", std::ios::binary);
        return std::vector<char>(std::istreambuf_iterator<char>(in), {});
    }();
    return std::as_bytes(std::span(bytes));
}

TEST(Fonts, FontsRegisterFromMemoryOncePerProcess) {
    ASSERT_FALSE(test_font().empty());
    const auto families = register_font(test_font());
    ASSERT_TRUE(families.has_value()) << to_string(families.error());
    EXPECT_EQ(*families, std::vector<std::string>{"QuillMarsh Test Sans"});
    // Compares whole results: a second registration has to succeed with the same family list, not
    // fail or add a name.
    EXPECT_EQ(register_font(test_font()), families);

    static const std::vector<char> garbage(64, 'x');
    EXPECT_EQ(register_font(std::as_bytes(std::span(garbage))),
              std::unexpected(FontError::Unreadable));

    // Text set in it, or taking it as the default family, measures one em per letter.
    testing::Simulator<std::string> named(
        Container(Text("abc").font({.family = "QuillMarsh Test Sans"}).size(10)).id("text"));
    // Three letters at 10 px give 30; below, four letters at the default 12 px give 48.
    EXPECT_EQ(named.find(by_id("text"))->bounds.width, 30);
    testing::Simulator<std::string> by_default(
        Container(Text("abcd")).id("text"),
        {.text = {.font = {.family = "QuillMarsh Test Sans"}, .size_px = 12}});
    EXPECT_EQ(by_default.find(by_id("text"))->bounds.width, 48);
}

// Lines in the test font (10 px, one em per glyph, so 4 glyphs to a 40-px line) by wrapping
// mode: how many, the widest, and the line and place the glyph at `probe` lands on.
TEST(Fonts, LinesBreakBetweenWordsInsideWordsOrBoth) {
    // Registered again so that this test also passes when run alone.
    ASSERT_TRUE(register_font(test_font()).has_value());
    QtRenderer renderer;
    const auto shape = [&](std::string text, Wrapping wrapping) {
        Span span;
        span.text = std::move(text);
        return renderer.paragraph({.spans = {span},
                                   .font = {.family = "QuillMarsh Test Sans"},
                                   .size_px = 10,
                                   .line_height = LineHeight::pixels(10),
                                   .max_width = 40,
                                   .wrapping = wrapping});
    };
    struct Case {
        std::string text;
        Wrapping wrapping;
        std::size_t lines;
        float widest;
        int probe;
        // Where the probed glyph starts: x and the line's top.
        Point at;
    };
    for (const Case& c : {
             // In "abcdef gh" glyph 7 is the g. Unwrapped, nine glyphs with the space make 90 and
             // g starts at 70. Glyph mode gives "abcd", "ef g", "h", so glyph 4, the e, opens the
             // second line; WordOrGlyph gives "abcd", "ef", "gh", so g opens the third, at y 20.
             Case{"abcdef gh", Wrapping::None, 1, 90, 7, {70, 0}},
             // A word longer than the line runs past it.
             Case{"abcdef gh", Wrapping::Word, 2, 60, 7, {0, 10}},
             Case{"abcdef gh", Wrapping::Glyph, 3, 40, 4, {0, 10}},
             Case{"abcdef gh", Wrapping::WordOrGlyph, 3, 40, 7, {0, 20}},
             // Words that fit stay whole unless any glyph may start a line.
             Case{"ab cdef", Wrapping::Word, 2, 40, 3, {0, 10}},
             Case{"ab cdef", Wrapping::Glyph, 2, 40, 3, {30, 0}},
             Case{"ab cdef", Wrapping::WordOrGlyph, 2, 40, 3, {0, 10}},
         }) {
        const Paragraph paragraph = shape(c.text, c.wrapping);
        const auto mode = static_cast<int>(c.wrapping);
        EXPECT_EQ(paragraph.line_count(), c.lines) << c.text << " in mode " << mode;
        // The space at a break is not counted: the Word case expects 60 for "abcdef", not 70.
        EXPECT_EQ(paragraph.size().width, c.widest) << c.text << " in mode " << mode;
        EXPECT_EQ(paragraph.caret(c.probe), c.at) << c.text << " in mode " << mode;
    }
}

}  // namespace
}  // namespace qm::ui
