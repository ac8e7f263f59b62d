/*
 * Checks a ramp that moves a value to its target in a given number of steps, counted down in
 * remaining and interpolated from start.
 */
#include <gtest/gtest.h>

#include <quillmarsh/dsp/linear_ramp.hpp>

namespace {

using qm::dsp::LinearRamp;

TEST(LinearRamp, LandsExactlyOnTheTargetAtTheLastStep) {
    LinearRamp ramp = LinearRamp::at_rest(1.0f);
    ramp.glide_to(0.1f, 3);
    // One third of the way from 1 to 0.1: 1 - 0.9 / 3 = 0.7.
    EXPECT_FLOAT_EQ(ramp.step(), 0.7f);
    EXPECT_FLOAT_EQ(ramp.step(), 0.4f);
    EXPECT_EQ(ramp.step(), 0.1f);  // exactly, not 1 + (0.1 - 1) * 3 / 3 rounded
    EXPECT_FALSE(ramp.is_moving());
    EXPECT_EQ(ramp.step(), 0.1f);  // at rest nothing changes
}

TEST(LinearRamp, InterpolatesInDoublePrecision) {
    LinearRamp ramp = LinearRamp::at_rest(0.0f);
    ramp.glide_to(1.0f, 960);
    ramp.step();
    EXPECT_EQ(ramp.current, static_cast<float>(1.0 / 960.0));
}

TEST(LinearRamp, ZeroStepsAndRetargetingMidway) {
    LinearRamp ramp = LinearRamp::at_rest(0.0f);
    // Zero steps must not divide by zero: the ramp jumps and start moves along with current.
    ramp.glide_to(2.0f, 0);
    EXPECT_EQ(ramp.current, 2.0f);
    EXPECT_EQ(ramp.start, 2.0f);
    EXPECT_EQ(ramp.remaining, 0u);

    ramp.glide_to(4.0f, 2);
    ramp.step();             // 3
    ramp.glide_to(0.0f, 3);  // starts again from where it is
    EXPECT_EQ(ramp.start, 3.0f);
    EXPECT_EQ(ramp.step(), 2.0f);
    // Snap drops the two steps still left and takes the target.
    ramp.snap();
    EXPECT_EQ(ramp.current, 0.0f);
    EXPECT_FALSE(ramp.is_moving());
}

}  // namespace
