/*
 * Drives a dropdown through a simulator and checks its reactions to mouse and keys, the menu's
 * place and growth, the focus rings, scrolling and the published messages. A shared helper builds
 * the view: a container whose padding sets the anchor's position, with a different text on the
 * closed and the open anchor so that the drawn text tells them apart. The tests look at the
 * dropdown from outside, through messages, overlay count, elements found by id and quads
 * recognised by colour. Time passes only when a test advances it, so a menu can be examined while
 * it moves or after it has settled.
 */
#include <chrono>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <quillmarsh/components/dropdown.hpp>
#include <quillmarsh/design-system/widgets/key_shortcut.hpp>
#include <quillmarsh/ui-testing/simulator.hpp>
#include <quillmarsh/ui/widgets/button.hpp>
#include <quillmarsh/ui/widgets/container.hpp>
#include <quillmarsh/ui/widgets/flex.hpp>
#include <quillmarsh/ui/widgets/scrollable.hpp>
#include <quillmarsh/ui/widgets/text.hpp>

namespace qm::components {
namespace {

using Msg = std::string;
using ui::testing::by_id;
using ui::testing::Simulator;
using namespace std::chrono_literals;

constexpr ui::Color kFocusLight = ui::Color::rgb(0x2D5BFF);

// What a test can vary, with defaults so that a case names only what it is about. The cases use
// designated initialisers, which must follow the order of these fields, so reordering them breaks
// the build.
struct Picker {
    std::optional<std::size_t> selected{};
    std::size_t options = 3;
    bool enabled = true;
    std::optional<float> menu_min_width{};
    // Where the anchor (200 × 40 unless `anchor_width`) sits in the window.
    ui::Point at{100, 100};
    float anchor_width = 200.0f;
};

// The fixed height of 40 enters the expected menu positions: an anchor at y = 100 ends at 140 and
// the menu starts 4 px lower, at 144.
ui::ElementOf<ui::NoMessage> anchor_face(std::string text, float width) {
    return ui::Container(ui::Text(std::move(text)))
        .width(ui::Length::fixed(width))
        .height(ui::Length::fixed(40));
}

// A frame (8 px padding, a background) around a scroll area around 40-px option rows.
ui::ElementOf<Msg> menu_content(std::size_t options) {
    std::vector<ui::ElementOf<Msg>> rows;
    for (std::size_t i = 0; i < options; ++i) {
        // The ids let the tests find a single row, and the message ends in the row's index,
        // counted from 0.
        rows.emplace_back(ui::Button<Msg>(ui::Text("Option " + std::to_string(i)))
                              .on_press("pick " + std::to_string(i))
                              .id("opt:" + std::to_string(i))
                              .width(ui::Length::fill())
                              .height(ui::Length::fixed(40)));
    }
    return ui::Container<Msg>(
               ui::Scrollable<Msg>(ui::Column<Msg>(std::move(rows)).width(ui::Length::fill()))
                   .id("menu:area"))
        .id("menu:frame")
        .width(ui::Length::fill())
        .padding(ui::Padding::all(8))
        .style([](const ui::Style&) {
            // frame_quads recognises the menu's frame by this exact colour, so the two must change
            // together.
            return ui::ContainerStyle{.background = ui::Color::rgb(0xEEEEEE)};
        });
}

ui::ElementOf<Msg> view(const Picker& p) {
    // One message for each row, in the rows' order and with the text of the row's own on_press, so
    // that a pick gives the same message by key and by click.
    std::vector<Msg> messages;
    for (std::size_t i = 0; i < p.options; ++i) {
        messages.push_back("pick " + std::to_string(i));
    }
    return ui::Container<Msg>(Dropdown<Msg>({.selected = p.selected,
                                             .option_messages = std::move(messages),
                                             .id = "a11y:Pick",
                                             .menu_min_width = p.menu_min_width,
                                             .closed_anchor = anchor_face("closed", p.anchor_width),
                                             .open_anchor = anchor_face("open", p.anchor_width),
                                             .menu_content = menu_content(p.options),
                                             .enabled = p.enabled}))
        .padding({.top = p.at.y, .right = 0, .bottom = 0, .left = p.at.x});
}

const ui::Event kRightPress{ui::mouse::Event{ui::mouse::ButtonPressed{ui::mouse::Button::Right}}};
const ui::Event kRightRelease{
    ui::mouse::Event{ui::mouse::ButtonReleased{ui::mouse::Button::Right}}};

bool menu_open(ui::testing::ViewSimulator& sim) {
    // A closing menu stays on screen until its spring settles, but shows no rows to
    // operations.
    return sim.exists(by_id("menu:frame"));
}

// One user action each, so that a test case can list its input as plain data.
enum class Step {
    ClickAnchor,
    Focus,
    ClickOutside,
    RightClickOutside,
    ClickMenuPadding,
    ClickLastRow,
    Enter,
    Space,
    Down,
    Up,
    Home,
    End,
    Escape,
    Tab,
};

// Must return void, because ASSERT_TRUE leaves a function with a bare return. A failed assertion
// therefore ends only this step, and the calling test goes on with the next one.
void perform(Simulator<Msg>& sim, Step step) {
    switch (step) {
        case Step::ClickAnchor:
            ASSERT_TRUE(sim.click(by_id("a11y:Pick")));
            break;
        case Step::Focus:
            ASSERT_TRUE(sim.focus("a11y:Pick"));
            break;
        case Step::ClickOutside:
            // Well clear of the default anchor and its menu, which together cover x from 100 to
            // 300 and y from 100 to 280.
            sim.click_at({700, 550});
            break;
        case Step::RightClickOutside:
            // The press and release carry a button but no position, so the cursor has to be moved
            // first.
            sim.move_to({700, 550});
            sim.send({kRightPress, kRightRelease});
            break;
        case Step::ClickMenuPadding: {
            const auto frame = sim.find(by_id("menu:frame"));
            ASSERT_TRUE(frame);
            // Three px in from the corner is within the frame's 8-px padding, so the click hits
            // the menu but no row.
            sim.click_at({frame->bounds.x + 3, frame->bounds.y + 3});
            break;
        }
        case Step::ClickLastRow:
            // Row 2 is the last one only with the default of three options.
            ASSERT_TRUE(sim.click(by_id("opt:2")));
            break;
        case Step::Enter:
            sim.press(ui::NamedKey::Enter);
            break;
        case Step::Space:
            sim.press(ui::NamedKey::Space);
            break;
        case Step::Down:
            sim.press(ui::NamedKey::ArrowDown);
            break;
        case Step::Up:
            sim.press(ui::NamedKey::ArrowUp);
            break;
        case Step::Home:
            sim.press(ui::NamedKey::Home);
            break;
        case Step::End:
            sim.press(ui::NamedKey::End);
            break;
        case Step::Escape:
            sim.press(ui::NamedKey::Escape);
            break;
        case Step::Tab:
            sim.press(ui::NamedKey::Tab);
            break;
    }
}

TEST(Dropdown, OpensClosesHighlightsAndPicksAsTheStateMachineSays) {
    using enum Step;
    struct Case {
        const char* name;
        Picker picker;
        std::vector<Step> steps;
        std::vector<Msg> published;
        // Whether the menu is still there a second after the last step.
        bool open_after;
    };
    // The first highlight depends on how the menu was opened. Without a current choice, a click
    // highlights nothing, so Enter publishes nothing and the menu stays open, while opening by key
    // highlights row 0. The key that opens the menu does not also move the highlight: with row 1
    // selected, Focus, Up, Enter still publishes "pick 1".
    const std::vector<Case> cases{
        {"a click highlights the current choice",
         {.selected = 1},
         {ClickAnchor, Enter},
         {"pick 1"},
         false},
        {"Space picks like Enter", {.selected = 2}, {ClickAnchor, Space}, {"pick 2"}, false},
        {"a click with no choice highlights nothing", {}, {ClickAnchor, Enter}, {}, true},
        {"the keyboard with no choice highlights the first",
         {},
         {Focus, Down, Enter},
         {"pick 0"},
         false},
        {"Enter opens, Arrow Up moves up",
         {.selected = 2},
         {Focus, Enter, Up, Enter},
         {"pick 1"},
         false},
        {"Arrow Up opens too", {.selected = 1}, {Focus, Up, Enter}, {"pick 1"}, false},
        {"Arrow Up stops at the first",
         {.selected = 1},
         {ClickAnchor, Up, Up, Up, Enter},
         {"pick 0"},
         false},
        {"Arrow Down stops at the last",
         {.selected = 1},
         {ClickAnchor, Down, Down, Down, Down, Enter},
         {"pick 2"},
         false},
        {"Arrow Up from nothing goes to the last", {}, {ClickAnchor, Up, Enter}, {"pick 2"}, false},
        {"End and Home", {.selected = 1}, {ClickAnchor, End, Home, Enter}, {"pick 0"}, false},
        {"Escape closes and keeps focus", {.selected = 1}, {ClickAnchor, Escape}, {}, false},
        {"reopened from the keyboard after Escape",
         {.selected = 1},
         {ClickAnchor, Escape, Space, Down, Enter},
         {"pick 2"},
         false},
        {"a second click closes", {.selected = 1}, {ClickAnchor, ClickAnchor}, {}, false},
        {"a press outside closes and unfocuses",
         {.selected = 1},
         {ClickAnchor, ClickOutside, Enter},
         {},
         false},
        {"a right click outside closes",
         {.selected = 1},
         {ClickAnchor, RightClickOutside},
         {},
         false},
        {"a click on the menu's padding keeps it open",
         {.selected = 1},
         {ClickAnchor, ClickMenuPadding},
         {},
         true},
        {"a click on a row picks it",
         {.selected = 0},
         {ClickAnchor, ClickLastRow},
         {"pick 2"},
         false},
        {"other keys do nothing", {.selected = 1}, {ClickAnchor, Tab}, {}, true},
        {"keys do nothing while closed and unfocused", {.selected = 1}, {Enter, Down}, {}, false},
        {"with no options the keyboard opens without a highlight",
         {.options = 0},
         {Focus, Enter, Down, Enter},
         {},
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets its own simulator, so no focus, highlight or message is carried over from
        // the case before.
        Simulator<Msg> sim(view(c.picker));
        for (const Step step : c.steps) {
            perform(sim, step);
            // The growth test below still finds the spring moving at 40 ms, so after 20 ms a step
            // can meet a menu that has not settled yet.
            sim.advance(20ms);
        }
        EXPECT_EQ(sim.published(), c.published);
        // A closing menu counts as an overlay until its spring settles, so the count is read only
        // after a full second.
        sim.advance(1s);
        EXPECT_EQ(sim.interface().overlay_count(), c.open_after ? 1u : 0u);
        if (c.picker.options > 0) {
            EXPECT_EQ(menu_open(sim), c.open_after);
        }
    }
}

// The room on either side starts 4 px off the anchor. For an anchor at y = 500 there are 600 - 544
// = 56 px below, too few for 136, so the menu goes above. At y = 280 both sides have 276 px; the
// tie goes to below, and ten rows are held to those 276 px instead of 300.
TEST(Dropdown, TheMenuIsPlacedByTheRoomAroundTheAnchorAndKeptInTheWindow) {
    struct Case {
        const char* name;
        Picker picker;
        // Horizontally, an anchor at x = 600 ends at 800, so a menu 300 wide that is aligned to
        // its right edge starts at 500. A width of 1000 is held to the window's 800; aligned to an
        // anchor that ends at 90 it would start at -710, so it is put at 0.
        ui::Rect menu;
    };
    // The window is 800 × 600; three rows make a menu 136 high (120 + the frame's padding),
    // ten rows would make 416 and are held to 300.
    const std::vector<Case> cases{
        {"below, 4 px under the anchor", {.at = {100, 100}}, {100, 144, 200, 136}},
        {"above when the room below is smaller than the menu and than the room above",
         {.at = {100, 500}},
         {100, 500 - 4 - 136, 200, 136}},
        {"below with equal room, held to the room",
         {.options = 10, .at = {100, 280}},
         {100, 324, 200, 276}},
        {"as wide as the minimum width",
         {.menu_min_width = 300.0f, .at = {100, 100}},
         {100, 144, 300, 136}},
        {"right-aligned with the anchor when it would leave the window",
         {.menu_min_width = 300.0f, .at = {600, 100}},
         {500, 144, 300, 136}},
        {"never left of the window",
         {.menu_min_width = 1000.0f, .at = {10, 100}, .anchor_width = 80},
         {0, 144, 800, 136}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Simulator<Msg> sim(view(c.picker));
        ASSERT_TRUE(sim.click(by_id("a11y:Pick")));
        // No time has to pass first: the bounds found are those of the full menu, even though the
        // spring has not yet begun to scale its drawing.
        const auto frame = sim.find(by_id("menu:frame"));
        ASSERT_TRUE(frame);
        EXPECT_EQ(frame->bounds, c.menu);
    }
}

// The drawn quads of the menu's frame (its background colour), widened by the recording's
// 1-px antialiased edge.
std::vector<ui::Rect> frame_quads(ui::testing::ViewSimulator& sim) {
    std::vector<ui::Rect> out;
    for (const auto& p : sim.drawn()) {
        if (p.kind == ui::DrawnPrimitive::Kind::Quad && p.color == ui::Color::rgb(0xEEEEEE)) {
            out.push_back(p.bounds);
        }
    }
    return out;
}

TEST(Dropdown, TheMenuGrowsOutOfTheEdgeTouchingTheAnchor) {
    // An anchor at 100 opens its menu below and one at 500 opens it above, so both directions of
    // growth are covered.
    for (const float anchor_y : {100.0f, 500.0f}) {
        Simulator<Msg> sim(view({.at = {100, anchor_y}}));
        ASSERT_TRUE(sim.click(by_id("a11y:Pick")));
        const ui::Rect full = sim.find(by_id("menu:frame"))->bounds;
        EXPECT_TRUE(frame_quads(sim).empty()) << "nothing is drawn before the spring moves";
        sim.advance(40ms);
        const auto growing = frame_quads(sim);
        ASSERT_EQ(growing.size(), 1u);
        const float scale = (growing[0].width - 2) / full.width;
        EXPECT_GT(scale, 0.0f);
        EXPECT_LT(scale, 1.0f);
        // The menu also grows in width, but evenly to both sides, so its horizontal centre stays
        // put.
        EXPECT_NEAR(growing[0].center().x, full.center().x, 0.01);
        if (anchor_y < 300) {
            // The recorded 1-px edge shrinks along with the menu, so at half scale the quad begins
            // 0.5 px above the menu's top; adding the scale undoes that.
            EXPECT_NEAR(growing[0].y + scale, full.y, 0.01) << "below: from its top edge";
        } else {
            EXPECT_NEAR(growing[0].bottom() - scale, full.bottom(), 0.01)
                << "above: from its bottom edge";
        }
        sim.advance(1s);
        // The comparison is exact, so the settled menu must be drawn at its full size and not
        // merely close to it.
        EXPECT_EQ(frame_quads(sim), std::vector<ui::Rect>{full.expanded(1)});
        EXPECT_FALSE(sim.frame_pending()) << "a settled menu asks for no frames";
    }
}

TEST(Dropdown, WithReducedMotionTheMenuAppearsAndGoesAtOnce) {
    // Time is not advanced anywhere in this test, so the menu has to be at full size in the first
    // drawing and its overlay gone straight after Escape.
    Simulator<Msg> sim(view({.selected = 0}), {.theme = ui::Theme::of(false, true)});
    ASSERT_TRUE(sim.click(by_id("a11y:Pick")));
    const ui::Rect full = sim.find(by_id("menu:frame"))->bounds;
    EXPECT_EQ(frame_quads(sim), std::vector<ui::Rect>{full.expanded(1)});
    sim.press(ui::NamedKey::Escape);
    EXPECT_EQ(sim.interface().overlay_count(), 0u);
}

// The rings drawn in the focus colour, with their radius read from nothing but their place.
std::vector<ui::Rect> focus_rings(ui::testing::ViewSimulator& sim) {
    std::vector<ui::Rect> out;
    for (const auto& p : sim.drawn()) {
        // A ring is a border in the focus colour around a fully transparent fill; the alpha test
        // leaves out filled boxes that have such a border.
        if (p.kind == ui::DrawnPrimitive::Kind::Quad && p.border.color == kFocusLight &&
            p.color.a == 0) {
            // Takes off the 1-px edge that the recording adds, so the result can be compared with
            // layout bounds.
            out.push_back(p.bounds.expanded(-1));
        }
    }
    return out;
}

TEST(Dropdown, FocusRingAroundTheAnchorAndHighlightRingInsideTheRow) {
    Simulator<Msg> sim(view({.selected = 1}));
    EXPECT_TRUE(focus_rings(sim).empty());
    ASSERT_TRUE(sim.click(by_id("a11y:Pick")));
    sim.advance(1s);
    const ui::Rect anchor = sim.find(by_id("a11y:Pick"))->bounds;
    const ui::Rect row = sim.find(by_id("opt:1"))->bounds;
    // The order counts: the anchor's ring, 4 px outside it, comes before the row's ring, 2 px
    // inside it. The scrolling test relies on this when it reads the row's ring at index 1.
    EXPECT_EQ(focus_rings(sim), (std::vector<ui::Rect>{anchor.expanded(4), row.expanded(-2)}));
    // The anchor's text is drawn before those of the rows, so the first text tells which of its
    // two faces is showing.
    EXPECT_EQ(sim.drawn_texts().front(), "open");

    sim.press(ui::NamedKey::Escape);
    sim.advance(1s);
    // Closing with Escape removes the row's ring, while the anchor keeps its own because it keeps
    // the focus.
    EXPECT_EQ(focus_rings(sim), std::vector<ui::Rect>{anchor.expanded(4)});
    EXPECT_EQ(sim.drawn_texts().front(), "closed");
}

TEST(Dropdown, TheHighlightedRowIsScrolledIntoViewButTheWheelStillScrolls) {
    Simulator<Msg> sim(view({.selected = 0, .options = 10}));
    ASSERT_TRUE(sim.click(by_id("a11y:Pick")));
    sim.advance(1s);
    EXPECT_EQ(sim.scroll_offset("menu:area"), (ui::Vector{0, 0}));

    // Ten 40-px rows in a 284-px area (300 less the frame's padding).
    sim.press(ui::NamedKey::End);
    // The rows are 10 × 40 = 400 px high, so 116 is the farthest the list can scroll.
    EXPECT_EQ(sim.scroll_offset("menu:area"), (ui::Vector{0, 400 - 284}));
    const ui::Rect area = sim.find(by_id("menu:area"))->bounds;
    // The ring sits on the last row where it is shown: at the area's bottom.
    const auto rings = focus_rings(sim);
    ASSERT_EQ(rings.size(), 2u);
    // The row's top is 40 px above the area's bottom, and a ring 2 px inside on every side is 40 -
    // 4 = 36 high.
    EXPECT_EQ(rings[1], (ui::Rect{area.x + 2, area.bottom() - 40 + 2, area.width - 4, 36}));

    sim.press(ui::NamedKey::Home);
    EXPECT_EQ(sim.scroll_offset("menu:area"), (ui::Vector{0, 0}));
    ASSERT_TRUE(sim.scroll(by_id("menu:area"), {0, 1}));
    sim.advance(100ms);
    EXPECT_EQ(sim.scroll_offset("menu:area"), (ui::Vector{0, 60}))
        << "the wheel moves the list away from the highlighted row";
    sim.press(ui::NamedKey::ArrowDown);
    // Home left the highlight on row 0, so Arrow Down moves it to row 1, which covers 40 to 80 of
    // the content. At an offset of 60 its upper half is hidden, and the list moves back just far
    // enough to show it whole.
    EXPECT_EQ(sim.scroll_offset("menu:area"), (ui::Vector{0, 40}))
        << "a new highlight is brought back into view";
}

TEST(Dropdown, DisablingResetsAtOnceWithoutAClosingAnimation) {
    Simulator<Msg> sim(view({.selected = 1}));
    ASSERT_TRUE(sim.click(by_id("a11y:Pick")));
    sim.advance(1s);
    ASSERT_TRUE(menu_open(sim));

    // The view is replaced while the menu is open, and the overlays are counted before any time
    // passes, so a menu still closing would be noticed.
    sim.show(view({.selected = 1, .enabled = false}));
    EXPECT_EQ(sim.interface().overlay_count(), 0u);
    EXPECT_EQ(sim.drawn_texts(), std::vector<std::string>{"closed"});
    sim.advance(20ms);
    EXPECT_TRUE(focus_rings(sim).empty());
    EXPECT_FALSE(sim.focus("a11y:Pick")) << "a disabled dropdown takes no focus";

    sim.show(view({.selected = 1}));
    // Enter would open a dropdown that has the focus, so a closed menu here shows that enabling it
    // again does not bring the old focus back.
    sim.press(ui::NamedKey::Enter);
    sim.advance(1s);
    EXPECT_EQ(sim.interface().overlay_count(), 0u) << "focus was dropped with the rest";
    EXPECT_TRUE(sim.published().empty());
}

TEST(Dropdown, EscapeTakenByTheMenuSkipsTheKeyShortcut) {
    // The shortcut around the dropdown publishes "escape" for an Escape that reaches it. The first
    // press closes the menu and is used up by that. The second gets through, although the anchor
    // still has the focus and no time has passed for the menu to finish closing.
    Simulator<Msg> sim(ds::KeyShortcut<Msg>(Msg{"escape"}, view({.selected = 1})));
    ASSERT_TRUE(sim.click(by_id("a11y:Pick")));
    sim.press(ui::NamedKey::Escape);
    EXPECT_TRUE(sim.published().empty());
    sim.press(ui::NamedKey::Escape);
    EXPECT_EQ(sim.published(), std::vector<Msg>{"escape"});
}

TEST(Dropdown, LosingFocusThroughAnOperationClosesTheMenu) {
    Simulator<Msg> sim(view({.selected = 1}));
    ASSERT_TRUE(sim.click(by_id("a11y:Pick")));
    // The focus is taken away without any key or click, so the menu has to close on the loss of
    // focus itself.
    ui::Unfocus unfocus;
    sim.run(unfocus);
    sim.advance(1s);
    EXPECT_EQ(sim.interface().overlay_count(), 0u);
}

}  // namespace
}  // namespace qm::components
