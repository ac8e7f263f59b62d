/*
 * Checks the pitch histogram on hand-made bins with no audio involved: how a pitch maps to a
 * logarithmic bin, how a quantile is read back as a pitch, and which pitch candidates are kept.
 * The quantile cases fill the bins directly and pass their total weight along. Expected values
 * come from the same 48-per-octave scale as the bins, so a change of scale breaks both.
 */
#include <cmath>

#include <gtest/gtest.h>

#include "baby/pitch_histogram.hpp"

namespace {

using namespace qm::effects::baby;

TEST(BabyPitchHistogram, BinsAre48thsOfAnOctaveFrom50Hz) {
    struct Case {
        double hz;
        std::int64_t bin;
    };
    // The bin is the whole part of 48 * log2(hz / 50): 150 Hz gives 76.08, hence 76. Pitches off
    // either end land in the edge bins, 0 and 191.
    const Case cases[] = {{50.0, 0},   {49.0, 0},    {100.0, 48},  {99.99, 47},
                          {150.0, 76}, {400.0, 144}, {794.0, 191}, {5000.0, 191}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.hz);
        EXPECT_EQ(pitch_bin(c.hz), c.bin);
    }
}

TEST(BabyPitchHistogram, QuantilesInterpolateWithinTheirBinAndStayInRange) {
    PitchHistogram bins{};
    bins[48] = 1.0;  // 100 Hz
    bins[96] = 3.0;  // 200 Hz
    struct Case {
        double q;
        double hz;
    };
    const Case cases[] = {
        {0.25, 50.0 * std::exp2((48.0 + 1.0) / 48.0)},  // all of bin 48: its upper edge
        {0.125, 50.0 * std::exp2(48.5 / 48.0)},         // half of it
        {0.5, 50.0 * std::exp2((96.0 + 1.0 / 3.0) / 48.0)},
        {1.0, 50.0 * std::exp2(97.0 / 48.0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.q);
        EXPECT_NEAR(pitch_quantile(bins, 4.0, c.q, 0, 0.0, -1.0), c.hz, 1e-9);
    }
    // A prior weighs in at its bin: target 4 of 8, one below it, so 3/4 into the prior bin.
    EXPECT_NEAR(pitch_quantile(bins, 4.0, 0.5, 76, 4.0, -1.0), 50.0 * std::exp2(76.75 / 48.0),
                1e-9);
    // Clamped to 70 to 300 Hz; an unreachable target gives the fallback.
    PitchHistogram low{};
    low[0] = 1.0;
    EXPECT_EQ(pitch_quantile(low, 1.0, 0.5, 0, 0.0, -1.0), 70.0);
    PitchHistogram high{};
    high[191] = 1.0;
    EXPECT_EQ(pitch_quantile(high, 1.0, 0.5, 0, 0.0, -1.0), 300.0);
    EXPECT_EQ(pitch_quantile(bins, 4.0, 1.5, 0, 0.0, -1.0), -1.0);
}

TEST(BabyPitchHistogram, CandidatesKeepTheirRangeAndDistance) {
    F0Candidates candidates;
    for (const double f : {50.0, 49.99, 700.0, 700.01, 100.0, 100.0 * std::exp2(0.0399),
                           100.0 * std::exp2(0.0401), 100.0 / std::exp2(0.0399)}) {
        candidates.add(f);
    }
    ASSERT_EQ(candidates.count, 4u);
    EXPECT_EQ(candidates.f0[0], 50.0);
    EXPECT_EQ(candidates.f0[1], 700.0);
    EXPECT_EQ(candidates.f0[2], 100.0);
    EXPECT_EQ(candidates.f0[3], 100.0 * std::exp2(0.0401));

    // These 40 values lie 0.05 octave apart and end near 232 Hz, so neither range nor distance
    // refuses one; the count stops at the capacity.
    F0Candidates full;
    for (int i = 0; i < 40; ++i) {
        full.add(60.0 * std::exp2(0.05 * i));
    }
    EXPECT_EQ(full.count, 32u);
}

}  // namespace
