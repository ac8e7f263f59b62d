/*
 * Checks spring motion at three levels: the coefficients for one time step, a single animated
 * value, and a group of widget springs sharing one clock. The coefficients are compared with a
 * separate solution of the same oscillator, which the single-value test reuses for its expected
 * position and speed. The group is in turn compared with a single spring frame by frame.
 * Throughout, the first step only starts the clock, later steps move by the time elapsed, and
 * coming to rest puts the value exactly on its target and clears the clock.
 */
#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include <quillmarsh/ui/core/spring.hpp>

namespace qm::ui::motion {
namespace {

using std::chrono::milliseconds;

// The free motion of a damped oscillator from (x0, v0), written as the textbook solutions
// (amplitude and phase form), independent of the transition matrix under test.
struct Exact {
    // Displacement from the rest point, which is 0 here. A spring going from 0 to a target of 1
    // therefore starts at -1.
    double x;
    double v;
};
// Picks one of three solutions by the damping ratio z. For stiffness 100, damping 20 and mass 1, w
// is 10 and z is 20 / (2 * 10) = 1, the critical case. Negative damping is raised to zero first,
// which gives a plain oscillation.
Exact free_motion(const Spring& s, double x0, double v0, double t) {
    const double k = s.stiffness, m = s.mass, c = std::max<double>(s.damping, 0.0);
    const double w = std::sqrt(k / m);
    const double z = c / (2.0 * std::sqrt(k * m));
    // Near z = 1 the other two forms divide by a term that goes to zero (wd, or r1 - r2), so a
    // narrow band uses the critical form. Damping 20.001 gives z = 1.00005, inside the band;
    // 20.004 gives 1.0002, outside it.
    if (std::fabs(z - 1.0) < 1e-4) {
        const double e = std::exp(-w * t);
        // Chosen so that the speed at t = 0, which is b - w * x0, equals v0.
        const double b = v0 + w * x0;
        return {(x0 + b * t) * e, (b - w * (x0 + b * t)) * e};
    }
    if (z < 1.0) {
        const double wd = w * std::sqrt(1.0 - z * z);
        const double e = std::exp(-z * w * t);
        // q makes the starting speed come out right: at t = 0 the derivative is q * wd - z * w *
        // x0, which is v0.
        const double p = x0, q = (v0 + z * w * x0) / wd;
        const double x = e * (p * std::cos(wd * t) + q * std::sin(wd * t));
        // This differentiates the oscillating factor only; the return below adds the share of the
        // decaying envelope, -z * w * x.
        const double dx = e * (-p * wd * std::sin(wd * t) + q * wd * std::cos(wd * t));
        return {x, dx - z * w * x};
    }
    const double r = std::sqrt(z * z - 1.0);
    // Two decay rates, both negative. c1 and c2 then solve c1 + c2 = x0 and c1 * r1 + c2 * r2 =
    // v0.
    const double r1 = -w * (z - r), r2 = -w * (z + r);
    const double c1 = (v0 - r2 * x0) / (r1 - r2);
    const double c2 = x0 - c1;
    return {c1 * std::exp(r1 * t) + c2 * std::exp(r2 * t),
            c1 * r1 * std::exp(r1 * t) + c2 * r2 * std::exp(r2 * t)};
}

TEST(Spring, CoefficientsFollowTheClosedFormsOfEveryDampingRegime) {
    struct Case {
        const char* name;
        Spring spring;
        double t;
        double x0;
        double v0;
    };
    // The times and starting speeds vary so that all four coefficients matter: with v0 = 0 alone,
    // b and d would go untested.
    const Case cases[] = {
        {"standard (under-damped)", SPRING_STANDARD, 0.016, -1.0, 0.0},
        {"standard, late", SPRING_STANDARD, 0.25, -1.0, 3.0},
        {"bouncy (under-damped)", SPRING_BOUNCY, 0.1, 1.0, -2.0},
        {"bouncy overshoot", SPRING_BOUNCY, 0.3, -1.0, 0.0},
        {"smooth (over-damped)", SPRING_SMOOTH, 0.05, -1.0, 0.0},
        {"smooth, with speed", SPRING_SMOOTH, 0.4, 0.5, 4.0},
        {"critical (zeta 1)", {100.0f, 20.0f, 1.0f}, 0.08, -1.0, 1.0},
        {"zeta within 1e-4 of 1", {100.0f, 20.001f, 1.0f}, 0.2, 2.0, 0.0},
        {"zeta 1.0002 is over-damped", {100.0f, 20.004f, 1.0f}, 0.2, 2.0, 0.0},
        {"heavier mass", {600.0f, 46.0f, 2.5f}, 0.1, -1.0, 0.0},
        {"negative damping counts as none", {100.0f, -5.0f, 1.0f}, 0.3, 1.0, 0.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto k = damped_spring_coefficients(c.spring, c.t);
        ASSERT_TRUE(k.has_value());
        const Exact want = free_motion(c.spring, c.x0, c.v0, c.t);
        // The coefficients form a 2 by 2 matrix: a and b give the new position from the old
        // position and speed, c and d the new speed. The tolerance has a fixed and a relative
        // part, so it still works when the expected value is near zero.
        EXPECT_NEAR(k->a * c.x0 + k->b * c.v0, want.x, 1e-5 + 1e-5 * std::fabs(want.x));
        EXPECT_NEAR(k->c * c.x0 + k->d * c.v0, want.v, 1e-4 + 1e-5 * std::fabs(want.v));
    }
    // Zero damping is a plain oscillation, and a negative one behaves exactly like it.
    const auto undamped = damped_spring_coefficients({100.0f, 0.0f, 1.0f}, 0.3);
    const auto negative = damped_spring_coefficients({100.0f, -5.0f, 1.0f}, 0.3);
    ASSERT_TRUE(undamped && negative);
    // Stiffness 100 and mass 1 give 10 radians per second, so after 0.3 s the position factor is
    // cos(3.0).
    EXPECT_FLOAT_EQ(undamped->a, static_cast<float>(std::cos(3.0)));
    EXPECT_EQ(undamped->a, negative->a);
    EXPECT_EQ(undamped->b, negative->b);
}

TEST(Spring, InvalidParametersHaveNoCoefficients) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // Stiffness and mass must be above zero, and NaN or infinite parameters are refused as well.
    // Negative damping is missing from this list because it is accepted and counts as zero.
    const Spring invalid[] = {{0.0f, 46.0f, 1.0f},  {600.0f, 46.0f, 0.0f}, {-1.0f, 46.0f, 1.0f},
                              {nan, 46.0f, 1.0f},   {600.0f, nan, 1.0f},   {600.0f, inf, 1.0f},
                              {600.0f, 46.0f, inf}, {600.0f, 46.0f, -2.0f}};
    for (const Spring& s : invalid) {
        EXPECT_FALSE(damped_spring_coefficients(s, 0.016).has_value())
            << s.stiffness << " " << s.damping << " " << s.mass;
    }
}

TEST(Spring, PresetsSettleExactlyOnTheirTargetAtSixtyFrames) {
    for (const Spring preset : {SPRING_STANDARD, SPRING_BOUNCY, SPRING_SMOOTH}) {
        auto v = SpringValue::from_to(preset, 0.0f, 1.0f);
        const Instant start{};
        int frame = 0;
        float max_position = 0.0f;
        // The limit of 600 frames, about ten seconds, keeps a spring that fails to settle from
        // hanging the test.
        while (!v.is_settled() && frame < 600) {
            v.advance(start + frame * std::chrono::microseconds(16'667));
            max_position = std::max(max_position, v.position);
            ++frame;
        }
        // Exact equality is intended: settling assigns the target instead of stopping somewhere
        // within the tolerance.
        EXPECT_EQ(v.position, 1.0f);
        EXPECT_EQ(v.velocity, 0.0f);
        EXPECT_FALSE(v.last.has_value());
        EXPECT_LT(frame, 240) << "settles within four seconds";
        if (preset == SPRING_SMOOTH) {
            EXPECT_LE(max_position, 1.0f) << "over-damped never overshoots";
        }
        if (preset == SPRING_BOUNCY) {
            EXPECT_GT(max_position, 1.05f) << "visible overshoot";
        }
    }
}

TEST(Spring, AdvanceStartsTheClockThenStepsExactly) {
    auto v = SpringValue::from_to(SPRING_BOUNCY, 0.0f, 1.0f);
    const Instant t0{};

    EXPECT_EQ(v.advance(t0), 0.0f);  // only starts the clock
    EXPECT_EQ(v.position, 0.0f);
    EXPECT_EQ(v.last, t0);

    const Instant t1 = t0 + milliseconds(50);
    v.advance(t1);
    // free_motion measures from the target, so the start at 0 becomes -1, and the target 1 is
    // added back to its result below.
    const Exact want = free_motion(SPRING_BOUNCY, -1.0, 0.0, 0.05);
    EXPECT_NEAR(v.position, 1.0 + want.x, 1e-5);
    EXPECT_NEAR(v.velocity, want.v, 1e-4);

    // The same instant again, or an earlier one, changes nothing.
    const SpringValue before = v;
    // advance returns the absolute speed, so a repeated instant reports the unchanged one.
    EXPECT_EQ(v.advance(t1), std::fabs(before.velocity));
    v.advance(t0);
    EXPECT_EQ(v.position, before.position);
    EXPECT_EQ(v.velocity, before.velocity);
    EXPECT_EQ(v.last, t1);

    // A ten-second gap lands on the target, at rest.
    EXPECT_EQ(v.advance(t1 + std::chrono::seconds(10)), 0.0f);
    EXPECT_EQ(v.position, 1.0f);
    EXPECT_FALSE(v.last.has_value());
    // At rest, a step only clears the clock.
    EXPECT_EQ(v.advance(t1 + std::chrono::seconds(11)), 0.0f);
    EXPECT_FALSE(v.last.has_value());
}

TEST(Spring, SnapInvalidParametersAndNaNLandOnTheTarget) {
    const Instant t0{};
    const Instant t1 = t0 + milliseconds(16);
    struct Case {
        const char* name;
        SpringValue value;
    };
    const auto moving = [](Spring spring, float position) {
        return SpringValue::from_to(spring, position, 1.0f);
    };
    // A valid spring with snap set, so the flag alone must cause the jump.
    auto snapping = moving(SPRING_STANDARD, 0.0f);
    snapping.snap = true;
    const Case cases[] = {
        {"snap", snapping},
        {"zero stiffness", moving({0.0f, 46.0f, 1.0f}, 0.0f)},
        {"zero mass", moving({600.0f, 46.0f, 0.0f}, 0.0f)},
        {"NaN position", moving(SPRING_STANDARD, std::numeric_limits<float>::quiet_NaN())},
    };
    // Copied on purpose: the cases are const and advance changes the value.
    for (Case c : cases) {
        SCOPED_TRACE(c.name);
        c.value.advance(t0);
        EXPECT_FALSE(c.value.is_settled()) << "the first step only starts the clock";
        EXPECT_EQ(c.value.advance(t1), 0.0f);
        EXPECT_EQ(c.value.position, 1.0f);
        EXPECT_EQ(c.value.velocity, 0.0f);
        EXPECT_FALSE(c.value.last.has_value());
    }
    // Retargeting a snapping spring puts it there at once.
    SpringValue v;
    v.snap = true;
    // A running clock is set by hand so that the check below can see retarget clear it.
    v.last = t0;
    v.retarget(0.25f);
    EXPECT_EQ(v.position, 0.25f);
    EXPECT_FALSE(v.last.has_value());
}

TEST(Spring, SettledIsInclusiveOfTheTolerance) {
    // The distance to the target, 0.5, and the speed both equal the tolerance. The second check
    // uses a negative speed, so it is the magnitude that must count.
    auto v = SpringValue::from_to(SPRING_STANDARD, 1.5f, 1.0f);
    v.velocity = 0.5f;
    v.tolerance = 0.5f;
    EXPECT_TRUE(v.is_settled());
    v.velocity = -0.5001f;
    EXPECT_FALSE(v.is_settled());
}

TEST(SpringGroup, StepsAllSpringsOnOneClockLikeSingleSprings) {
    std::array<WidgetSpring, 2> group{WidgetSpring{.position = 0.0f, .target = 1.0f},
                                      WidgetSpring{.position = 1.0f, .target = 1.0f}};
    auto reference = SpringValue::from_to(SPRING_STANDARD, 0.0f, 1.0f);
    // The reference has to settle by the group's tolerance, or it could land on the target in a
    // different frame and break the exact comparisons below.
    reference.tolerance = 0.01f;
    std::optional<Instant> clock;
    const Instant t0{};

    // True means that a spring is still moving and another frame is wanted.
    EXPECT_TRUE(step_spring_group(clock, group, t0));
    EXPECT_EQ(clock, t0);
    EXPECT_EQ(group[0].position, 0.0f);
    reference.advance(t0);

    int frames = 1;
    Instant now = t0;
    // now is advanced inside the condition, so the body gives the reference the same instant the
    // group has just used. The call that returns false has already put the group at rest, and the
    // loop ends without stepping the reference.
    while (step_spring_group(clock, group, now += milliseconds(16))) {
        reference.advance(now);
        EXPECT_EQ(group[0].position, reference.position);
        EXPECT_EQ(group[1].position, 1.0f) << "a spring at rest stays put";
        EXPECT_EQ(clock, now);
        ASSERT_LT(++frames, 200);
    }
    EXPECT_EQ(group[0].position, 1.0f);
    EXPECT_EQ(group[0].velocity, 0.0f);
    EXPECT_FALSE(clock.has_value());

    // All at rest: the clock is cleared and nothing asks for frames.
    clock = now;
    EXPECT_FALSE(step_spring_group(clock, group, now + milliseconds(16)));
    EXPECT_FALSE(clock.has_value());
}

TEST(SpringGroup, ClockStandingStillMovesNothingAndInvalidSpringsSnap) {
    std::array<WidgetSpring, 2> group{WidgetSpring{.position = 0.0f, .target = 1.0f},
                                      WidgetSpring{.mass = 0.0f, .target = 2.0f}};
    // Starting away from zero leaves room for an instant before the clock.
    const Instant t0 = Instant{} + std::chrono::seconds(5);
    std::optional<Instant> clock = t0;
    // An earlier or equal instant still asks for frames, since the springs are not at rest, but
    // moves nothing and leaves the clock at t0.
    EXPECT_TRUE(step_spring_group(clock, group, t0 - milliseconds(1)));
    EXPECT_TRUE(step_spring_group(clock, group, t0));
    EXPECT_EQ(group[0].position, 0.0f);
    EXPECT_EQ(clock, t0);

    // The second spring has zero mass and jumps to its target; the result is still true because
    // the first is under way.
    EXPECT_TRUE(step_spring_group(clock, group, t0 + milliseconds(16)));
    EXPECT_GT(group[0].position, 0.0f);
    EXPECT_EQ(group[1].position, 2.0f) << "no coefficients: straight to the target";
    EXPECT_EQ(group[1].velocity, 0.0f);
}

}  // namespace
}  // namespace qm::ui::motion
