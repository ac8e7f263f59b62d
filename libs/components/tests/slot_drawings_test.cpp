/*
 * Paints the canvas programs for slot dots, the dashed slot and the burst lines into a
 * FrameRecorder and checks the recorded operations. No renderer takes part: the recorder supplies
 * the canvas size, the dark flag goes straight to paint, and shapes, strokes and colours are
 * compared as numbers.
 */
#include <cstddef>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <quillmarsh/components/slot_drawings.hpp>
#include <quillmarsh/design-system/colors.hpp>
#include <quillmarsh/ui-testing/frame_recorder.hpp>

namespace qm::components {
namespace {

using Op = ui::canvas::Path::Command::Op;
using ui::testing::Drawn;
using ui::testing::FrameRecorder;

// "F" for a filled dot, "o" for a ring, in drawing order.
std::string dots(const FrameRecorder& frame) {
    std::string out;
    for (const Drawn& d : frame.ops) {
        // Whatever is not a fill counts as a ring, so the string's length is also the number of
        // operations drawn.
        out += d.kind == Drawn::Kind::Fill ? "F" : "o";
    }
    return out;
}

TEST(SlotDots, OneFilledDotPerSlotInUseThenRings) {
    struct Case {
        std::size_t used;
        std::size_t total;
        std::string dots;
    };
    // The last two cases are the limits: 12 used of 9 is capped at nine filled dots, and a total
    // of 0 draws nothing even though 3 are in use.
    for (const Case& c : {Case{0, 9, "ooooooooo"}, Case{9, 9, "FFFFFFFFF"}, Case{4, 9, "FFFFooooo"},
                          Case{12, 9, "FFFFFFFFF"}, Case{3, 0, ""}}) {
        FrameRecorder frame({113, 11});
        SlotDotsProgram(c.used, c.total).paint(frame, false);
        EXPECT_EQ(dots(frame), c.dots) << c.used << " of " << c.total;
    }
}

TEST(SlotDots, NineDotsSpanTheCanvasInTheStrokeColour) {
    for (const bool dark : {false, true}) {
        FrameRecorder frame({113, 11});
        SlotDotsProgram(1, 9).paint(frame, dark);
        const ds::Rgba8 stroke = dark ? ds::rgb(0xBBA8FF) : ds::rgb(0x1A1423);
        // With one slot in use the first dot is the filled one. Its radius of 4.5 around x = 4.5
        // touches the left edge, and 5.5 is half the canvas height of 11.
        const Drawn& first = frame.ops.front();
        EXPECT_EQ(first.shape().point, (ui::Point{4.5f, 5.5f}));
        EXPECT_FLOAT_EQ(first.shape().a, 4.5f);
        EXPECT_EQ(first.color, stroke);
        // A ring's outer edge lies 4.5 px from its centre too: the last one touches x = 113.
        const Drawn& last = frame.ops.back();
        EXPECT_EQ(last.kind, Drawn::Kind::Stroke);
        // A stroke lies half on each side of its path, so the ring's path radius is 4.5 - 0.75 =
        // 3.75. Its centre is then at 113 - 4.5 = 108.5; evenly spaced, nine 9 px dots leave eight
        // gaps of 4 px, as 81 + 32 = 113.
        EXPECT_FLOAT_EQ(last.shape().point.x + last.shape().a + last.stroke.width / 2, 113);
        EXPECT_FLOAT_EQ(last.stroke.width, 1.5f);
        EXPECT_EQ(last.color, stroke);
    }
}

TEST(DashedSlot, DashedOutlineWhoseOuterEdgeLiesOnTheCanvasEdge) {
    for (const bool dark : {false, true}) {
        FrameRecorder frame({160, 120});
        DashedSlotProgram(18).paint(frame, dark);
        ASSERT_EQ(frame.ops.size(), 1u);
        const Drawn& outline = frame.ops[0];
        // The path is inset by half the 3 px stroke, which leaves 160 - 3 = 157 by 120 - 3 = 117.
        // On the canvas edge itself, the outer half of the line would fall outside.
        EXPECT_EQ(outline.shape().rect, (ui::Rect{1.5f, 1.5f, 157, 117}));
        EXPECT_FLOAT_EQ(outline.shape().radius.bottom_left, 18);
        EXPECT_FLOAT_EQ(outline.stroke.width, 3);
        EXPECT_EQ(outline.stroke.dash, (std::vector<float>{8, 6}));
        EXPECT_FLOAT_EQ(outline.stroke.dash_offset, 0);
        EXPECT_EQ(outline.color, dark ? ds::rgb(0xBBA8FF) : ds::rgb(0x1A1423));
    }
}

TEST(BurstLines, ThreeRoundCappedStrokesInTheInk) {
    for (const bool dark : {false, true}) {
        FrameRecorder frame({22, 40});
        BurstLinesProgram::paint(frame, dark);
        ASSERT_EQ(frame.ops.size(), 1u) << "one path";
        const Drawn& lines = frame.ops[0];
        // Each pair of points is one line. The middle one is level at y = 20, half the canvas
        // height, and the outer two mirror each other about it: 8 and 32, 4 and 36.
        const std::vector<ui::Point> points = {{3, 8},   {17, 4}, {3, 20},
                                               {19, 20}, {3, 32}, {17, 36}};
        // The count must match before the loop, which indexes the recorded commands by the same i.
        ASSERT_EQ(lines.path.commands().size(), points.size());
        for (std::size_t i = 0; i < points.size(); ++i) {
            EXPECT_EQ(lines.shape(i).op, i % 2 == 0 ? Op::MoveTo : Op::LineTo);
            EXPECT_EQ(lines.shape(i).point, points[i]);
        }
        EXPECT_EQ(lines.stroke.cap, ui::canvas::LineCap::Round);
        EXPECT_FLOAT_EQ(lines.stroke.width, 3);
        EXPECT_EQ(lines.color, dark ? ds::rgb(0x16113A) : ds::rgb(0x1A1423));
    }
}

}  // namespace
}  // namespace qm::components
