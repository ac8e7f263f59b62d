/*
 * Compares a sine generator, stepped in cycles per sample, with std::sin over 400000 samples, then
 * checks its restart and its default state.
 */
#include <cmath>
#include <numbers>

#include <gtest/gtest.h>

#include <quillmarsh/dsp/sine_rotor.hpp>

namespace {

using qm::dsp::SineRotor;

TEST(SineRotor, FollowsTheSineOverManyPeriodsAndRestartsOnReset) {
    // Slow modulators and a fast one, over many periods (and across the wraps).
    for (const double step : {0.5 / 48000.0, 35.0 / 48000.0, 0.37 / 44100.0, 0.123}) {
        SCOPED_TRACE(step);
        SineRotor rotor(step);
        double phase = 0.0;
        double worst = 0.0;
        for (int n = 0; n < 400000; ++n) {
            worst =
                std::max(worst, std::abs(rotor.next() - std::sin(2.0 * std::numbers::pi * phase)));
            phase += step;
            // Wrapping the reference phase to [0, 1) keeps the argument of std::sin small, so its
            // rounding error does not grow with n.
            phase -= std::floor(phase);
        }
        EXPECT_LT(worst, 1e-9);
        rotor.reset();
        EXPECT_EQ(rotor.next(), 0.0);
        EXPECT_NEAR(rotor.next(), std::sin(2.0 * std::numbers::pi * step), 1e-15);
    }
    // Built without a step, it stays at phase zero.
    SineRotor still;
    EXPECT_EQ(still.next(), 0.0);
    EXPECT_EQ(still.next(), 0.0);
}

}  // namespace
