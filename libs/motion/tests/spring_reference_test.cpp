// The springs the motion state uses, checked against an independent solution of
// m·x'' + c·x' + k·x = 0: classic fourth-order Runge–Kutta with a 10 µs step, integrated here in
// double precision (no closed form shared with the code under test).
#include <algorithm>
#include <chrono>
#include <cmath>
#include <ostream>
#include <string>

#include <gtest/gtest.h>

#include <quillmarsh/ui/core/spring.hpp>

#include "motion_fixture.hpp"

namespace {

using qm::motion::testing::at_ms;
using qm::ui::Instant;
using qm::ui::motion::Spring;
using qm::ui::motion::SpringValue;

struct State {
    double x;  // position − target
    double v;
};

State derivative(const Spring& s, State y) {
    return {y.v, (-static_cast<double>(s.stiffness) * y.x - static_cast<double>(s.damping) * y.v) /
                     static_cast<double>(s.mass)};
}

State rk4(const Spring& s, State y, double h) {
    const auto add = [](State a, State b, double f) { return State{a.x + f * b.x, a.v + f * b.v}; };
    const State k1 = derivative(s, y);
    const State k2 = derivative(s, add(y, k1, h / 2));
    const State k3 = derivative(s, add(y, k2, h / 2));
    const State k4 = derivative(s, add(y, k3, h));
    return {y.x + h / 6 * (k1.x + 2 * k2.x + 2 * k3.x + k4.x),
            y.v + h / 6 * (k1.v + 2 * k2.v + 2 * k3.v + k4.v)};
}

// Integrates from `y` over `seconds` with fine steps.
State integrate(const Spring& s, State y, double seconds) {
    constexpr double kStep = 1e-5;
    const auto steps = static_cast<long>(std::llround(seconds / kStep));
    for (long i = 0; i < steps; ++i) {
        y = rk4(s, y, kStep);
    }
    return y;
}

struct Preset {
    const char* name;
    Spring spring;
    int frame_ms;
    bool visible_overshoot;
};

// Names the preset in test output instead of dumping its bytes (padding included).
void PrintTo(const Preset& preset, std::ostream* out) {
    *out << preset.name;
}

class SpringReference : public ::testing::TestWithParam<Preset> {};

// A spring moved from 0 to 1 follows the reference at every frame until it settles; once
// settled it sits exactly on 1, where the reference is within the settle tolerance.
TEST_P(SpringReference, FramesFollowTheReferenceUntilSettled) {
    const Preset& preset = GetParam();
    SpringValue value = SpringValue::from_to(preset.spring, 0.0f, 1.0f);
    State reference{-1.0, 0.0};
    Instant now = at_ms(0);
    value.advance(now);  // starts the clock
    int frames = 0;
    float highest = 0.0f;
    while (!value.is_settled() && frames < 2000) {
        now += std::chrono::milliseconds(preset.frame_ms);
        value.advance(now);
        reference = integrate(preset.spring, reference, preset.frame_ms / 1000.0);
        ++frames;
        highest = std::max(highest, value.position);
        if (!value.is_settled()) {
            EXPECT_NEAR(value.position, 1.0 + reference.x, 2e-5) << "frame " << frames;
            EXPECT_NEAR(value.velocity, reference.v, 2e-4) << "frame " << frames;
        }
    }
    ASSERT_TRUE(value.is_settled());
    EXPECT_EQ(value.position, 1.0f);
    EXPECT_EQ(value.velocity, 0.0f);
    EXPECT_LE(std::fabs(reference.x), 0.0011);
    EXPECT_LE(std::fabs(reference.v), 0.0011);
    // Only the bouncy preset overshoots visibly; the standard one by less than its tolerance.
    EXPECT_EQ(highest > 1.01f, preset.visible_overshoot);
    EXPECT_LE(highest, 1.2f);
}

// A long gap between frames lands where the exact solution is, with no growth of the overshoot.
TEST_P(SpringReference, OneLongGapLandsOnTheReference) {
    const Preset& preset = GetParam();
    for (const double gap_s : {0.05, 0.2, 10.0}) {
        SpringValue value = SpringValue::from_to(preset.spring, 0.0f, 1.0f);
        value.advance(at_ms(0));
        value.advance(at_ms(static_cast<std::int64_t>(gap_s * 1000)));
        const State reference = integrate(preset.spring, State{-1.0, 0.0}, gap_s);
        EXPECT_NEAR(value.position, 1.0 + reference.x, 2e-5) << gap_s << " s";
        EXPECT_LE(value.position, 1.2f) << gap_s << " s";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Presets, SpringReference,
    ::testing::Values(Preset{"standard", qm::ui::motion::SPRING_STANDARD, 16, false},
                      Preset{"bouncy", qm::ui::motion::SPRING_BOUNCY, 16, true},
                      Preset{"smooth", qm::ui::motion::SPRING_SMOOTH, 16, false},
                      Preset{"bouncy_at_7ms", qm::ui::motion::SPRING_BOUNCY, 7, true}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
