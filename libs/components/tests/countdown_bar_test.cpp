/*
 * Checks what a countdown bar paints for ordinary, extreme and NaN fractions, how a bar thinner
 * than its outline behaves, and from which size a hosted canvas is drawn at all. The first two
 * tests paint straight into a FrameRecorder and read the operations in paint order: track, yellow
 * part, divider, outline. The last one hosts the program in a user interface and counts the
 * drawings that reach the renderer.
 */
#include <cmath>
#include <limits>
#include <memory>
#include <optional>
#include <vector>

#include <gtest/gtest.h>

#include <quillmarsh/components/countdown_bar.hpp>
#include <quillmarsh/design-system/colors.hpp>
#include <quillmarsh/ui-testing/frame_recorder.hpp>
#include <quillmarsh/ui/core/user_interface.hpp>
#include <quillmarsh/ui/qt/painter.hpp>

namespace qm::components {
namespace {

using ui::testing::Drawn;
using ui::testing::FrameRecorder;

// Holds only what changes between cases; the yellow part's left edge, at 1.5, and its left
// corners, of radius 11.5, are the same whenever it is drawn.
struct Left {
    float right;         // where the yellow part ends
    float right_radius;  // its right corners
};
struct Case {
    float fraction;
    ui::Size size;
    std::optional<Left> left;
    std::optional<float> divider_x;  // the divider's left edge
};

TEST(CountdownBar, YellowPartAndDividerFollowTheTimeLeft) {
    constexpr float nan = std::numeric_limits<float>::quiet_NaN();
    // The yellow part ends at fraction × 200, held between the track's edges at 1.5 and 198.5: 0.5
    // gives 100, 0.005 gives 1 and is raised to 1.5, and 2 is cut to 198.5. At 0.95 it ends at
    // 190, which is 8.5 short of the track's end, so its right corners keep a radius of 11.5 - 8.5
    // = 3.
    const std::vector<Case> cases = {
        {0.5f, {200, 26}, Left{100, 0}, 98.5f},
        {1.0f, {200, 26}, Left{198.5f, 11.5f}, std::nullopt},  // both ends round
        {0.0f, {200, 26}, std::nullopt, std::nullopt},
        {nan, {200, 26}, std::nullopt, std::nullopt},
        {0.005f, {200, 26}, Left{1.5f, 0}, std::nullopt},  // G = 1: no width, no divider
        {0.95f, {200, 26}, Left{190, 3}, std::nullopt},    // within 11.5 of the end
        {0.9f, {200, 26}, Left{180, 0}, 178.5f},
        {0.0625f, {200, 26}, Left{13, 0}, std::nullopt},      // G = H/2: no divider yet
        {2.0f, {200, 26}, Left{198.5f, 11.5f}, std::nullopt}  // overflow stays in the track
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "fraction " << c.fraction);
        FrameRecorder frame(c.size);
        CountdownBarProgram(c.fraction).paint(frame, /*dark=*/false);
        // The 2 stands for the track and the outline, which are painted in every case.
        const std::size_t expected_ops = 2 + (c.left ? 1 : 0) + (c.divider_x ? 1 : 0);
        ASSERT_EQ(frame.ops.size(), expected_ops);

        const Drawn& track = frame.ops.front();
        ASSERT_EQ(track.kind, Drawn::Kind::Fill);
        EXPECT_EQ(track.color, ds::rgb(0xFFFFFF));
        // The track is inset by half of the 3-px outline, so the stroke stays within the canvas:
        // 200 - 3 = 197 and 26 - 3 = 23.
        EXPECT_EQ(track.shape().rect, (ui::Rect{1.5f, 1.5f, 197, 23}));
        EXPECT_FLOAT_EQ(track.shape().radius.top_left, 11.5f);

        const Drawn& outline = frame.ops.back();
        ASSERT_EQ(outline.kind, Drawn::Kind::Stroke);
        EXPECT_EQ(outline.color, ds::kInk);
        EXPECT_FLOAT_EQ(outline.stroke.width, 3);
        EXPECT_EQ(outline.shape().rect, track.shape().rect);

        if (c.left) {
            const Drawn& left = frame.ops[1];
            EXPECT_EQ(left.color, ds::rgb(0xFFD23F));
            const auto& box = left.shape();
            EXPECT_FLOAT_EQ(box.rect.x, 1.5f);
            EXPECT_FLOAT_EQ(box.rect.x + box.rect.width, c.left->right);
            EXPECT_FLOAT_EQ(box.rect.height, 23);
            EXPECT_FLOAT_EQ(box.radius.top_left, 11.5f);
            EXPECT_FLOAT_EQ(box.radius.bottom_left, 11.5f);
            EXPECT_FLOAT_EQ(box.radius.top_right, c.left->right_radius);
            EXPECT_FLOAT_EQ(box.radius.bottom_right, c.left->right_radius);
        }
        if (c.divider_x) {
            // Index 2 holds because each case with a divider also has a yellow part before it.
            const Drawn& divider = frame.ops[2];
            ASSERT_EQ(divider.kind, Drawn::Kind::FillRectangle);
            // The divider is centred on the end of the yellow part, 100 - 1.5 = 98.5, and spans
            // the bar's full 26 px, not just the track's 23.
            EXPECT_EQ(divider.rect, (ui::Rect{*c.divider_x, 0, 3, 26}));
            EXPECT_EQ(divider.color, ds::kInk);
        }
    }
}

TEST(CountdownBar, AThinBarKeepsItsTrackInside) {
    // Less than the outline high: the track collapses to no height instead of turning inside
    // out.
    FrameRecorder frame({40, 2});
    CountdownBarProgram(1.0f).paint(frame, /*dark=*/true);
    const auto& track = frame.ops.front().shape();
    EXPECT_FLOAT_EQ(track.rect.height, 0);
    EXPECT_FLOAT_EQ(track.radius.top_left, 0);
}

TEST(CanvasHosting, ADrawingSqueezedBelowOnePixelDrawsNothing) {
    // A side of exactly 1 is still drawn, while one side below 1 is enough to draw nothing.
    for (const ui::Size size : {ui::Size{0.5f, 26}, ui::Size{200, 0.9f}, ui::Size{1, 1}}) {
        ui::QtRenderer measure;
        ui::testing::CanvasRecorder canvases(measure);
        ui::UserInterface view(ui::Element(ui::Canvas(std::make_shared<CountdownBarProgram>(1.0f))
                                               .width(ui::Length::fixed(size.width))
                                               .height(ui::Length::fixed(size.height))),
                               {300, 300}, ui::Tree::empty(), canvases);
        view.draw(canvases, ui::Style{}, ui::Cursor::unavailable());
        EXPECT_EQ(canvases.drawings.size(), size.width >= 1 && size.height >= 1 ? 1u : 0u)
            << size.width << " x " << size.height;
    }
}

}  // namespace
}  // namespace qm::components
