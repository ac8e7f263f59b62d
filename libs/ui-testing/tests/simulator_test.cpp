/*
 * Exercises both simulators end to end. The view tests share one page whose messages are plain
 * strings, which makes the published lists easy to compare; the last test runs a small counter
 * application through the real loop. Frame counts are checked exactly, so a widget that asks for
 * extra frames would show up here.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <quillmarsh/ui-testing/simulator.hpp>
#include <quillmarsh/ui/widgets/button.hpp>
#include <quillmarsh/ui/widgets/container.hpp>
#include <quillmarsh/ui/widgets/flex.hpp>
#include <quillmarsh/ui/widgets/scrollable.hpp>
#include <quillmarsh/ui/widgets/text.hpp>
#include <quillmarsh/ui/widgets/text_input.hpp>

namespace qm::ui::testing {
namespace {

using Msg = std::string;

// Twenty buttons of 40 px in a list 200 px high; a field and a title above it.
ElementOf<Msg> page() {
    Column<Msg> items;
    for (int i = 0; i < 20; ++i) {
        const std::string n = std::to_string(i);
        // Each button publishes its own number, so a message tells which item was hit: "Item 2"
        // gives "2".
        items.push(Button<Msg>(Text("Item " + n)).on_press(n).height(Length::fixed(40)));
    }
    return Column<Msg>{}
        .push(Text("Effects").color(Color::rgb(0xFF4FA0)))
        .push(TextInput<Msg>("Search", "").id("a11y:Search").on_input([](std::string s) {
            return "search " + s;
        }))
        .push(Scrollable(std::move(items)).id("list").height(Length::fixed(200)));
}

TEST(Simulator, FindsWidgetsWhereTheyAreShownAndClicksThem) {
    Simulator<Msg> sim(page());
    ASSERT_TRUE(sim.exists(by_text("Item 2")));
    EXPECT_TRUE(sim.click(by_text("Item 2")));
    EXPECT_EQ(sim.published(), std::vector<Msg>{"2"});

    // Scrolled: item 10 is now where the list shows it, and a click there reaches it.
    const Rect list = sim.find(by_id("list"))->bounds;
    EXPECT_TRUE(sim.scroll(by_id("list"), {0, 5}));
    // Five lines move the list 300 px, 60 px a line. The content is 20 * 40 = 800 px in a 200 px
    // list, so the furthest offset is 600 and this one is not cut short. Item 10 starts at 400 px
    // in the content and is now shown 100 px below the list's top.
    EXPECT_EQ(sim.scroll_offset("list"), (Vector{0, 300}));
    const Rect item = sim.find(by_text("Item 10"))->bounds;
    EXPECT_GE(item.y, list.y);
    EXPECT_LE(item.bottom(), list.bottom());
    EXPECT_TRUE(sim.click(by_text("Item 10")));
    // Reading the messages also takes them, so the earlier "2" is not expected again.
    EXPECT_EQ(sim.published(), std::vector<Msg>{"10"});

    // What is not there is not clicked.
    EXPECT_FALSE(sim.click(by_text("Item 99")));
    EXPECT_FALSE(sim.click(by_id("a11y:Nothing")));
    EXPECT_TRUE(sim.published().empty());
}

TEST(Simulator, TheFrameClockDeliversTheFramesAskedFor) {
    Simulator<Msg> sim(page());
    EXPECT_TRUE(sim.frame_pending()) << "a new view is drawn at the next frame";
    EXPECT_EQ(sim.advance(std::chrono::seconds(1)), 1);
    EXPECT_EQ(sim.advance(std::chrono::seconds(1)), 0) << "idle";
    // Hovering a button changes its look: it asks for a frame.
    EXPECT_TRUE(sim.hover(by_text("Item 1")));
    // The span covers six refreshes, but the hover's single request yields a single frame.
    EXPECT_EQ(sim.advance(std::chrono::milliseconds(100)), 1);
}

TEST(Simulator, TypesIntoTheFocusedFieldAndReadsWhatIsDrawn) {
    Simulator<Msg> sim(page());
    ASSERT_TRUE(sim.click(by_id("a11y:Search")));
    EXPECT_EQ(sim.focused(), "a11y:Search");
    sim.type("a b");
    // Each character publishes the whole value so far. The page is not shown again with a new
    // value, so the field keeps the edits itself between key presses.
    EXPECT_EQ(sim.published(), (std::vector<Msg>{"search a", "search a ", "search a b"}));

    const auto title = sim.drawn_text("Effects");
    ASSERT_TRUE(title.has_value());
    EXPECT_EQ(title->color, Color::rgb(0xFF4FA0));
    const auto texts = sim.drawn_texts();
    EXPECT_NE(std::find(texts.begin(), texts.end(), "a b"), texts.end()) << "the edited value";
    EXPECT_NE(std::find(texts.begin(), texts.end(), "Item 0"), texts.end());
    // Item 19 starts at 760 px in the content, well below the 200 px on show, so its text is not
    // drawn.
    EXPECT_EQ(std::find(texts.begin(), texts.end(), "Item 19"), texts.end()) << "out of sight";
}

struct Counter {
    using Message = Msg;
    int clicks = 0;
    // Counts every message, whatever its text, and returns an empty task, so no further work
    // follows.
    Task update(Msg) {
        ++clicks;
        return {};
    }
    ElementOf<Msg> view() const {
        return Column<Msg>{}
            .push(Text("Clicked " + std::to_string(clicks)))
            .push(Button<Msg>(Text("More")).on_press("more").id("a11y:More"));
    }
    Subscription subscription() const { return {}; }
};

TEST(Simulator, DrivesAWholeApplicationThroughItsLoop) {
    Counter app;
    AppSimulator sim(app);
    EXPECT_TRUE(sim.exists(by_text("Clicked 0")));
    EXPECT_TRUE(sim.click(by_id("a11y:More")));
    // The target is looked up anew, since the first click has already changed the state and
    // rebuilt the view.
    EXPECT_TRUE(sim.click(by_id("a11y:More")));
    EXPECT_EQ(sim.received(), (std::vector<Msg>{"more", "more"}));
    EXPECT_TRUE(sim.exists(by_text("Clicked 2")));
    // Clicks do not move the clock, so the two rebuilds share one frame. The frame painted when
    // the simulator was constructed is not counted.
    EXPECT_EQ(sim.advance(std::chrono::milliseconds(100)), 1) << "the new view is painted";
    EXPECT_EQ(sim.advance(std::chrono::seconds(1)), 0);
}

}  // namespace
}  // namespace qm::ui::testing
