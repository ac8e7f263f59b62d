#include <cmath>
#include <limits>
#include <numbers>
#include <vector>

#include <gtest/gtest.h>

#include <quillmarsh/dsp/waveshaper.hpp>

namespace {

using namespace qm::dsp;

double scaled(double x, double drive) {
    return x * drive;
}
double soft_clip(double x, double drive) {
    return std::tanh(x * drive);
}

TEST(Waveshaper, LooksUpWithInterpolationAndClampsOutsideTheTable) {
    Waveshaper shaper({.curve = scaled,
                       .drive = 2.0f,
                       .table_length = 5,
                       .slice = 64,
                       .xfade_samples = 0,
                       .linear_xfade = true});  // entries -2, -1, 0, 1, 2
    struct Case {
        float x, y;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    for (const Case& c : {Case{0.25f, 0.5f}, Case{-0.75f, -1.5f}, Case{1.0f, 2.0f},
                          Case{7.0f, 2.0f}, Case{-1.0f, -2.0f}, Case{-3.0f, -2.0f}, Case{nan, 0.0f},
                          Case{std::numeric_limits<float>::infinity(), 2.0f}}) {
        EXPECT_FLOAT_EQ(shaper.process(1, c.x), c.y) << c.x;
    }
    EXPECT_EQ(shaper_lookup(std::vector<float>{3.0f}, 0.5f), 0.0f);  // too short to interpolate
}

// Runs the shaper on a constant input from `from` on and returns the outputs.
std::vector<float> run(Waveshaper& shaper, std::uint32_t from, std::uint32_t count, float x) {
    std::vector<float> out;
    for (std::uint32_t p = from; p < from + count; ++p) {
        out.push_back(shaper.process(p, x));
    }
    return out;
}

TEST(Waveshaper, BuildsANewDriveASliceAtATimeThenSwitches) {
    // 1024 entries in slices of 64: the build completes at the 16th control point (sample 240).
    Waveshaper shaper({.curve = scaled,
                       .drive = 1.0f,
                       .table_length = 1024,
                       .slice = 64,
                       .xfade_samples = 0,
                       .linear_xfade = true});
    shaper.set_drive(2.0f);
    EXPECT_EQ(shaper.target_drive(), 2.0f);
    const auto out = run(shaper, 0, 300, 0.5f);
    for (std::size_t i = 0; i < 240; ++i) {
        ASSERT_FLOAT_EQ(out[i], 0.5f) << i;
    }
    // Without a crossfade the new table is heard on the very sample its build completes.
    EXPECT_FLOAT_EQ(out[240], 1.0f);
    EXPECT_FLOAT_EQ(out[299], 1.0f);
    EXPECT_EQ(shaper.active_drive(), 2.0f);
    EXPECT_FALSE(shaper.is_changing());

    shaper.set_drive(2.0f);  // no change, nothing to build
    EXPECT_FALSE(shaper.is_changing());
}

TEST(Waveshaper, CrossfadesAndAppliesOnlyTheNewestQueuedDrive) {
    Waveshaper shaper({.curve = scaled,
                       .drive = 1.0f,
                       .table_length = 17,
                       .slice = 17,
                       .xfade_samples = 4,
                       .linear_xfade = true});  // one slice: built at the first tick
    shaper.set_drive(3.0f);
    const auto out = run(shaper, 0, 6, 0.5f);
    // Linear crossfade over 4 samples from 0.5 to 1.5.
    EXPECT_FLOAT_EQ(out[0], 0.75f);
    EXPECT_FLOAT_EQ(out[1], 1.0f);
    EXPECT_FLOAT_EQ(out[2], 1.25f);
    EXPECT_FLOAT_EQ(out[3], 1.5f);
    EXPECT_FLOAT_EQ(out[5], 1.5f);

    // Two requests during one change: only the second follows.
    shaper.set_drive(2.0f);
    shaper.process(16, 0.5f);  // built, crossfading
    shaper.set_drive(5.0f);
    shaper.set_drive(4.0f);
    EXPECT_EQ(shaper.target_drive(), 4.0f);
    run(shaper, 17, 15, 0.5f);  // the crossfade ends, the queued build starts
    EXPECT_EQ(shaper.active_drive(), 2.0f);
    run(shaper, 32, 8, 0.5f);
    EXPECT_EQ(shaper.active_drive(), 4.0f);
}

TEST(Waveshaper, EqualPowerCrossfadeKeepsThePowerOfUncorrelatedTables) {
    Waveshaper shaper({.curve = soft_clip,
                       .drive = 1.0f,
                       .table_length = 1025,
                       .slice = 2000,
                       .xfade_samples = 8,
                       .linear_xfade = false});
    shaper.set_drive(4.0f);
    const auto out = run(shaper, 0, 8, 1.0f);
    const float a = std::tanh(1.0f);
    const float b = std::tanh(4.0f);
    // At the halfway point of an equal-power fade both gains are cos(pi/4).
    EXPECT_NEAR(out[3], (a + b) * std::cos(0.25f * std::numbers::pi_v<float>), 1e-5f);
    EXPECT_NEAR(out[7], b, 1e-5f);
}

TEST(Waveshaper, ResetFinishesAnyChangeAtOnce) {
    Waveshaper building({.curve = scaled,
                         .drive = 1.0f,
                         .table_length = 1024,
                         .slice = 64,
                         .xfade_samples = 0,
                         .linear_xfade = true});
    building.set_drive(2.0f);
    building.process(0, 0.5f);
    building.reset();
    EXPECT_FALSE(building.is_changing());
    EXPECT_FLOAT_EQ(building.process(1, 0.5f), 1.0f);

    Waveshaper fading({.curve = scaled,
                       .drive = 1.0f,
                       .table_length = 17,
                       .slice = 17,
                       .xfade_samples = 100,
                       .linear_xfade = true});
    fading.set_drive(2.0f);
    fading.process(0, 0.5f);  // crossfading now
    fading.set_drive(3.0f);   // queued
    fading.reset();
    EXPECT_EQ(fading.active_drive(), 3.0f);
    EXPECT_FLOAT_EQ(fading.process(1, 0.5f), 1.5f);
}

}  // namespace
