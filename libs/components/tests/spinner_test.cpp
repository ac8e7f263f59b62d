/*
 * Follows the spinner from time to picture: spinner_phase turns elapsed time into an angle,
 * SpinnerProgram::paint draws that angle, and a simulator then runs the whole widget. The
 * program's SpinnerState, with its start time and phase, lives in the interface's tree, so it
 * lasts from frame to frame but not past the removal of the spinner.
 */
#include <chrono>
#include <cmath>
#include <memory>

#include <gtest/gtest.h>

#include <quillmarsh/components/spinner.hpp>
#include <quillmarsh/design-system/colors.hpp>
#include <quillmarsh/ui-testing/frame_recorder.hpp>
#include <quillmarsh/ui-testing/simulator.hpp>
#include <quillmarsh/ui/widgets/space.hpp>

namespace qm::components {
namespace {

using namespace std::chrono_literals;
using ui::testing::Drawn;
using ui::testing::FrameRecorder;

constexpr float kPi = 3.14159265f;

TEST(Spinner, TurnsAtPointEightRevolutionsPerSecond) {
    struct Case {
        std::chrono::nanoseconds elapsed;
        float phase;
    };
    // One turn takes 1 / 0.8 = 1.25 s, so 312.5 ms is a quarter, and 3.125 s is two and a half
    // turns, which wraps to half a turn. Negative time gives 0 and is not wrapped: -3 s would be
    // -2.4 turns.
    for (const Case c : {Case{0ns, 0}, Case{1250ms, 0}, Case{312500us, kPi / 2}, Case{625ms, kPi},
                         Case{-3s, 0}, Case{3s + 125ms, kPi}}) {
        EXPECT_NEAR(spinner_phase(c.elapsed), c.phase, 1e-5f) << c.elapsed.count() << " ns";
    }
}

TEST(Spinner, DrawsTheInkRingTheTrackAndAQuarterArcEndingAtThePhase) {
    FrameRecorder frame({40, 40});
    SpinnerProgram::paint(frame, /*dark=*/true, kPi / 2);
    ASSERT_EQ(frame.ops.size(), 3u);
    const Drawn& ink = frame.ops[0];
    EXPECT_EQ(ink.shape().op, ui::canvas::Path::Command::Op::Circle);
    EXPECT_EQ(ink.shape().point, (ui::Point{20, 20}));
    // The path radius plus half the stroke, 14.5 + 5.5, is 20, half the canvas.
    EXPECT_FLOAT_EQ(ink.shape().a, 14.5f) << "the 11-px ring reaches the canvas edges";
    EXPECT_FLOAT_EQ(ink.stroke.width, 11);
    EXPECT_EQ(ink.color, ds::rgb(0x16113A));
    EXPECT_FLOAT_EQ(frame.ops[1].stroke.width, 7);
    EXPECT_EQ(frame.ops[1].color, ds::rgb(0xD1DBFF));

    // After a quarter of a turn the arc runs from pointing right to pointing down.
    const Drawn& arc = frame.ops[2];
    EXPECT_EQ(arc.color, ds::rgb(0x2D5BFF));
    EXPECT_EQ(arc.stroke.cap, ui::canvas::LineCap::Round);
    EXPECT_FLOAT_EQ(arc.stroke.width, 7);
    // The arc's path first moves to its starting point, 20 + 14.5 = 34.5 at the height of the
    // centre.
    EXPECT_NEAR(arc.shape(0).point.x, 34.5f, 1e-4f);
    EXPECT_NEAR(arc.shape(0).point.y, 20, 1e-4f);
    // The square around the arc's full circle: 20 - 14.5 = 5.5 for the corner and 2 × 14.5 = 29
    // for the side.
    EXPECT_EQ(arc.shape(1).rect, (ui::Rect{5.5f, 5.5f, 29, 29}));
    EXPECT_NEAR(arc.shape(1).a, 0, 1e-4f) << "starts at 0 degrees";
    EXPECT_FLOAT_EQ(arc.shape(1).b, -90) << "a quarter clockwise on screen";
}

TEST(Spinner, ACanvasNarrowerThanTheRingDrawsNothing) {
    // The radius is what remains of the shorter side after the 11 px ring, halved: (10 - 11) / 2 =
    // -0.5. Paint has to stop on such a negative radius.
    EXPECT_FLOAT_EQ(spinner_radius({10, 40}), -0.5f);
    FrameRecorder frame({10, 40});
    SpinnerProgram::paint(frame, false, 0);
    EXPECT_TRUE(frame.ops.empty());
}

TEST(Spinner, AsksForFramesWhileShownAndStartsAgainWhenShownAnew) {
    auto spinner = [] {
        return ui::ElementOf<ui::NoMessage>(ui::Canvas(std::make_shared<SpinnerProgram>())
                                                .width(ui::Length::fixed(40))
                                                .height(ui::Length::fixed(40)));
    };
    ui::testing::Simulator<ui::NoMessage> sim(spinner());
    EXPECT_EQ(sim.advance(1s), 60) << "one frame after another";
    const auto& state = std::any_cast<const SpinnerState&>(sim.interface().tree().state);
    // The first frame only sets the start time, so the phase lags one frame behind the 60 counted.
    // The tolerance of 0.01 rad is about 2 ms of turning.
    ASSERT_TRUE(state.start.has_value());
    // 59 frames after the first: 59/60 s at 0.8 revolutions per second.
    EXPECT_NEAR(state.phase, spinner_phase(std::chrono::nanoseconds(983'333'333)), 0.01f);

    sim.show(ui::ElementOf<ui::NoMessage>(ui::Space(ui::Length::fixed(40), ui::Length::fixed(40))));
    sim.advance(20ms);  // the new view's first frame
    EXPECT_EQ(sim.advance(1s), 0) << "no spinner, no frames";
    sim.show(spinner());
    // The state is fetched from the tree again because the reference taken earlier belonged to the
    // spinner that was replaced. No frame has run since show, so the start time is still empty.
    const auto& fresh = std::any_cast<const SpinnerState&>(sim.interface().tree().state);
    EXPECT_FALSE(fresh.start.has_value());
    EXPECT_FLOAT_EQ(fresh.phase, 0) << "back at the top";
}

}  // namespace
}  // namespace qm::components
