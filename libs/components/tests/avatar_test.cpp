/*
 * Checks the size of an avatar's canvas and the order, place and colour of what is painted on it.
 * The painting tests build a program with a shared helper, paint it into a FrameRecorder and read
 * the operations by index, so the paint order is part of what they pin down. The expected boxes
 * are relative to the avatar's centre, not to the canvas's corner. The size test also hosts the
 * widget in a simulator, to check that layout gives it the computed size.
 */
#include <cmath>
#include <vector>

#include <gtest/gtest.h>

#include <quillmarsh/components/avatar.hpp>
#include <quillmarsh/design-system/colors.hpp>
#include <quillmarsh/ui-testing/frame_recorder.hpp>
#include <quillmarsh/ui-testing/simulator.hpp>

namespace qm::components {
namespace {

using ui::testing::by_id;
using ui::testing::Drawn;
using ui::testing::FrameRecorder;

// Only the fill depends on the theme, so its colour shows which theme reached the callback.
AvatarColors pink(bool dark) {
    return {dark ? ds::rgb(0x4A4290) : ds::rgb(0xFFD6EA), ds::rgb(0x5A5068)};
}

AvatarProgram program(float size, float degrees, float outline,
                      std::optional<ds::HardShadow> shadow = std::nullopt) {
    AvatarProgram p;
    p.a11y_label = "Your avatar";
    p.colors = pink;
    p.size = size;
    p.degrees = degrees;
    p.outline = outline;
    p.shadow = shadow;
    return p;
}

TEST(Avatar, CanvasIsTheTurnedSquarePlusTheShadow) {
    struct Case {
        float degrees;
        std::optional<ds::HardShadow> shadow;
        ui::Size size;
    };
    // A square turned by 30 degrees, 0.5235988 in radians, needs a box of side 40 × (0.5 + 0.866),
    // about 54.64.
    const float turned = 40 * (std::sin(0.5235988f) + std::cos(0.5235988f));
    // A shadow enlarges the canvas whichever way it points: {-2, 5} adds 2 to the width and 5 to
    // the height.
    for (const Case& c :
         {Case{0, std::nullopt, {40, 40}}, Case{0, ds::HardShadow{3, 3}, {43, 43}},
          Case{0, ds::HardShadow{-2, 5}, {42, 45}}, Case{30, std::nullopt, {turned, turned}}}) {
        const ui::Size size = avatar_canvas_size(program(40, c.degrees, 2, c.shadow));
        EXPECT_NEAR(size.width, c.size.width, 1e-3f) << c.degrees;
        EXPECT_NEAR(size.height, c.size.height, 1e-3f) << c.degrees;
    }
    ui::testing::Simulator<ui::NoMessage> sim(avatar(program(40, 0, 2, ds::HardShadow{3, 3})));
    const auto found = sim.find(by_id("a11y:Your avatar"));
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(found->bounds.size(), (ui::Size{43, 43}));
}

TEST(Avatar, ShadowFillSilhouetteAndOutlineAroundTheCentre) {
    FrameRecorder frame({43, 43});
    program(40, 0, 2, ds::HardShadow{3, 3}).paint(frame, /*dark=*/false);
    // Shadow, fill, the silhouette's head and shoulders, outline.
    ASSERT_EQ(frame.ops.size(), 5u);
    const Drawn& shadow = frame.ops[0];
    // The box is 40 - 2 = 38 wide, so centred it starts at -19; the shadow's offset of 3 moves
    // that to -16.
    EXPECT_EQ(shadow.shape().rect, (ui::Rect{-16, -16, 38, 38}));
    EXPECT_FLOAT_EQ(shadow.shape().radius.top_left, 0.3f * 38);
    EXPECT_EQ(shadow.color, ds::kInk);
    EXPECT_EQ(shadow.transform.map({0, 0}), (ui::Point{20, 20})) << "centred on the square";
    EXPECT_EQ(frame.ops[1].shape().rect, (ui::Rect{-19, -19, 38, 38}));
    EXPECT_EQ(frame.ops[1].color, ds::rgb(0xFFD6EA));
    EXPECT_EQ(frame.ops[2].kind, Drawn::Kind::Stroke);
    EXPECT_EQ(frame.ops[2].color, ds::rgb(0x5A5068)) << "the silhouette's colour";
    const Drawn& outline = frame.ops[4];
    EXPECT_FLOAT_EQ(outline.stroke.width, 2);
    EXPECT_EQ(outline.color, ds::kInk) << "a bright fill is outlined in ink";
}

TEST(Avatar, APictureReplacesTheSilhouetteInsideTheSameOutline) {
    AvatarProgram with_picture = program(40, -6, 2);
    with_picture.image = ui::ImageHandle::from_rgba(1, 1, {0, 0, 0, 255});
    FrameRecorder frame({44, 44});
    with_picture.paint(frame, /*dark=*/true);
    // Without a shadow the silhouette version would have four operations; the picture replaces the
    // silhouette's two with one.
    ASSERT_EQ(frame.ops.size(), 3u);
    EXPECT_EQ(frame.ops[1].kind, Drawn::Kind::Image);
    EXPECT_EQ(frame.ops[1].image, with_picture.image->id());
    EXPECT_EQ(frame.ops[1].rect, (ui::Rect{-19, -19, 38, 38}));
    EXPECT_NEAR(frame.ops[1].transform.angle(), -6 * 0.017453292f, 1e-6f) << "it turns too";
    EXPECT_EQ(frame.ops[2].kind, Drawn::Kind::Stroke) << "the outline goes over the picture";
}

TEST(Avatar, AnOutlineAsWideAsTheAvatarLeavesNoBox) {
    // The box's side would be 40 - 40 = 0 and 40 - 55 = -15; both must come out as an empty box at
    // the centre.
    for (const float outline : {40.0f, 55.0f}) {
        FrameRecorder frame({40, 40});
        program(40, 0, outline).paint(frame, false);
        EXPECT_EQ(frame.ops.front().shape().rect, (ui::Rect{0, 0, 0, 0})) << outline;
    }
    // Without an outline the box is the whole square and nothing is stroked around it.
    FrameRecorder frame({40, 40});
    program(40, 0, 0).paint(frame, false);
    EXPECT_EQ(frame.ops.front().shape().rect, (ui::Rect{-20, -20, 40, 40}));
    EXPECT_EQ(frame.ops.size(), 3u) << "fill and silhouette only";
}

}  // namespace
}  // namespace qm::components
