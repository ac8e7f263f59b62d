/*
 * Checks the compressor from its static curve up to its behaviour over time. The solver turns
 * threshold, knee and ratio into a curve with a make-up gain; process() then delays the input by a
 * look-ahead and applies the gain that the detector has reached. The caller passes a running
 * sample index with each sample, and the gain may jump back up only where that index is a multiple
 * of 16. The tests therefore count from 0 after construction or reset(), and read reduction_db()
 * between calls.
 */
#include <cmath>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

#include <quillmarsh/dsp/compressor.hpp>

namespace {

using namespace qm::dsp;

const CompressorSettings kVintage{-50.0f, 30.0f, 15.0f, 0.003f, 0.25f};

TEST(SolveKneeConstant, MatchesAnIndependentSolution) {
    struct Case {
        float threshold, knee, ratio;
        double knee_k, end_out_db, makeup;
    };
    // Computed by tests/fixtures/make_reference_values.py.
    const Case cases[] = {
        {-50.0f, 30.0f, 15.0f, 41.55472, -31.43839, 8.001137},
        {-24.0f, 30.0f, 12.0f, 1.936112, -4.92318, 1.524144},  // the knee reaches past 0 dBFS
        {-30.0f, 10.0f, 4.0f, 27.06786, -24.04596, 3.727167},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.threshold);
        const KneeCurve curve = solve_knee_constant(c.threshold, c.knee, c.ratio);
        // The tolerance is relative because knee_k runs from about 1.9 to 41.6 over the cases; the
        // decibel value below uses an absolute one.
        EXPECT_NEAR(curve.knee_k, c.knee_k, c.knee_k * 1e-5);
        EXPECT_NEAR(curve.knee_end_out_db, c.end_out_db, 1e-4);
        EXPECT_NEAR(curve.makeup, c.makeup, c.makeup * 1e-5);
        EXPECT_FLOAT_EQ(curve.knee_end_db, c.threshold + c.knee);
        EXPECT_FLOAT_EQ(curve.thr_lin, std::pow(10.0f, c.threshold / 20.0f));
        EXPECT_FLOAT_EQ(curve.slope, 1.0f / c.ratio);
    }
    // The vintage curve: full-scale gain about 0.03124, so make-up (1 / 0.03124)^0.6 = 8.
    const KneeCurve vintage = solve_knee_constant(-50.0f, 30.0f, 15.0f);
    // Full scale lies 20 dB above the knee end at -20 dB, so it comes out at -31.438 + 20 / 15 =
    // -30.105 dB, which is a gain of 0.03124. Undoing the power of 0.6 recovers it from the
    // make-up.
    EXPECT_NEAR(std::pow(1.0 / vintage.makeup, 1.0 / 0.6), 0.03124, 1e-5);
}

TEST(Compressor, SanitisesItsSettingsAndRate) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // NaN compares false with every bound, so clamping alone could let it through; each field
    // falls back to its own default instead.
    const Compressor defaults(48000.0f, {nan, nan, nan, nan, nan});
    EXPECT_EQ(defaults.settings().threshold_db, -24.0f);
    EXPECT_EQ(defaults.settings().knee_db, 30.0f);
    EXPECT_EQ(defaults.settings().ratio, 12.0f);
    EXPECT_EQ(defaults.settings().attack_s, 0.003f);
    EXPECT_EQ(defaults.settings().release_s, 0.25f);

    // Every field lies outside its range and lands on the nearest limit. Ratio 0.5 becomes 1, so
    // the slope is 1 / 1 and the curve never expands.
    const Compressor clamped(48000.0f, {-300.0f, 90.0f, 0.5f, 5.0f, -1.0f});
    EXPECT_EQ(clamped.settings().threshold_db, -100.0f);
    EXPECT_EQ(clamped.settings().knee_db, 40.0f);
    EXPECT_EQ(clamped.settings().ratio, 1.0f);
    EXPECT_EQ(clamped.curve().slope, 1.0f);
    EXPECT_EQ(clamped.settings().attack_s, 1.0f);
    EXPECT_EQ(clamped.settings().release_s, 0.0f);

    const Compressor at48k(48000.0f, kVintage);
    // 288 samples are 6 ms at 48 kHz, and the ring is the next power of two above that.
    EXPECT_EQ(at48k.lookahead(), 288u);
    EXPECT_EQ(at48k.ring_size(), 512u);
    for (float rate : {0.0f, nan, -48000.0f}) {
        const Compressor odd(rate, kVintage);
        EXPECT_EQ(odd.lookahead(), 0u);
        EXPECT_EQ(odd.ring_size(), 1u);
    }
}

TEST(Compressor, QuietInputIsDelayedByTheLookAheadAndMadeUp) {
    Compressor comp(48000.0f, CompressorSettings{});
    const float makeup = comp.curve().makeup;
    std::vector<float> output;
    for (std::uint32_t i = 0; i < 2000; ++i) {
        const float x = 0.01f * std::sin(0.05f * static_cast<float>(i));  // -40 dBFS peak
        output.push_back(comp.process(i, x));
    }
    // Until the look-ahead has filled, the output comes from the empty ring and must be exactly
    // zero.
    for (std::uint32_t i = 0; i < 288; ++i) {
        ASSERT_EQ(output[i], 0.0f);
    }
    for (std::uint32_t i = 288; i < 2000; ++i) {
        const float x = 0.01f * std::sin(0.05f * static_cast<float>(i - 288));
        ASSERT_FLOAT_EQ(output[i], x * makeup) << i;
    }
    EXPECT_EQ(comp.reduction_db(), 0.0f);

    // At a rate taken as 1 Hz there is no look-ahead.
    Compressor instant(0.0f, CompressorSettings{});
    EXPECT_FLOAT_EQ(instant.process(1, 0.001f), 0.001f * instant.curve().makeup);
}

TEST(Compressor, SettlesOnTheStaticCurveForASteadyLevel) {
    Compressor comp(48000.0f, kVintage);
    const KneeCurve& c = comp.curve();
    struct Case {
        float level;
        double gain;
    };
    const double t = c.thr_lin;
    // Inside the knee the output is t + (1 - exp(-k (x - t))) / k; dividing by the input x = 0.02
    // (-34 dBFS, between -50 and -20) turns it into a gain.
    const double knee_gain = ((1.0 - std::exp(-c.knee_k * (0.02 - t))) / c.knee_k + t) / 0.02;
    // Above the knee the curve is a straight line in decibels: 0.5 is -6.02 dBFS, so the output is
    // -31.44 + 13.98 / 15 = -30.51 dB, a reduction of 24.49 dB.
    const double line_db = (20.0 * std::log10(0.5) - c.knee_end_db) * c.slope + c.knee_end_out_db;
    for (const Case& k : {Case{0.5f, std::pow(10.0, line_db / 20.0) / 0.5}, Case{0.02f, knee_gain},
                          Case{0.002f, 1.0}}) {
        SCOPED_TRACE(k.level);
        comp.reset();
        float y = 0.0f;
        for (std::uint32_t i = 0; i < 48000; ++i) {
            y = comp.process(i, k.level);
        }
        EXPECT_NEAR(y / (k.level * c.makeup), k.gain, k.gain * 0.01);
        EXPECT_NEAR(comp.reduction_db(), 20.0 * std::log10(k.gain), 0.1);
    }
}

TEST(Compressor, RecoversAfterLoudPassages) {
    // With release 0 the gain jumps back up at the first control point after the detector rose.
    Compressor fast(48000.0f, {-30.0f, 10.0f, 4.0f, 0.003f, 0.0f});
    for (std::uint32_t i = 0; i < 4800; ++i) {
        fast.process(i, 0.9f);
    }
    EXPECT_LT(fast.reduction_db(), -10.0f);
    // Declared outside the loop because the index must run on from the loud passage and its final
    // value is checked below.
    std::uint32_t i = 4800;
    for (; i < 4800 + 4800 && fast.reduction_db() < 0.0f; ++i) {
        fast.process(i, 0.0f);
    }
    EXPECT_EQ(fast.reduction_db(), 0.0f);
    // The loop increments i after the call that cleared the reduction, so i is one past a multiple
    // of 16.
    EXPECT_EQ(i % 16, 1u);  // the jump happened at a control point

    // Silence and near-silence never reduce the gain; NaN counts as silence.
    Compressor comp(48000.0f, kVintage);
    for (std::uint32_t p = 0; p < 4800; ++p) {
        comp.process(p, (p % 2 ? 1e-4f : std::numeric_limits<float>::quiet_NaN()));
        ASSERT_EQ(comp.reduction_db(), 0.0f);
    }
}

TEST(Compressor, ResetReturnsToRest) {
    Compressor comp(48000.0f, kVintage);
    for (std::uint32_t i = 0; i < 1000; ++i) {
        comp.process(i, 0.8f);
    }
    comp.reset();
    EXPECT_EQ(comp.reduction_db(), 0.0f);
    // Samples of 0.8 left in the ring would show up in these first 288 outputs.
    for (std::uint32_t i = 0; i < 288; ++i) {
        ASSERT_EQ(comp.process(i, 0.001f), 0.0f);
    }
    EXPECT_FLOAT_EQ(comp.process(288, 0.001f), 0.001f * comp.curve().makeup);
}

}  // namespace
