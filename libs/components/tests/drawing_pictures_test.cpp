// A few drawings painted for real, offscreen, against reference pictures the tests paint
// themselves from the drawings' numbers.
#include <QPainterPath>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include <quillmarsh/components/avatar.hpp>
#include <quillmarsh/components/countdown_bar.hpp>
#include <quillmarsh/components/slot_drawings.hpp>
#include <quillmarsh/components/spinner.hpp>
#include <quillmarsh/design-system/avatar.hpp>
#include <quillmarsh/design-system/colors.hpp>

#include "support/offscreen.hpp"

namespace qm::components {
namespace {

using test::qcolor;

const QColor kInk = qcolor(ds::kInk);

// Fixes both lengths, so the drawing gets exactly the size that the reference picture is painted
// at.
template <typename P>
ui::Element canvas(std::shared_ptr<P> program, float w, float h) {
    return ui::Element(
        ui::Canvas(std::move(program)).width(ui::Length::fixed(w)).height(ui::Length::fixed(h)));
}

TEST(DrawingPictures, CountdownBarAtHalfTime) {
    const QImage actual = test::draw_offscreen(
        canvas(std::make_shared<CountdownBarProgram>(0.5f), 200, 26), {200, 26});
    const QImage reference = test::draw_reference({200, 26}, [](QPainter& p) {
        QPainterPath track;
        // The path runs half of the 3-px pen inside the bar, from 1.5 to 198.5, so its stroke
        // reaches 0 and 200 exactly.
        track.addRoundedRect(1.5, 1.5, 197, 23, 11.5, 11.5);
        p.fillPath(track, Qt::white);
        p.save();
        // The clip gives the yellow part a straight right edge at half of 200 while it keeps the
        // track's round left end. The divider covers that edge, as it runs from 98.5 to 101.5.
        p.setClipRect(0, 0, 100, 26);
        p.fillPath(track, QColor(0xFF, 0xD2, 0x3F));
        // The clip must be gone before the divider and the outline, which both reach past x = 100.
        p.restore();
        p.fillRect(QRectF(98.5, 0, 3, 26), kInk);
        QPen pen(kInk);
        pen.setWidthF(3);
        p.strokePath(track, pen);
    });
    test::expect_matches(actual, reference, "countdown bar");
    // The yellow part ends at 98.5, where the divider begins.
    EXPECT_EQ(actual.pixelColor(60, 13), QColor(0xFF, 0xD2, 0x3F));
    EXPECT_EQ(actual.pixelColor(100, 13), kInk);
    EXPECT_EQ(actual.pixelColor(140, 13), Qt::white);
}

TEST(DrawingPictures, SlotDotsFourOfNine) {
    const QImage actual = test::draw_offscreen(
        canvas(std::make_shared<SlotDotsProgram>(4, 9), 113, 11), {113, 11}, /*dark=*/true);
    const QColor stroke(0xBB, 0xA8, 0xFF);
    const QImage reference = test::draw_reference({113, 11}, [&](QPainter& p) {
        QPen pen(stroke);
        pen.setWidthF(1.5);
        for (int i = 0; i < 9; ++i) {
            // Dots are 9 px across and 13 px apart, so nine of them take 8 × 13 + 9 = 113 px, the
            // canvas's width.
            const QPointF centre(13.0 * i + 4.5, 5.5);
            QPainterPath dot;
            if (i < 4) {
                dot.addEllipse(centre, 4.5, 4.5);
                p.fillPath(dot, stroke);
            } else {
                // A ring's path runs half of the 1.5-px pen inside, at 4.5 - 0.75 = 3.75, so rings
                // and filled dots have the same outer edge.
                dot.addEllipse(centre, 3.75, 3.75);
                p.strokePath(dot, pen);
            }
        }
    });
    test::expect_matches(actual, reference, "slot dots");
    EXPECT_EQ(actual.pixelColor(4, 5), stroke) << "a filled dot";
    // Counted from 0, dot 5 is a ring; its centre is at 13 × 5 + 4.5 = 69.5, the middle of pixel
    // 69.
    EXPECT_EQ(actual.pixelColor(13 * 5 + 4, 5), qcolor(test::kPaper)) << "a ring's hollow";
}

TEST(DrawingPictures, AvatarWithPictureShadowAndOutline) {
    // A plain blue picture, masked as the profile picture is.
    std::vector<std::uint8_t> blue;
    // The picture is 38 px square, the avatar's 40 less its outline of 2, so it fills the box
    // pixel for pixel.
    for (int i = 0; i < 38 * 38; ++i) {
        blue.insert(blue.end(), {0x2D, 0x5B, 0xFF, 0xFF});
    }
    AvatarProgram program;
    program.image = ds::avatar_image_handle(38, std::move(blue));
    program.colors = [](bool) { return AvatarColors{ds::rgb(0xFFD6EA), ds::kInk}; };
    program.shadow = ds::HardShadow{3, 3};
    program.size = 40;
    program.outline = 2;
    const QImage actual = test::draw_offscreen(ui::Element(avatar(program)), {43, 43});
    const QImage reference = test::draw_reference({43, 43}, [](QPainter& p) {
        QPainterPath box;
        // The box starts half of the outline's width in, at 1, and its corner radius is 0.3 × 38 =
        // 11.4.
        box.addRoundedRect(1, 1, 38, 38, 11.4, 11.4);
        // The shadow is the same box moved by its offset; it comes first because the rest is
        // painted over it.
        p.fillPath(box.translated(3, 3), kInk);
        p.fillPath(box, QColor(0xFF, 0xD6, 0xEA));
        p.fillPath(box, QColor(0x2D, 0x5B, 0xFF));
        QPen pen(kInk);
        pen.setWidthF(2);
        p.strokePath(box, pen);
    });
    test::expect_matches(actual, reference, "avatar");
    // Two pixels of shadow beyond the outline on the right and at the bottom.
    EXPECT_EQ(actual.pixelColor(20, 20), QColor(0x2D, 0x5B, 0xFF));
    EXPECT_EQ(actual.pixelColor(41, 20), kInk);
    EXPECT_EQ(actual.pixelColor(20, 41), kInk);
    // The outline ends at 39 + 1 = 40 and the shadow at 39 + 3 = 42, so pixel 41 is the last dark
    // one.
    EXPECT_EQ(actual.pixelColor(42, 20), qcolor(test::kPaper));
}

TEST(DrawingPictures, SpinnerStartsWithTheArcFromTheTopToTheRight) {
    const QImage actual =
        test::draw_offscreen(ui::Element(ui::Canvas(std::make_shared<SpinnerProgram>())
                                             .width(ui::Length::fixed(40))
                                             .height(ui::Length::fixed(40))),
                             {40, 40});
    const QColor blue(0x2D, 0x5B, 0xFF);
    const QColor track(0xD1, 0xDB, 0xFF);
    const QImage reference = test::draw_reference({40, 40}, [&](QPainter& p) {
        QPen ring(kInk);
        // Around a radius of 14.5, a pen of 11 covers 9 to 20 and the pen of 7 painted over it
        // covers 11 to 18, which leaves 2 px of ink on both sides.
        ring.setWidthF(11);
        p.setPen(ring);
        p.drawEllipse(QPointF(20, 20), 14.5, 14.5);
        ring.setColor(track);
        ring.setWidthF(7);
        // The painter holds its own copy of the pen, so a change to ring counts only after another
        // setPen.
        p.setPen(ring);
        p.drawEllipse(QPointF(20, 20), 14.5, 14.5);
        ring.setColor(blue);
        ring.setCapStyle(Qt::RoundCap);
        p.setPen(ring);
        // Qt's angles are in sixteenths of a degree, counter-clockwise: from 12 to 3 o'clock.
        p.drawArc(QRectF(5.5, 5.5, 29, 29), 90 * 16, -90 * 16);
    });
    test::expect_matches(actual, reference, "spinner");
    // The middle of this pixel is 10.5 right of and 10.5 above the centre, about 14.85 away, so
    // well inside the coloured ring.
    EXPECT_EQ(actual.pixelColor(30, 9), blue) << "top right: the arc";
    EXPECT_EQ(actual.pixelColor(9, 9), track) << "top left: the track";
    EXPECT_EQ(actual.pixelColor(20, 1), kInk) << "the ink ring at the edge";
}

TEST(DrawingPictures, DashedSlotStartsWithADash) {
    const QImage actual = test::draw_offscreen(
        canvas(std::make_shared<DashedSlotProgram>(18), 120, 80), {120, 80}, /*dark=*/true);
    const QColor stroke(0xBB, 0xA8, 0xFF);
    const QImage reference = test::draw_reference({120, 80}, [&](QPainter& p) {
        QPainterPath outline;
        // The outline is spelled out so that it starts at the end of the top-left corner and runs
        // clockwise, because the dashes are counted from the path's start. With a radius of 18 and
        // an inset of 1.5, that start is at x = 19.5.
        outline.moveTo(19.5, 1.5);
        outline.lineTo(100.5, 1.5);
        // arcTo takes the box of the whole circle, 2 × 18 = 36 across, then a start angle and a
        // sweep in degrees; 90 and -90 lead from the top to the right.
        outline.arcTo(82.5, 1.5, 36, 36, 90, -90);
        outline.lineTo(118.5, 60.5);
        outline.arcTo(82.5, 42.5, 36, 36, 0, -90);
        outline.lineTo(19.5, 78.5);
        outline.arcTo(1.5, 42.5, 36, 36, 270, -90);
        outline.lineTo(1.5, 19.5);
        outline.arcTo(1.5, 1.5, 36, 36, 180, -90);
        outline.closeSubpath();
        QPen pen(stroke);
        pen.setWidthF(3);
        // Round or square caps would add 1.5 px to both ends of each dash and cut the 6-px gaps to
        // 3.
        pen.setCapStyle(Qt::FlatCap);
        // Qt counts dash lengths in pen widths, so the 8 and 6 px are divided by the pen's 3.
        pen.setDashPattern({8.0 / 3, 6.0 / 3});
        p.strokePath(outline, pen);
    });
    test::expect_matches(actual, reference, "dashed slot");
    // From the end of the top-left corner: 8 px drawn, then 6 left out.
    EXPECT_EQ(actual.pixelColor(23, 1), stroke);
    // The first dash runs from 19.5 to 27.5 and the gap to 33.5, so pixel 30 is bare and pixel 36
    // lies in the second dash.
    EXPECT_EQ(actual.pixelColor(30, 1), qcolor(test::kPaper));
    EXPECT_EQ(actual.pixelColor(36, 1), stroke);
}

}  // namespace
}  // namespace qm::components
