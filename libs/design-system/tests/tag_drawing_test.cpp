/*
 * Checks what a tag paints and when it paints again. The tests start from one 60 x 20 sample tag,
 * change a few fields and look at the result. For shapes and colours, a helper draws the tag once
 * through a recording renderer and returns the operations in paint order, so no pixels are
 * compared. The repaint test keeps one simulator alive through its rebuilds and counts the
 * recordings in its tree.
 */
#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <quillmarsh/design-system/colors.hpp>
#include <quillmarsh/design-system/tag.hpp>
#include <quillmarsh/ui-testing/frame_recorder.hpp>
#include <quillmarsh/ui-testing/simulator.hpp>
#include <quillmarsh/ui/qt/painter.hpp>
#include <quillmarsh/ui/widgets/container.hpp>

namespace qm::ds {
namespace {

using ui::testing::CanvasRecorder;
using ui::testing::Drawn;
using ui::testing::Simulator;

// The fill depends on the theme and the second colour does not, so a drawing kept by mistake after
// a theme change shows up as the wrong fill.
TagPaint lime(bool dark) {
    return {dark ? rgb(0x4A4290) : rgb(0xB6F23A), kInk};
}
// Ignores the theme flag: the shadow has one colour, different from both fills above, so a shadow
// and a fill in the wrong order are told apart.
Rgba8 pink_shadow(bool) {
    return rgb(0xFF4FA0);
}

// The fixed size keeps the expected boxes independent of how wide the label measures.
Tag fixed_tag() {
    return Tag{.label = "live",
               .a11y_label = "Live",
               .paint = lime,
               .radius = 6,
               .outline = 2,
               .fixed = TagSize{60, 20}};
}

Tag fixed_tag_with(float degrees) {
    Tag t = fixed_tag();
    t.degrees = degrees;
    return t;
}

// The tag's one drawing, as geometry, from a view of its own (so the drawing is recorded by
// the geometry recorder, not kept from an earlier frame).
std::vector<Drawn> drawn(const Tag& t, bool dark = false) {
    ui::QtRenderer measure;
    CanvasRecorder canvases(measure);
    ui::UserInterface view(ui::Element(tag(t)), {300, 300}, ui::Tree::empty(), canvases);
    view.draw(canvases, ui::Style::of(ui::Theme::of(dark)), ui::Cursor::unavailable());
    // An ASSERT cannot be used in a function that returns a value, so a wrong count is only
    // recorded here. Without a drawing the result is empty, and the callers' own size checks stop
    // them before they index it.
    EXPECT_EQ(canvases.drawings.size(), 1u);
    return canvases.drawings.empty() ? std::vector<Drawn>{} : canvases.drawings[0].ops;
}

TEST(TagDrawing, ShadowFirstThenFillOutlineAndLabelAroundTheCentre) {
    Tag t = fixed_tag();
    t.degrees = 90;
    t.shadow = HardShadow{3, 4};
    t.shadow_paint = pink_shadow;
    const auto ops = drawn(t);
    ASSERT_EQ(ops.size(), 4u);
    EXPECT_EQ(ops[0].kind, Drawn::Kind::Fill);
    EXPECT_EQ(ops[0].color, rgb(0xFF4FA0));
    // Coordinates are relative to the tag's centre. An outline of 2 takes 1 from each side, so 60
    // x 20 becomes 58 x 18 starting at (-29, -9); the shadow offset (3, 4) moves that to (-26,
    // -5).
    EXPECT_EQ(ops[0].shape().rect, (ui::Rect{-29 + 3, -9 + 4, 58, 18}));
    EXPECT_EQ(ops[1].shape().rect, (ui::Rect{-29, -9, 58, 18})) << "inset by half the outline";
    EXPECT_EQ(ops[1].color, rgb(0xB6F23A));
    EXPECT_EQ(ops[2].kind, Drawn::Kind::Stroke);
    EXPECT_FLOAT_EQ(ops[2].stroke.width, 2);
    EXPECT_EQ(ops[2].color, kInk);
    EXPECT_EQ(ops[3].text, "live") << "the Tag style keeps the label as written";
    // Turned a quarter clockwise about the centre of the turned box (20 x 60).
    const ui::Point centre = ops[1].transform.map({0, 0});
    EXPECT_NEAR(centre.x, 10, 1e-3f);
    EXPECT_NEAR(centre.y, 30, 1e-3f);
    EXPECT_NEAR(ops[1].transform.angle(), 90 * 0.017453292f, 1e-6f);
}

TEST(TagDrawing, CornerRadiusOutlineAndCapitals) {
    struct Case {
        float radius;
        float outline;
        TextStyle style;
        float drawn_radius;
        ui::Rect box;
        std::size_t ops;  // fill, outline when there is one, label
        std::string label;
    };
    // The radius is held between 0 and half the height of the drawn box: 30 becomes 18 / 2 = 9,
    // and -4 becomes 0.
    const std::vector<Case> cases = {
        {30, 2, TextStyle::Tag, 9, {-29, -9, 58, 18}, 3, "live"},     // a pill
        {-4, 2, TextStyle::Tag, 0, {-29, -9, 58, 18}, 3, "live"},     // square corners
        {6, 0, TextStyle::Eyebrow, 6, {-30, -10, 60, 20}, 2, "LIVE"}  // whole box, no stroke
    };
    for (const Case& c : cases) {
        Tag t = fixed_tag();
        t.radius = c.radius;
        t.outline = c.outline;
        t.text = c.style;
        const auto ops = drawn(t);
        ASSERT_EQ(ops.size(), c.ops) << c.radius;
        EXPECT_FLOAT_EQ(ops[0].shape().radius.top_left, c.drawn_radius) << c.radius;
        EXPECT_EQ(ops[0].shape().rect, c.box) << c.radius;
        EXPECT_EQ(ops.back().text, c.label);
    }
}

TEST(TagDrawing, RepaintsOnlyWhenAFieldTheThemeOrTheSizeChanges) {
    Simulator<ui::NoMessage> sim(tag(fixed_tag()));
    const auto recordings = [&] { return TagCanvas::recordings(sim.interface().tree()); };
    sim.drawn();
    sim.show(tag(fixed_tag()));
    sim.drawn();
    EXPECT_EQ(recordings(), 1u) << "an equal tag rebuilt keeps its drawing";
    Tag renamed = fixed_tag();
    renamed.a11y_label = "Live now";
    // Wrapped by hand to keep the id "a11y:Live" although the label is now "Live now". The canvas
    // is then matched with the one already in the tree, and the count goes on from 1.
    sim.show(ui::Container(TagCanvas(renamed)).id("a11y:Live"));
    sim.drawn();
    EXPECT_EQ(recordings(), 2u) << "only the accessibility label changed: painted again";
    Tag wider = renamed;
    wider.fixed = TagSize{70, 20};
    sim.show(ui::Container(TagCanvas(wider)).id("a11y:Live"));
    sim.drawn();
    EXPECT_EQ(recordings(), 3u);
    sim.set_theme(ui::Theme::of(/*dark=*/true));
    sim.drawn();
    // The second draw changes nothing, so the theme change adds one recording, not two.
    sim.drawn();
    EXPECT_EQ(recordings(), 4u);
    const auto ops = drawn(wider, /*dark=*/true);
    ASSERT_FALSE(ops.empty());
    EXPECT_EQ(ops[0].color, rgb(0x4A4290)) << "the dark fill";
}

TEST(TagDrawing, KeyTextTellsApartTagsThatDifferInTheLastDigit) {
    Tag a = fixed_tag();
    a.degrees = 0.1f;
    Tag b = a;
    // The next float above 0.1f is only about 7e-9 away. A key text rounded to six digits would
    // read 0.1 for both, and the tag would keep its old drawing.
    b.degrees = std::nextafter(0.1f, 1.0f);
    EXPECT_NE(to_string(a), to_string(b)) << "a repaint after the smallest turn";
    b = a;
    b.fixed = TagSize{60, 20.000002f};
    EXPECT_NE(to_string(a), to_string(b));
    EXPECT_EQ(to_string(a), to_string(fixed_tag_with(0.1f)));
}

}  // namespace
}  // namespace qm::ds
