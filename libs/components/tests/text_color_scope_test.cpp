/*
 * Places one themed box outside a ds::TextColorScope and a dropdown inside it, under a dark theme,
 * then opens the menu and compares the colours drawn. The boxes take their fill from the theme and
 * their text sets no colour, so fill shows which theme reached a place and text shows which
 * inherited colour did. Boxes are told apart by their height in the window, texts by their
 * wording.
 */
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <quillmarsh/components/dropdown.hpp>
#include <quillmarsh/design-system/widgets/text_color_scope.hpp>
#include <quillmarsh/ui-testing/simulator.hpp>
#include <quillmarsh/ui/widgets/container.hpp>
#include <quillmarsh/ui/widgets/flex.hpp>
#include <quillmarsh/ui/widgets/scrollable.hpp>
#include <quillmarsh/ui/widgets/text.hpp>

namespace qm::components {
namespace {

using Msg = std::string;
using ui::testing::by_id;
using ui::testing::Simulator;

constexpr ui::Color kLightFace = ui::Color::rgb(0xFFFFFF);
constexpr ui::Color kDarkFace = ui::Color::rgb(0x4A4290);

// A box that follows the theme, with a text inside.
ui::ElementOf<ui::NoMessage> themed_box(std::string text) {
    // The text is left without a colour so that it inherits one, and the fill is chosen when the
    // style is resolved, from the theme in force at that place. The fixed width of 120 is what
    // drawn_box_of searches for.
    return ui::Container(ui::Text(std::move(text)))
        .width(ui::Length::fixed(120))
        .height(ui::Length::fixed(40))
        .style([](const ui::Style& s) {
            return ui::ContainerStyle{.background = s.theme.dark ? kDarkFace : kLightFace};
        });
}

ui::ElementOf<Msg> dropdown() {
    std::vector<ui::ElementOf<Msg>> rows;
    rows.emplace_back(themed_box("menu row"));
    // Both anchors carry the same text, so the checks hold whichever of them is shown while the
    // menu is open.
    return Dropdown<Msg>({.selected = 0,
                          .option_messages = {"a"},
                          .id = "a11y:Pick",
                          .closed_anchor = themed_box("anchor"),
                          .open_anchor = themed_box("anchor"),
                          .menu_content = ui::Container<Msg>(
                              ui::Scrollable<Msg>(ui::Column<Msg>(std::move(rows))))});
}

std::optional<ui::DrawnPrimitive> drawn_box_of(ui::testing::ViewSimulator& sim, float y_min,
                                               float y_max) {
    // Returns the first match in drawing order whose top edge lies from y_min up to, but not
    // including, y_max. Fully transparent quads are passed over, since they would say nothing
    // about the fill.
    for (const auto& p : sim.drawn()) {
        // 120 wide, widened by the antialiased edge unless clipped by the scroll area.
        if (p.kind == ui::DrawnPrimitive::Kind::Quad && p.bounds.width >= 120 &&
            p.bounds.width <= 122 && p.color.a > 0 && p.bounds.y >= y_min && p.bounds.y < y_max) {
            return p;
        }
    }
    return std::nullopt;
}

TEST(TextColorScope, ContentAndItsMenuAreDrawnInTheLightThemeOnlyTheContentInTheScopeColour) {
    const ui::Color ink = ui::Color::rgb(0x1A1423);
    const ui::Color dark_text = ui::Palette::dark().text;
    Simulator<Msg> sim(ui::Column<Msg>{}
                           .push(themed_box("outside"))
                           .push(ds::TextColorScope<Msg>(dropdown(), ink)),
                       {.theme = ui::Theme::of(/*dark=*/true)});
    // The menu's content is drawn only once the dropdown is open, so the click has to come before
    // the checks on the menu row.
    ASSERT_TRUE(sim.click(by_id("a11y:Pick")));
    sim.advance(std::chrono::seconds(1));

    // The boxes are 40 px high and stacked, so their recorded tops are at about -1 and 39, one
    // pixel above the layout because of the antialiased edge. The band therefore starts at -2, and
    // the next one, 20 to 60, catches the anchor.
    EXPECT_EQ(drawn_box_of(sim, -2, 20)->color, kDarkFace) << "outside the scope";
    EXPECT_EQ(sim.drawn_text("outside")->color, dark_text);
    EXPECT_EQ(drawn_box_of(sim, 20, 60)->color, kLightFace) << "the anchor inside";
    EXPECT_EQ(sim.drawn_text("anchor")->color, ink);
    EXPECT_EQ(drawn_box_of(sim, 60, 200)->color, kLightFace) << "the menu";
    // Theme and text colour travel separately: the menu row has the light fill, yet its text keeps
    // the dark palette's colour, because the menu inherits its text colour from the window and not
    // from the scope.
    EXPECT_EQ(sim.drawn_text("menu row")->color, dark_text)
        << "the scope's text colour does not reach the menu";
}

}  // namespace
}  // namespace qm::components
