#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include <quillmarsh/dsp/rms_window.hpp>

namespace {

using qm::dsp::RmsWindow;

TEST(RmsWindow, ReadsTheLevelOfTheLast256Samples) {
    RmsWindow window;
    EXPECT_EQ(window.level_db(), -std::numeric_limits<float>::infinity());
    for (int i = 0; i < 256; ++i) {
        window.push(i % 2 == 0 ? 0.5f : -0.5f);
    }
    EXPECT_FLOAT_EQ(window.level_db(), 20.0f * std::log10(0.5f));
    // Half the window at 0.5 and half silent: the mean square halves.
    for (int i = 0; i < 128; ++i) {
        window.push(0.0f);
    }
    EXPECT_NEAR(window.level_db(), 20.0f * std::log10(0.5f / std::sqrt(2.0f)), 1e-4f);
}

TEST(RmsWindow, SilenceAfterNoiseReadsMinusInfinityWhateverTheResidue) {
    RmsWindow window;
    // Values of very different size leave a rounding residue in the running sum.
    for (int i = 0; i < 300; ++i) {
        window.push(i % 3 == 0 ? 1e-20f : 0.9f);
    }
    for (int i = 0; i < 255; ++i) {
        window.push(0.0f);
    }
    EXPECT_GT(window.level_db(), -std::numeric_limits<float>::infinity());  // one square left
    window.push(0.0f);
    EXPECT_EQ(window.level_db(), -std::numeric_limits<float>::infinity());
}

}  // namespace
