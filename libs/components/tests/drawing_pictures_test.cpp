// A few drawings painted for real, offscreen, against reference pictures the tests paint
// themselves from the drawings' numbers.
#include <QPainterPath>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include <quillmarsh/components/avatar.hpp>
#include <quillmarsh/components/countdown_bar.hpp>
#include <quillmarsh/components/slot_drawings.hpp>
#include <quillmarsh/design-system/avatar.hpp>
#include <quillmarsh/design-system/colors.hpp>

#include "support/offscreen.hpp"

namespace qm::components {
namespace {

using test::qcolor;

const QColor kInk = qcolor(ds::kInk);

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
        track.addRoundedRect(1.5, 1.5, 197, 23, 11.5, 11.5);
        p.fillPath(track, Qt::white);
        p.save();
        p.setClipRect(0, 0, 100, 26);
        p.fillPath(track, QColor(0xFF, 0xD2, 0x3F));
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
            const QPointF centre(13.0 * i + 4.5, 5.5);
            QPainterPath dot;
            if (i < 4) {
                dot.addEllipse(centre, 4.5, 4.5);
                p.fillPath(dot, stroke);
            } else {
                dot.addEllipse(centre, 3.75, 3.75);
                p.strokePath(dot, pen);
            }
        }
    });
    test::expect_matches(actual, reference, "slot dots");
    EXPECT_EQ(actual.pixelColor(4, 5), stroke) << "a filled dot";
    EXPECT_EQ(actual.pixelColor(13 * 5 + 4, 5), qcolor(test::kPaper)) << "a ring's hollow";
}

TEST(DrawingPictures, AvatarWithPictureShadowAndOutline) {
    // A plain blue picture, masked as the profile picture is.
    std::vector<std::uint8_t> blue;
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
        box.addRoundedRect(1, 1, 38, 38, 11.4, 11.4);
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
    EXPECT_EQ(actual.pixelColor(42, 20), qcolor(test::kPaper));
}

}  // namespace
}  // namespace qm::components
