/*
 * Sweeps tanh_fast against std::tanh from -20 to 20, then pins its exact results at zero, far out
 * and at the infinities, and its passing on of NaN.
 */
#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include <quillmarsh/dsp/numeric.hpp>

namespace qm::dsp {
namespace {

TEST(TanhFast, StaysWithinAFewUlpsOfTanhAndKeepsItsFixedPoints) {
    float worst = 0.0f;
    for (int i = -400000; i <= 400000; ++i) {
        const float x = static_cast<float>(i) * 5e-5f;
        worst = std::fmax(worst, std::fabs(tanh_fast(x) - std::tanh(x)));
    }
    // An absolute bound, about five times 2^-24, the spacing of floats just below 1.
    EXPECT_LT(worst, 3e-7f);
    EXPECT_EQ(tanh_fast(0.0f), 0.0f);
    EXPECT_EQ(tanh_fast(100.0f), 1.0f);
    EXPECT_EQ(tanh_fast(-100.0f), -1.0f);
    EXPECT_EQ(tanh_fast(std::numeric_limits<float>::infinity()), 1.0f);
    EXPECT_EQ(tanh_fast(-std::numeric_limits<float>::infinity()), -1.0f);
    EXPECT_TRUE(std::isnan(tanh_fast(std::numeric_limits<float>::quiet_NaN())));
}

}  // namespace
}  // namespace qm::dsp
