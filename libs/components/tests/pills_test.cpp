/*
 * Builds pills and chips with text_button and link_button in a simulator and checks what they
 * draw: the box, the label and the icon. The helpers box and text_x take the recording's bleed off
 * again, so that the tests can compare with plain layout sizes. Expected colours are looked up
 * with ds::control_colors for the same theme, accent and kind, which ties the pills to the shared
 * colour table instead of to fixed values.
 */
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <quillmarsh/components/pills.hpp>
#include <quillmarsh/design-system/colors.hpp>
#include <quillmarsh/design-system/label_text.hpp>
#include <quillmarsh/ui-testing/simulator.hpp>

namespace qm::components {
namespace {

using ui::DrawnPrimitive;
using ui::testing::Simulator;

// The first quad drawn: the pill's own box, with the bounds it covers (the recording adds a
// pixel of antialiasing around quads).
std::optional<DrawnPrimitive> box(Simulator<ui::NoMessage>& sim) {
    for (DrawnPrimitive p : sim.drawn()) {
        if (p.kind == DrawnPrimitive::Kind::Quad) {
            // The loop variable is a copy, so shrinking it leaves the recording as it was. A 24 px
            // high pill is recorded 26 px high and comes back as 24.
            p.bounds = p.bounds.expanded(-1);
            return p;
        }
    }
    return std::nullopt;
}

// Where a text starts (the recording adds 4 px of bleed around texts).
float text_x(Simulator<ui::NoMessage>& sim, const std::string& text) {
    const auto drawn = sim.drawn_text(text);
    EXPECT_TRUE(drawn.has_value()) << text;
    // ASSERT macros need a function that returns void, so a missing text is only reported above,
    // and 0 is returned here to keep the empty optional from being dereferenced.
    return drawn ? drawn->bounds.x + 4 : 0;
}

TEST(Pills, StatusPillInTheRestColoursOfItsAccentAndKind) {
    struct Case {
        bool large;
        ds::ControlKind kind;
        ds::Accent accent;
        float height;
        float border;
    };
    // Height follows the size flag, 32 px for large and 24 px for small, whatever the kind. The
    // border is 2.5 px for each kind here but Plain, which has none.
    for (const Case& c : {Case{true, ds::ControlKind::Outline, ds::Accent::Lime, 32, 2.5f},
                          Case{false, ds::ControlKind::Solid, ds::Accent::Blue, 24, 2.5f},
                          Case{false, ds::ControlKind::Plain, ds::Accent::Crimson, 24, 0},
                          Case{true, ds::ControlKind::Soft, ds::Accent::Yellow, 32, 2.5f}}) {
        for (const bool dark : {false, true}) {
            SCOPED_TRACE(testing::Message() << "kind " << int(c.kind) << " dark " << dark);
            Simulator<ui::NoMessage> sim(
                text_button("Setup done", c.large, c.kind, c.accent, ds::Icon::Check));
            // The theme changes after the button has been built, so the pill has to find its
            // colours when it is drawn; colours fixed inside text_button would fail the dark
            // round.
            sim.set_theme(ui::Theme::of(dark));
            const ds::ControlColors colors = ds::control_colors(dark, c.accent, c.kind);
            const auto pill = box(sim);
            ASSERT_TRUE(pill.has_value());
            EXPECT_FLOAT_EQ(pill->bounds.height, c.height);
            EXPECT_EQ(pill->color, colors.background);
            EXPECT_FLOAT_EQ(pill->border.width, c.border);
            const auto label = sim.drawn_text("Setup done");
            ASSERT_TRUE(label.has_value());
            EXPECT_EQ(label->color, colors.text);
            const auto icon = sim.drawn_text(ds::icon_utf8(ds::Icon::Check));
            ASSERT_TRUE(icon.has_value());
            EXPECT_EQ(icon->color, colors.text) << "the icon takes the pill's text colour";
            EXPECT_LT(icon->bounds.x, label->bounds.x);
        }
    }
}

TEST(Pills, WithoutAnIconTheLabelStandsAloneAtThePadding) {
    Simulator<ui::NoMessage> pill(
        text_button("Free", false, ds::ControlKind::Soft, ds::Accent::Lime, std::nullopt));
    EXPECT_EQ(pill.drawn_texts(), std::vector<std::string>{"Free"});
    // The label starts right after the 8 px of padding. If the row kept the spacing meant for a
    // missing icon, the text would begin further right.
    EXPECT_NEAR(text_x(pill, "Free") - box(pill)->bounds.x, 8, 0.5f) << "no leading gap";

    Simulator<ui::NoMessage> chip(link_button("replace", ds::Accent::Lime, std::nullopt));
    EXPECT_EQ(chip.drawn_texts(), std::vector<std::string>{"replace"});
    // The chip is padded more tightly than the pill: 6 px against 8.
    EXPECT_NEAR(text_x(chip, "replace") - box(chip)->bounds.x, 6, 0.5f);
}

TEST(Pills, ChipIsAnOutlineWithoutFill) {
    for (const bool dark : {false, true}) {
        Simulator<ui::NoMessage> sim(link_button("free slot", ds::Accent::Lime, ds::Icon::Plus));
        sim.set_theme(ui::Theme::of(dark));
        // A chip borrows border and text colour from the Outline kind, while its fill is checked
        // against transparent, not against that kind's background.
        const ds::ControlColors colors =
            ds::control_colors(dark, ds::Accent::Lime, ds::ControlKind::Outline);
        const auto chip = box(sim);
        ASSERT_TRUE(chip.has_value());
        EXPECT_FLOAT_EQ(chip->bounds.height, 22);
        EXPECT_EQ(chip->color, ui::Color::transparent());
        EXPECT_EQ(chip->border.color, colors.border);
        EXPECT_FLOAT_EQ(chip->border.width, 2.5f);
        EXPECT_EQ(sim.drawn_text("free slot")->color, colors.text);
        EXPECT_EQ(sim.drawn_text(ds::icon_utf8(ds::Icon::Plus))->color, colors.text);
    }
}

TEST(Pills, InheritedLabelsTakeThePillsTextColour) {
    // A label that sets no colour of its own, inside a pill's container, takes the pill's.
    Simulator<ui::NoMessage> sim(
        text_button("Live", true, ds::ControlKind::Solid, ds::Accent::Crimson, std::nullopt));
    // No theme is set on this simulator, so the expected colour is the light one.
    EXPECT_EQ(sim.drawn_text("Live")->color,
              ds::control_colors(false, ds::Accent::Crimson, ds::ControlKind::Solid).text);
}

}  // namespace
}  // namespace qm::components
