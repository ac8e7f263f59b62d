/*
 * Drives a pick list as a user would, by clicking its anchor, choosing a row or pressing keys, and
 * checks the message that comes out. The helpers build numbered options, wrap them in a list whose
 * messages are plain strings, put it in a simulator and open it. A test that needs a special list
 * changes the spec before handing it over, because the simulator takes ownership of it. The
 * remaining tests cover smaller pieces used around the library: the options for adding an effect,
 * the section header and the captioned box.
 */
#include <chrono>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <quillmarsh/design-system/fonts.hpp>
#include <quillmarsh/desktop-core/effect_view_models.hpp>
#include <quillmarsh/screens/effects/caption_block.hpp>
#include <quillmarsh/screens/effects/library_sections.hpp>
#include <quillmarsh/screens/effects/pick_list.hpp>
#include <quillmarsh/ui-testing/simulator.hpp>
#include <quillmarsh/ui/widgets/space.hpp>

namespace qm::screens {
namespace {

using namespace std::chrono_literals;
using ui::testing::by_id;
using ui::testing::by_text;
using Msg = std::string;
using Sim = ui::testing::Simulator<Msg>;

// Values and labels both count from 1, so the message "picked 3" belongs to the row "Option 3".
std::vector<PickOption<int>> numbered(int count) {
    std::vector<PickOption<int>> options;
    for (int i = 1; i <= count; ++i) {
        options.push_back({.value = i, .label = "Option " + std::to_string(i)});
    }
    return options;
}

// The current value need not be among the options; one test relies on that to get an anchor
// without a selection.
PickListSpec<int, Msg> spec(std::vector<PickOption<int>> options, std::optional<int> current) {
    return {.options = std::move(options),
            .current = current,
            .on_pick = [](const int& n) { return "picked " + std::to_string(n); },
            .a11y_label = "Position"};
}

Sim sim_of(PickListSpec<int, Msg> s) {
    ds::register_embedded_fonts();
    // The fixed width of 240 is narrower than the 400 wide window, so the anchor's width can be
    // told apart from the window's.
    return Sim(ui::Container<Msg>(pick_list(std::move(s))).width(ui::Length::fixed(240)),
               {.window = {400, 500}});
}

// Simulated time passes before and after the click so that the list is settled when a test looks
// at it. A failed assertion here ends only this helper, not the calling test. A disabled list goes
// through it too: the click still has to land on the anchor.
void open(Sim& sim) {
    sim.advance(1s);
    ASSERT_TRUE(sim.click(by_id("a11y:Position")));
    sim.advance(500ms);
}

TEST(PickList, TheAnchorShowsTheSelectionAndARowPublishesItsMessage) {
    Sim sim = sim_of(spec(numbered(3), 2));
    EXPECT_TRUE(sim.exists(by_text("Option 2")));
    EXPECT_FALSE(sim.exists(by_text("Option 3"))) << "closed: only the anchor shows";
    open(sim);
    ASSERT_TRUE(sim.click(by_text("Option 3")));
    EXPECT_EQ(sim.published(), std::vector<Msg>{"picked 3"});
}

TEST(PickList, WithoutASelectionTheAnchorShowsThePlaceholder) {
    // The options are 1 and 2, so the current value 7 matches no row.
    auto s = spec(numbered(2), 7);
    s.placeholder = "Pick one";
    Sim sim = sim_of(std::move(s));
    EXPECT_TRUE(sim.exists(by_text("Pick one")));
    open(sim);
    ASSERT_TRUE(sim.click(by_text("Option 1")));
    EXPECT_EQ(sim.published(), std::vector<Msg>{"picked 1"}) << "every row still publishes";
}

TEST(PickList, KeyboardPicksTheHighlightedOption) {
    Sim sim = sim_of(spec(numbered(3), 1));
    open(sim);
    // The highlight starts on the selected option, 1, so a single step down reaches 2 before Enter
    // picks it.
    sim.press(ui::Key{ui::NamedKey::ArrowDown});
    sim.press(ui::Key{ui::NamedKey::Enter});
    EXPECT_EQ(sim.published(), std::vector<Msg>{"picked 2"});
}

TEST(PickList, WithoutAMessageFunctionNothingIsPublished) {
    auto s = spec(numbered(3), 1);
    // An empty function has to be checked before it is called. Both ways to pick, the mouse and
    // the keyboard, are tried, and neither may publish.
    s.on_pick = nullptr;
    Sim sim = sim_of(std::move(s));
    open(sim);
    sim.click(by_text("Option 3"));
    sim.press(ui::Key{ui::NamedKey::Enter});
    EXPECT_TRUE(sim.published().empty());
}

TEST(PickList, ADisabledListDoesNotOpen) {
    auto s = spec(numbered(3), 1);
    s.enabled = false;
    Sim sim = sim_of(std::move(s));
    open(sim);
    EXPECT_FALSE(sim.exists(by_text("Option 3")));
}

TEST(PickList, RowsShowDetailsAndTheMenuScrollsPastItsHeight) {
    auto options = numbered(30);
    options[0].detail = "The first one";
    Sim sim = sim_of(spec(std::move(options), 1));
    open(sim);
    EXPECT_TRUE(sim.exists(by_text("The first one")));
    const auto first = sim.find(by_text("Option 1"));
    const auto last = sim.find(by_text("Option 30"));
    ASSERT_TRUE(first && last);
    // Both rows are found although they lie more than 300 pixels apart, so rows scrolled out of
    // view are still part of the tree.
    EXPECT_GT(last->bounds.y - first->bounds.y, 300.0f) << "the rows run on below the menu";
}

TEST(PickList, TheAnchorTakesTheListsWidthFramedOrNot) {
    for (const bool framed : {false, true}) {
        auto s = spec(numbered(2), 1);
        s.fixed_height = framed;
        Sim sim = sim_of(std::move(s));
        const auto face = sim.find(by_id("a11y:Position"));
        ASSERT_TRUE(face);
        EXPECT_FLOAT_EQ(face->bounds.width, 240.0f) << framed;
    }
}

TEST(AddEffectOptions, EveryOfferedTypeWithItsMascot) {
    const std::vector<core::EffectTypeCard> cards = core::effect_type_cards();
    const std::vector<PickOption<std::string>> options = add_effect_options(cards);
    ASSERT_EQ(options.size(), cards.size());
    // The options keep the order and number of the cards, which lets them be compared by index. No
    // icon is set, as these rows show a mascot instead.
    for (std::size_t i = 0; i < cards.size(); ++i) {
        EXPECT_EQ(options[i].value, cards[i].key);
        EXPECT_EQ(options[i].label, cards[i].name);
        EXPECT_EQ(options[i].detail, std::string(cards[i].blurb));
        EXPECT_FALSE(options[i].icon);
    }
    // Custom ids are looked up by their text. The one that reads "robot" gets that type's mascot,
    // while "moon" still gets a number and not an empty field.
    const auto custom = add_effect_options(
        {core::EffectTypeCard{
             .effect_id = domain::EffectId::custom("robot"), .key = "a", .name = "", .blurb = ""},
         core::EffectTypeCard{
             .effect_id = domain::EffectId::custom("moon"), .key = "b", .name = "", .blurb = ""}});
    EXPECT_EQ(custom[0].mascot, 10) << "a custom text equal to a known id gets its mascot";
    EXPECT_EQ(custom[1].mascot, 15);
}

TEST(SectionHeader, TitleTagTrailingSubtitleThenTheExtrasAtTheRightEdge) {
    ds::register_embedded_fonts();
    std::vector<ui::ElementOf<Msg>> extras;
    extras.push_back(
        ui::Container<ui::NoMessage>(ui::Space(ui::Length::fixed(50), ui::Length::fixed(20)))
            .id("extra"));
    Sim sim(library_section_header<Msg>("Library",
                                        ui::Container<ui::NoMessage>(
                                            ui::Space(ui::Length::fixed(30), ui::Length::fixed(20)))
                                            .id("tag"),
                                        std::nullopt, std::string("Subtitle"), std::move(extras)),
            {.window = {600, 60}});
    const auto title = sim.find(by_id("a11y:Section Library"));
    const auto tag = sim.find(by_id("tag"));
    const auto subtitle = sim.find(by_text("Subtitle"));
    const auto extra = sim.find(by_id("extra"));
    ASSERT_TRUE(title && tag && subtitle && extra);
    EXPECT_LT(title->bounds.x, tag->bounds.x);
    EXPECT_LT(tag->bounds.x, subtitle->bounds.x);
    // The extra is 50 wide, so it has to start at 550 to end at the window's edge of 600, however
    // short the title and subtitle are.
    EXPECT_FLOAT_EQ(extra->bounds.x + extra->bounds.width, 600.0f);
}

TEST(CaptionBlock, AFixedWidthOnlyWhenAsked) {
    ds::register_embedded_fonts();
    const auto box = [](bool fixed) {
        // The outer container sets no width of its own, so its bounds report the width that the
        // box inside asks for.
        return ui::Container<Msg>(
                   fixed_width_box<Msg>(ui::Container<ui::NoMessage>(ui::Space(
                                            ui::Length::fixed(40), ui::Length::fixed(10))),
                                        ds::label_text({.text = "Caption"}), fixed, 116.0f))
            .id("box");
    };
    Sim fixed(box(true), {.window = {400, 100}});
    EXPECT_FLOAT_EQ(fixed.find(by_id("box"))->bounds.width, 116.0f);
    Sim free(box(false), {.window = {400, 100}});
    // Without the fixed width the box only takes what its content needs, which for a 40 wide
    // element and a short caption is less than 116.
    EXPECT_LT(free.find(by_id("box"))->bounds.width, 116.0f);
    // The element is 10 high and starts at the top, so a gap of one pixel puts the caption at 11.
    const auto caption = free.find(by_text("Caption"));
    ASSERT_TRUE(caption);
    EXPECT_FLOAT_EQ(caption->bounds.y, 11.0f) << "one pixel below the element";
}

}  // namespace
}  // namespace qm::screens
