// The numbered thresholds of the WORLD stages, from both sides: which input still counts and
// which no longer does.

#include <cmath>
#include <span>
#include <vector>

#include <gtest/gtest.h>

#include <quillmarsh/dsp/world/d4c.hpp>
#include <quillmarsh/dsp/world/stonemask.hpp>
#include <quillmarsh/dsp/world/synth.hpp>

#include "world_signals.hpp"

namespace {

using namespace qm::dsp::world;
namespace signals = qm::dsp::world::signals;

// StoneMask keeps its refinement only when it moves f0 by at most 20 %. For a 150 Hz sine the
// refinement lands near 150 Hz from each of these estimates, so the share decides.
TEST(WorldBoundaries, StoneMaskAcceptsACorrectionOfUpToTwentyPercent) {
    const std::vector<double> x = signals::sine(150.0, 9600);
    StoneMask stone_mask(48000, 3603);
    struct Case {
        double estimate;
        double correction;  // |150 - estimate| / estimate, near enough
        bool accepted;
    };
    const Case cases[] = {
        {126.0, 0.188, true},  {125.0, 0.197, true}, {124.0, 0.207, false}, {182.0, 0.187, true},
        {185.0, 0.203, false}, {140.0, 0.071, true}, {120.0, 0.248, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.estimate);
        const double refined = stone_mask.refine(x, 0.1, c.estimate);
        if (c.accepted) {
            EXPECT_NEAR(refined, 150.0, 2.5);
        } else {
            EXPECT_EQ(refined, c.estimate);
        }
    }
}

// LoveTrain: the power up to 4000 Hz over the power up to 7900 Hz (both from 100 Hz). Two tones
// of equal power, one at 1000 Hz, the other just inside or just outside a limit. At the lowest
// f0 (40 Hz) the window is long enough that a tone leaks no further than about 40 Hz.
TEST(WorldBoundaries, LoveTrainSplitsItsBandsAt4000And7900Hz) {
    struct Case {
        double second_tone_hz;
        double ratio;
    };
    const Case cases[] = {
        {3940.0, 1.0},  // both below 4000 Hz
        {4060.0, 0.5},  // the second counts only in the whole
        {7840.0, 0.5},
        {7960.0, 1.0},  // beyond 7900 Hz the second counts nowhere
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.second_tone_hz);
        std::vector<double> x = signals::sine(1000.0, 9600, 0.3);
        const std::vector<double> second = signals::sine(c.second_tone_hz, 9600, 0.3);
        for (std::size_t i = 0; i < x.size(); ++i) {
            x[i] += second[i];
        }
        D4c d4c(48000, 4096, 0.85);
        EXPECT_NEAR(d4c.love_train(x, 0.1, 40.0), c.ratio, 0.01);
    }
}

// Noise frames through an envelope with empty bins: an empty bin stands for a power of 1e-12.
std::vector<double> render_noise(double empty_bin_power) {
    std::vector<double> spectrum(2049, 1e-4);
    for (std::size_t b = 1200; b < spectrum.size(); ++b) {
        spectrum[b] = empty_bin_power;
    }
    const std::vector<double> aperiodicity(2049, 1.0);
    WorldSynthesizer synthesizer(48000, 5.0, 4096, 64, 64);
    std::vector<double> out;
    std::vector<double> block(64);
    for (int k = 0; k < 12; ++k) {
        synthesizer.push_frame(0.0, spectrum, aperiodicity);
        while (synthesizer.render(block)) {
            out.insert(out.end(), block.begin(), block.end());
        }
    }
    return out;
}

TEST(WorldBoundaries, SynthesizerTreatsAnEmptyEnvelopeBinAsAPowerOf1e12) {
    const std::vector<double> empty = render_noise(0.0);
    ASSERT_GT(empty.size(), 1000u);
    EXPECT_EQ(empty, render_noise(1e-12));
    EXPECT_NE(empty, render_noise(1e-11));
}

}  // namespace
