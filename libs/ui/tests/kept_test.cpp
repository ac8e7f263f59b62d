#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <quillmarsh/ui-testing/simulator.hpp>
#include <quillmarsh/ui/widgets/button.hpp>
#include <quillmarsh/ui/widgets/flex.hpp>
#include <quillmarsh/ui/widgets/kept.hpp>
#include <quillmarsh/ui/widgets/layer.hpp>
#include <quillmarsh/ui/widgets/text.hpp>
#include <quillmarsh/ui/widgets/text_input.hpp>

namespace qm::ui {
namespace {

using namespace std::chrono_literals;
using testing::by_id;
using Msg = std::string;

// What one list item shows: its name, and how many frames its ticker asks for.
struct Item {
    std::string name;
    int frames = 0;
    friend bool operator==(const Item&, const Item&) = default;
};

// The builders are plain functions: what they build and the frames handed to the tickers are
// counted here.
int builds = 0;
std::map<std::string, int> frames_seen;

struct TickerState {
    int seen = 0;
};

// A small animated widget: counts the frames it is handed and asks for more until it has
// had `wanted`.
class Ticker final : public Widget {
  public:
    using message_type = NoMessage;
    Ticker(std::string name, int wanted) : name_(std::move(name)), wanted_(wanted) {}

    Lengths size() const override { return {Length::fixed(10), Length::fixed(10)}; }
    Node layout(Tree&, Renderer&, const Limits& limits) const override {
        return Node::leaf(limits.resolve(size().width, size().height, {10, 10}));
    }
    void draw(const Tree&, Renderer&, const Style&, Layout, Cursor, const Rect&) const override {}
    StateTag state_tag() const override { return state_tag_of<TickerState>(); }
    std::any new_state() const override { return TickerState{}; }
    void on_event(Tree& tree, const Event& event, Layout, Cursor, Renderer&, Shell& shell,
                  const Rect&) const override {
        if (window_event<window::RedrawRequested>(event) == nullptr) {
            return;
        }
        ++frames_seen[name_];
        if (++tree.state_as<TickerState>().seen < wanted_) {
            shell.request_redraw();
        }
    }

  private:
    std::string name_;
    int wanted_;
};

struct BarState {
    bool tall = false;
};

// A bar 10 px high that grows to 40 when pressed, telling its parents to lay out again.
class GrowingBar final : public Widget {
  public:
    using message_type = NoMessage;

    Lengths size() const override { return {Length::fill(), Length::shrink()}; }
    Node layout(Tree& tree, Renderer&, const Limits& limits) const override {
        const float height = tree.state_as<BarState>().tall ? 40.0f : 10.0f;
        return Node::leaf(limits.resolve(Length::fill(), Length::shrink(), {0, height}));
    }
    void draw(const Tree&, Renderer&, const Style&, Layout, Cursor, const Rect&) const override {}
    StateTag state_tag() const override { return state_tag_of<BarState>(); }
    std::any new_state() const override { return BarState{}; }
    void on_event(Tree& tree, const Event& event, Layout layout, Cursor cursor, Renderer&,
                  Shell& shell, const Rect&) const override {
        if (is_left_press(event) && cursor.is_over(layout.bounds())) {
            tree.state_as<BarState>().tall = true;
            shell.invalidate_layout();
            shell.capture_event();
        }
    }
};

// The ticker lies under the controls: a stack hands every frame to all its layers.
ElementOf<Msg> item_view(const Item& item) {
    ++builds;
    return Stack<Msg>{}
        .push(Ticker(item.name, item.frames))
        .push(Column<Msg>{}
                  .width(Length::fill())
                  .push(Button<Msg>(Text(item.name))
                            .on_press(item.name)
                            .width(Length::fill())
                            .id("a11y:" + item.name))
                  .push(TextInput<Msg>("Note", "")
                            .id("a11y:Note " + item.name)
                            .on_input([](std::string typed) { return typed; }))
                  .push(GrowingBar()));
}

// The same inputs shown another way.
ElementOf<Msg> item_label(const Item& item) {
    ++builds;
    return Text(item.name + "!");
}

ElementOf<Msg> list(const std::vector<Item>& items,
                    ElementOf<Msg> (*view)(const Item&) = &item_view) {
    Column<Msg> column;
    for (const Item& item : items) {
        column.push(Kept(item, view).hint({.width = Length::fill()}));
    }
    return column;
}

const std::vector<Item> kItems = {{"a"}, {"b"}, {"c"}};

class KeptTest : public ::testing::Test {
  protected:
    void SetUp() override {
        builds = 0;
        frames_seen.clear();
    }
};

TEST_F(KeptTest, BuildsOnlyForNewInputsAndLaysOutAgainForNewLimits) {
    testing::Simulator<Msg> sim(list(kItems), {.window = {300, 400}});
    EXPECT_EQ(builds, 3);
    sim.show(list(kItems));
    EXPECT_EQ(builds, 3) << "equal inputs keep every item";
    sim.show(list({{"a"}, {"B"}, {"c"}}));
    EXPECT_EQ(builds, 4) << "only the changed item is built";
    EXPECT_TRUE(sim.exists(by_id("a11y:B")));
    EXPECT_FALSE(sim.exists(by_id("a11y:b")));
    sim.show(list({{"a"}, {"B"}, {"c"}}, &item_label));
    EXPECT_EQ(builds, 7) << "another builder of equal inputs builds anew";
    EXPECT_FALSE(sim.exists(by_id("a11y:a")));

    // A kept item follows a narrower window without being built.
    sim.show(list(kItems));
    const int built = builds;
    ASSERT_EQ(sim.find(by_id("a11y:c"))->bounds.width, 300.0f);
    sim.resize({200, 400});
    EXPECT_EQ(sim.find(by_id("a11y:c"))->bounds.width, 200.0f);
    sim.show(list(kItems));
    EXPECT_EQ(sim.find(by_id("a11y:c"))->bounds.width, 200.0f);

    // A widget inside that grows without a new view moves the items below it.
    const float c_top = sim.find(by_id("a11y:c"))->bounds.y;
    sim.click_at({100, sim.find(by_id("a11y:Note b"))->bounds.bottom() + 5});
    EXPECT_EQ(sim.find(by_id("a11y:c"))->bounds.y, c_top + 30);
    EXPECT_EQ(builds, built);
}

TEST_F(KeptTest, WidgetStateStaysWhetherTheItemIsKeptOrBuiltAgain) {
    testing::Simulator<Msg> sim(list(kItems));
    // A press on a kept button, a new view, then the release: the press was kept.
    ASSERT_TRUE(sim.hover(by_id("a11y:a")));
    sim.send({Event{mouse::Event{mouse::ButtonPressed{mouse::Button::Left}}}});
    sim.show(list(kItems));
    sim.send({Event{mouse::Event{mouse::ButtonReleased{mouse::Button::Left}}}});
    EXPECT_EQ(sim.published(), std::vector<Msg>{"a"});

    // A field being edited keeps its focus while its item is kept, and while it is built
    // again from other inputs (its state is reconciled by position, as for any new view).
    ASSERT_TRUE(sim.click(by_id("a11y:Note b")));
    sim.type("x");
    EXPECT_EQ(sim.published(), std::vector<Msg>{"x"});
    sim.show(list(kItems));
    EXPECT_EQ(sim.focused(), "a11y:Note b");
    sim.show(list({{"a"}, {"b", 2}, {"c"}}));
    EXPECT_EQ(sim.focused(), "a11y:Note b");
}

TEST_F(KeptTest, FramesReachOnlyTheItemsThatAskForThemWhileTheViewIsBuiltEveryFrame) {
    const std::vector<Item> items = {{"a"}, {"moving", 5}, {"c"}};
    testing::Simulator<Msg> sim(list(items));
    // As the application does while something moves: a new view for every frame.
    for (int frame = 0; frame < 10; ++frame) {
        sim.advance(16'666'667ns);
        sim.show(list(items));
    }
    EXPECT_EQ(builds, 3);
    EXPECT_EQ(frames_seen["moving"], 5) << "every frame it asked for";
    EXPECT_EQ(frames_seen["a"], 1) << "only the first, when it was new";
    EXPECT_EQ(frames_seen["c"], 1);

    // Built again, an item takes the next frame.
    sim.show(list({{"a", 1}, {"moving", 5}, {"c"}}));
    sim.advance(16'666'667ns);
    EXPECT_EQ(frames_seen["a"], 2);
    EXPECT_EQ(frames_seen["c"], 1);
}

// The application's messages, holding the list's.
struct AppMsg {
    Msg inner;
    friend bool operator==(const AppMsg&, const AppMsg&) = default;
};

static_assert(std::convertible_to<Kept<Msg, Item>, ElementOf<Msg>>);
static_assert(!std::convertible_to<Kept<Msg, Item>, ElementOf<AppMsg>>,
              "a kept part of one message type needs a map to land in another");

TEST_F(KeptTest, KeptItemsPublishTheirTypedMessagesThroughAMap) {
    const auto view = [] { return map(list(kItems), [](Msg m) { return AppMsg{std::move(m)}; }); };
    testing::Simulator<AppMsg> sim(view());
    sim.show(view());
    ASSERT_TRUE(sim.click(by_id("a11y:c")));
    EXPECT_EQ(sim.published(), std::vector<AppMsg>{{"c"}});
    EXPECT_EQ(builds, 3);
}

}  // namespace
}  // namespace qm::ui
