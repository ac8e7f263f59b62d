// The child style's levers on scripted frames: the envelope warp, the contour's floor, hold and
// lift, and the shaping of envelope and aperiodicity.
#include "baby/baby_levers.hpp"

#include <cmath>
#include <numbers>
#include <vector>

#include <gtest/gtest.h>

namespace qm::effects::baby {
namespace {

constexpr std::size_t kBins = BabyLevers::kBins;
constexpr double kSemitone = std::numbers::ln2 / 12.0;

std::size_t bin_of(double hz) {
    return static_cast<std::size_t>(std::lround(hz / BabyLevers::kBinHz));
}

// A voiced, trusted frame `dev` (natural-log units) away from a 200 Hz median.
BabyContourInput voiced(double dev, double level_db = 0.0, bool onset = false) {
    return {.log_f0 = std::log(200.0) + dev,
            .median_hz = 200.0,
            .expression = 1.0,
            .level_db = level_db,
            .voiced = true,
            .onset = onset,
            .unity = false};
}

TEST(BabyLevers, TheWarpMovesFormantsUpByTheFactorBelowTheTransitionBand) {
    BabyLevers levers(BabyTuning{});
    std::vector<double> source(kBins, 1e-6);
    source[100] = 1.0;  // a formant at 1172 Hz
    std::vector<double> out(kBins);

    levers.warp_spectrum(1.0, source, 1.0, out);
    EXPECT_EQ(out, source);  // a factor of 1 is the identity

    for (const double alpha : {1.2, 1.5, 1.9}) {
        levers.warp_spectrum(alpha, source, 0.5, out);
        const auto peak = std::ranges::max_element(out) - out.begin();
        EXPECT_NEAR(static_cast<double>(peak), 100.0 * alpha, 1.0) << alpha;
        EXPECT_LE(out[static_cast<std::size_t>(peak)], 0.5) << alpha;
    }
    // Above the transition band the factor is 1 + (alpha - 1) x warpTop.
    levers.warp_spectrum(1.5, source, 1.0, out);
    const std::size_t high = bin_of(10000.0);
    EXPECT_DOUBLE_EQ(levers.warp_map()[high], static_cast<double>(high) / 1.3);
    EXPECT_DOUBLE_EQ(levers.warp_map()[50], 50.0 / 1.5);
}

TEST(BabyLevers, TheWarpInterpolatesTheSourceAtEveryEntryOfItsMap) {
    // Every bin, through the transition band and past the end of a short source (whose top bin
    // is then taken), equals the linear interpolation at the map's entry; the map's entries at
    // the two factors agree with their divisions.
    BabyLevers levers(BabyTuning{});
    for (const std::size_t size : {kBins, std::size_t{700}}) {
        std::vector<double> source(size);
        for (std::size_t k = 0; k < size; ++k) {
            source[k] = 1.0 + std::sin(0.37 * static_cast<double>(k)) * 0.9;
        }
        std::vector<double> out(kBins, -1.0);
        for (const double alpha : {0.7, 1.0, 1.37, 1.9}) {
            SCOPED_TRACE(::testing::Message() << size << " " << alpha);
            levers.warp_spectrum(alpha, source, 0.25, out);
            const std::span<const double> map = levers.warp_map();
            const double top = (alpha - 1.0) * BabyTuning{}.warp_top + 1.0;
            EXPECT_EQ(map[kBins - 2], static_cast<double>(kBins - 2) / top);
            EXPECT_EQ(map[kBins - 1], static_cast<double>(kBins - 1) / top);
            EXPECT_EQ(map[bin_of(1000.0) + 1], static_cast<double>(bin_of(1000.0) + 1) / alpha);
            for (std::size_t k = 0; k < size; ++k) {
                const double s = map[k];
                const auto i = static_cast<std::size_t>(std::floor(s));
                const double frac = s - std::floor(s);
                const double expected =
                    i + 1 < size ? 0.25 * (source[i] * (1.0 - frac) + source[i + 1] * frac)
                                 : 0.25 * source.back();
                ASSERT_EQ(out[k], expected) << k;
            }
        }
    }
}

TEST(BabyLevers, TheFloorStaysWhereItStartsWithoutAStep) {
    struct Case {
        double step_st;
        bool floor_moves;
    };
    for (const Case c : {Case{0.0, false}, Case{0.05, true}}) {
        BabyTuning tuning;
        tuning.p15_step_st = c.step_st;
        BabyLevers levers(tuning);
        levers.warp_f0(voiced(-0.4, 0.0, true));
        for (int i = 0; i < 200; ++i) {
            levers.warp_f0(voiced(-0.4));
        }
        const double start = -2.0 * kSemitone;
        if (c.floor_moves) {
            EXPECT_LT(levers.floor_dev(), start - 0.1);  // it follows the voice down
            EXPECT_GE(levers.floor_dev(), -std::numbers::ln2);
        } else {
            EXPECT_EQ(levers.floor_dev(), start);
        }
    }
}

TEST(BabyLevers, ACreakyFrameKeepsTheContour) {
    BabyLevers levers(BabyTuning{});
    double y = levers.warp_f0(voiced(0.1, 0.0, true));
    for (int i = 0; i < 10; ++i) {
        y = levers.warp_f0(voiced(0.1));
    }
    // Far below creakRatio x median, then flagged unstable: the contour holds.
    EXPECT_EQ(levers.warp_f0(voiced(std::log(0.5))), y);
    BabyContourInput unstable = voiced(0.3);
    unstable.pitch_unstable = true;
    EXPECT_EQ(levers.warp_f0(unstable), y);
    EXPECT_NE(levers.warp_f0(voiced(0.3)), y);
}

TEST(BabyLevers, TheLateLiftRampsToItsHeightAndNoFurther) {
    BabyLevers levers(BabyTuning{});  // 2 st, after 80 ms, on a 6 dB drop, over 120 ms
    levers.warp_f0(voiced(0.0, 0.0, true));
    for (int i = 0; i < 10; ++i) {  // a drop before 80 ms lifts nothing
        levers.warp_f0(voiced(0.0, -10.0));
        EXPECT_EQ(levers.lift_st(), 0.0);
    }
    for (int i = 0; i < 10; ++i) {
        levers.warp_f0(voiced(0.0, 0.0));
    }
    double previous = 0.0;
    for (int frame = 1; frame <= 40; ++frame) {
        levers.warp_f0(voiced(0.0, -10.0));
        EXPECT_LE(levers.lift_st(), 2.0);
        EXPECT_GE(levers.lift_st(), previous);
        previous = levers.lift_st();
        if (frame >= 24) {
            EXPECT_NEAR(levers.lift_st(), 2.0, 1e-12) << frame;
        } else {
            EXPECT_LT(levers.lift_st(), 2.0) << frame;
        }
    }
}

TEST(BabyLevers, UnvoicedFramesGetOnlyTheEqualiserUnlessLispOrBurstAreOn) {
    BabyLevers levers(BabyTuning{});  // treble -3 dB above 8 kHz, h1 +4 dB
    std::vector<double> envelope(kBins, 1.0);
    levers.shape_spectrum(0.0, -20.0, envelope);
    EXPECT_EQ(envelope[bin_of(1000.0)], 1.0);
    EXPECT_EQ(envelope[bin_of(6900.0)], 1.0);
    EXPECT_DOUBLE_EQ(envelope[bin_of(10000.0)], std::pow(10.0, -0.3));

    std::vector<double> voiced_envelope(kBins, 1.0);
    levers.shape_spectrum(200.0, -20.0, voiced_envelope);
    EXPECT_DOUBLE_EQ(voiced_envelope[bin_of(200.0)], std::pow(10.0, 0.4));  // first harmonic
    EXPECT_EQ(voiced_envelope[bin_of(500.0)], 1.0);                         // above 2 f0
    for (const double hz : {250.0, 300.0, 380.0}) {  // fading out between 1.2 and 2 f0
        const double f = static_cast<double>(bin_of(hz)) * BabyLevers::kBinHz;
        EXPECT_DOUBLE_EQ(voiced_envelope[bin_of(hz)],
                         std::pow(10.0, (400.0 - f) / 160.0 * 4.0 / 10.0))
            << hz;
    }

    BabyTuning burst;
    burst.burst_db = 12.0;
    BabyLevers bursting(burst);
    for (int i = 0; i < 6; ++i) {
        std::vector<double> quiet(kBins, 1e-6);
        bursting.shape_spectrum(0.0, -60.0, quiet);
    }
    std::vector<double> plosive(kBins, 1.0);
    bursting.shape_spectrum(0.0, -20.0, plosive);  // 40 dB above five frames ago
    EXPECT_DOUBLE_EQ(plosive[bin_of(1000.0)], std::pow(10.0, -1.2));
    std::vector<double> next(kBins, 1.0);
    bursting.shape_spectrum(0.0, -60.0, next);  // the plosive's next frame, quiet again
    EXPECT_DOUBLE_EQ(next[bin_of(1000.0)], std::pow(10.0, -0.6));
}

TEST(BabyLevers, BreathIsCappedAndStaysAboveThreeKilohertz) {
    struct Case {
        double steady_breath_max;
        double expected_at_5khz;
    };
    for (const Case c : {Case{0.0, 0.1}, Case{0.2, 1.0 - 0.8 * 0.9}, Case{1.0, 1.0 - 0.5 * 0.9}}) {
        BabyTuning tuning;
        tuning.steady_breath_max = c.steady_breath_max;
        tuning.onset_breath = 0.0;
        BabyLevers levers(tuning);
        std::vector<double> envelope(kBins, 1.0);
        std::vector<double> aperiodicity(kBins, 0.1);
        levers.shape_aperiodicity(false, 0.5, envelope, aperiodicity);
        EXPECT_DOUBLE_EQ(aperiodicity[bin_of(5000.0)], c.expected_at_5khz);
        EXPECT_DOUBLE_EQ(aperiodicity[bin_of(1000.0)], 0.1);
        EXPECT_EQ(envelope[bin_of(5000.0)], 1.0);
    }
}

}  // namespace
}  // namespace qm::effects::baby
