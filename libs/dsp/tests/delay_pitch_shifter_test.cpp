/*
 * Tests the pitch shifter together with the two parts it relies on: a delay line read at
 * fractional positions and band-limited sawtooth tables. The shifter sweeps its delay heads with a
 * sawtooth, so the sweep rate sets the pitch change and the table level must hold no harmonic
 * above half the sample rate. set_pitch() stores a pending rate and returns the level; process()
 * makes it active when the sample index is a multiple of 16, and reset() does so at once.
 */
#include <cmath>
#include <limits>
#include <numbers>
#include <vector>

#include <gtest/gtest.h>

#include <quillmarsh/dsp/delay_pitch_shifter.hpp>
#include <quillmarsh/dsp/fractional_delay.hpp>
#include <quillmarsh/dsp/saw_wavetables.hpp>

#include "signal_helpers.hpp"

namespace {

using namespace qm::dsp;

TEST(FractionalDelay, SizesTheRingToAPowerOfTwoAboveTheLongestDelay) {
    struct Case {
        float max_delay;
        std::size_t ring;
        float kept;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // A delay of 12.5 needs 32 slots rather than 16, because the cubic read also uses neighbours
    // of the point it lands on. NaN and anything below 1 are kept as a delay of 1.
    for (const Case& c : {Case{0.5f, 8, 1.0f}, Case{288.0f, 512, 288.0f}, Case{nan, 8, 1.0f},
                          Case{-3.0f, 8, 1.0f}, Case{12.5f, 32, 12.5f}}) {
        SCOPED_TRACE(c.max_delay);
        const FractionalDelay delay(c.max_delay);
        EXPECT_EQ(delay.ring_size(), c.ring);
        EXPECT_EQ(delay.max_delay(), c.kept);
    }
}

TEST(FractionalDelay, ReadsWholeAndFractionalDelays) {
    FractionalDelay delay(100.0f);
    // A ramp is reproduced exactly by the cubic interpolation: the output is x - d.
    for (int i = 0; i < 300; ++i) {
        const float x = static_cast<float>(i);
        const float d = 1.0f + static_cast<float>(i % 50) * 1.37f;
        const float y = delay.process(x, d);
        // The longest delay is 1 + 49 x 1.37 = 68.13, so past sample 110 each read, neighbours
        // included, falls on the ramp and not on the zeros before it.
        if (i > 110) {
            ASSERT_NEAR(y, x - d, 1e-3f) << i;
        }
    }

    // A delay of exactly 1 returns the previous input; out-of-range delays are clamped.
    FractionalDelay short_line(8.0f);
    short_line.process(3.0f, 1.0f);
    EXPECT_EQ(short_line.process(5.0f, 1.0f), 3.0f);
    // Delays of 0 and NaN are both read as 1, so these two calls return the input of the call
    // before.
    EXPECT_EQ(short_line.process(7.0f, 0.0f), 5.0f);
    EXPECT_EQ(short_line.process(9.0f, std::numeric_limits<float>::quiet_NaN()), 7.0f);
    for (float x : {11.0f, 13.0f, 15.0f, 17.0f, 19.0f, 21.0f}) {
        short_line.process(x, 1.0f);
    }
    // The line has been fed 3, 5, 7 and so on up to 23; eight steps back from 23 is 7.
    EXPECT_EQ(short_line.process(23.0f, 1000.0f), 7.0f);  // read at 8 samples

    short_line.reset();
    EXPECT_EQ(short_line.process(1.0f, 1.0f), 0.0f);
}

TEST(SawTables, MatchTheFourierSeriesAndAreOdd) {
    const SawTables tables = build_saw_wavetables();
    // Twelve levels of 4096 samples each, stored in one block.
    ASSERT_EQ(tables.samples.size(), 49152u);
    EXPECT_NEAR(tables.peak, 1.178491423, 1e-8);

    // Summed directly (no recurrence) by tests/fixtures/make_reference_values.py.
    struct Sample {
        std::uint64_t level;
        std::size_t index;
        float value;
    };
    const Sample reference[] = {
        {0, 1, 0.000414429f},     {0, 512, 0.212080984f},   {0, 2000, 0.825074365f},
        {0, 3000, -0.453955477f}, {3, 1, 0.000010608f},     {3, 512, 0.211698590f},
        {3, 2000, 0.800165514f},  {3, 3000, -0.455281325f}, {11, 1, 0.000828654f},
        {11, 512, 0.381978306f},  {11, 2000, 0.039739496f}, {11, 3000, -0.536907453f},
    };
    for (const Sample& s : reference) {
        SCOPED_TRACE(::testing::Message() << s.level << "/" << s.index);
        EXPECT_NEAR(tables.level(s.level)[s.index], s.value, 2e-7f);
    }

    float level0_max = 0.0f;
    for (std::uint64_t level = 0; level < SawTables::kLevels; ++level) {
        const auto t = tables.level(level);
        EXPECT_EQ(t[0], 0.0f);
        // Index 2048 is its own mirror image, so the loop stops before it.
        for (std::size_t i = 1; i < 2048; ++i) {
            ASSERT_EQ(t[4096 - i], -t[i]) << level << "/" << i;
        }
    }
    for (float v : tables.level(0)) {
        level0_max = std::max(level0_max, std::fabs(v));
    }
    EXPECT_FLOAT_EQ(level0_max, 1.0f);
    // The last level is one sine of amplitude 2 / (pi x peak).
    EXPECT_NEAR(tables.level(11)[1024], 2.0 / (std::numbers::pi * tables.peak), 1e-6);
    EXPECT_NEAR(tables.level(11)[1024], 0.5402, 1e-4);
}

TEST(DelayPitchShifter, ChoosesSlopeAndWavetableLevelFromTheShift) {
    DelayPitchShifter compat(48000.0f, PitchShiftMode::Compat, 0.1f);
    // The rate is 1.2 x (2 - 1) / 0.1 s = 12, and 24000 / 12 = 2000 harmonics. The levels fit a
    // halving from 2048 harmonics at level 0 to one at level 11, so 2000 calls for level 1.
    EXPECT_EQ(compat.set_pitch(12.0f), 1u);  // 12 sweeps per second, 2000 harmonics fit
    EXPECT_NEAR(compat.pending_rate(), 12.0, 1e-5);
    compat.set_pitch(-12.0f);
    // Compat does not scale the Exact slope when shifting down: it gives 1.2 x (0.4719 + 1) =
    // 1.766, not 1.2 x 0.5. The rate is positive for downward shifts in both modes.
    EXPECT_NEAR(compat.pending_rate() * 0.1, 1.2 * (std::exp2(-13.0 / 12.0) + 1.0), 1e-6);
    EXPECT_NEAR(compat.pending_rate() * 0.1, 1.766, 1e-3);
    compat.set_pitch(100.0f);
    EXPECT_EQ(compat.semitones(), 48.0f);
    compat.set_pitch(std::numeric_limits<float>::quiet_NaN());
    EXPECT_EQ(compat.semitones(), 0.0f);
    EXPECT_EQ(compat.pending_rate(), 0.0);

    DelayPitchShifter exact(48000.0f, PitchShiftMode::Exact, 0.1f);
    exact.set_pitch(-12.0f);
    EXPECT_NEAR(exact.pending_rate() * 0.1, 0.5, 1e-6);
    // The slope is 2^4 - 1 = 15 per 0.1 s window, hence 150 sweeps; 160 harmonics lie between 128
    // and 256, so level 4 is the first that fits.
    EXPECT_EQ(exact.set_pitch(48.0f), 4u);  // 150 sweeps per second: 160 harmonics fit

    const DelayPitchShifter fallback(48000.0f, PitchShiftMode::Exact,
                                     std::numeric_limits<float>::quiet_NaN());
    EXPECT_EQ(fallback.window_s(), 0.1f);
}

TEST(DelayPitchShifter, ShiftsATonesPitch) {
    const double rate = 48000.0;
    const auto input = qm::dsp::testing::sine(200.0, rate, 48000, 0.5);
    const auto shifted = [&](PitchShiftMode mode, float semitones) {
        // A fresh shifter per call keeps one shift's delay contents and phase out of the next.
        // Index 0 is a control point, so the pitch set here applies from the first sample.
        DelayPitchShifter shifter(static_cast<float>(rate), mode, 0.1f);
        shifter.set_pitch(semitones);
        std::vector<float> output(input.size());
        for (std::uint32_t i = 0; i < input.size(); ++i) {
            output[i] = shifter.process(i, input[i]);
        }
        return output;
    };
    for (float semitones : {12.0f, -12.0f, 7.0f}) {
        SCOPED_TRACE(semitones);
        const double want = 200.0 * std::exp2(semitones / 12.0);
        const auto output = shifted(PitchShiftMode::Exact, semitones);
        EXPECT_NEAR(qm::dsp::testing::zero_crossing_hz(output, rate, 9600), want, want * 0.01);
        // A frequency can be measured on a very faint signal too, so the level is checked as well;
        // the input's own RMS is 0.354.
        EXPECT_GT(qm::dsp::testing::rms(output, 9600), 0.2);
    }

    // The compatibility sweep (slope 1.2 on a table normalised by its overshoot of 1.178) lands
    // near an octave too: 1 + 1.2 / 1.178 = 2.02.
    const auto compat = shifted(PitchShiftMode::Compat, 12.0f);
    EXPECT_NEAR(qm::dsp::testing::dominant_hz(compat, rate, 9600, 350.0, 450.0), 400.0, 12.0);
}

TEST(DelayPitchShifter, NoShiftIsAFixedDelayAndNewShiftsWaitForAControlPoint) {
    DelayPitchShifter shifter(48000.0f, PitchShiftMode::Compat, 0.1f);
    std::vector<float> output;
    for (std::uint32_t i = 0; i < 3000; ++i) {
        output.push_back(shifter.process(i, static_cast<float>(i % 97)));
    }
    // The phase rests at 0: head a alone, at the middle of its sweep (half the 4800-sample window).
    for (std::uint32_t i = 2400; i < 3000; ++i) {
        ASSERT_NEAR(output[i], static_cast<float>((i - 2400) % 97), 1e-4f) << i;
    }

    shifter.set_pitch(5.0f);
    EXPECT_EQ(shifter.active_rate(), 0.0);
    // Control points follow the index passed in, not the number of calls: 3001 is 187 x 16 + 9, so
    // the old rate stays active.
    shifter.process(3001, 0.0f);
    EXPECT_EQ(shifter.active_rate(), 0.0);
    shifter.process(3008, 0.0f);  // 3008 = 188 x 16
    EXPECT_EQ(shifter.active_rate(), shifter.pending_rate());

    shifter.set_pitch(-3.0f);
    shifter.reset();  // latches at once and empties the heads
    EXPECT_EQ(shifter.active_rate(), shifter.pending_rate());
    // Index 1 is no control point, so the rate matched above through reset() alone; the zero shows
    // that the earlier ramp is gone from the heads.
    EXPECT_EQ(shifter.process(1, 1.0f), 0.0f);
}

}  // namespace
