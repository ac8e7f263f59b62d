/*
 * Checks a label whose text is turned a quarter clockwise, first its layout size in a simulator,
 * then its drawing in a FrameRecorder. The size is compared with a paragraph measured by the
 * simulator's own renderer, so the test does not depend on fixed glyph widths.
 */
#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include <quillmarsh/components/vertical_label.hpp>
#include <quillmarsh/design-system/colors.hpp>
#include <quillmarsh/design-system/fonts.hpp>
#include <quillmarsh/ui-testing/frame_recorder.hpp>
#include <quillmarsh/ui-testing/simulator.hpp>
#include <quillmarsh/ui/widgets/container.hpp>

namespace qm::components {
namespace {

using ui::testing::Drawn;
using ui::testing::FrameRecorder;

TEST(VerticalLabel, TakesTheTurnedTextPlusTwoPixelsEachWay) {
    ui::testing::Simulator<ui::NoMessage> sim(
        ui::Container(vertical_label("QUILLMARSH")).id("label"));
    // The embedded fonts have to be registered before the paragraph below is measured in DM Sans.
    ds::register_embedded_fonts();
    ui::Span span;
    span.text = "QUILLMARSH";
    const ui::Size text =
        sim.renderer()
            .paragraph({.spans = {span},
                        .font = {.family = "DM Sans", .weight = ui::FontWeight::Bold},
                        .size_px = 11,
                        .line_height = ui::LineHeight::relative(1.2f),
                        .max_width = std::numeric_limits<float>::infinity(),
                        .wrapping = ui::Wrapping::None})
            .size();
    // If both sides were equal, a label that forgot to swap width and height would pass unnoticed.
    ASSERT_GT(text.width, text.height) << "a word is wider than high";
    const auto found = sim.find(ui::testing::by_id("label"));
    ASSERT_TRUE(found.has_value());
    // Text of 61.3 × 13.2 would take ceil(13.2) + 2 = 16 by ceil(61.3) + 2 = 64.
    EXPECT_EQ(found->bounds.size(),
              (ui::Size{std::ceil(text.height) + 2, std::ceil(text.width) + 2}));
}

TEST(VerticalLabel, DrawsTheTextTurnedClockwiseAroundTheCentreInInk) {
    FrameRecorder frame({16, 80});
    VerticalLabelProgram("QUILLMARSH").paint(frame);
    ASSERT_EQ(frame.ops.size(), 1u);
    const Drawn& text = frame.ops[0];
    EXPECT_EQ(text.text, "QUILLMARSH");
    EXPECT_EQ(text.color, ds::rgb(0x1A1423));
    EXPECT_EQ(text.font.family, "DM Sans");
    EXPECT_EQ(text.font.weight, ui::FontWeight::Bold);
    EXPECT_FLOAT_EQ(text.size_px, 11);
    EXPECT_NEAR(text.transform.angle(), 1.5707964f, 1e-6f) << "reads from top to bottom";
    // The origin moves to the centre of the 16 × 80 canvas, and the turn sends (x, y) to (8 - y,
    // 40 + x). The text's corner (-40, -8) thus lands on (16, 0), the top right.
    EXPECT_EQ(text.transform.map({0, 0}), (ui::Point{8, 40}));
    // The text's area, turned, is the canvas.
    EXPECT_EQ(text.rect, (ui::Rect{-40, -8, 80, 16}));
}

}  // namespace
}  // namespace qm::components
