// Scripted inputs that sit on both sides of the blocks' numbered thresholds, so that a constant
// changed by a little makes a test fail.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

#include <gtest/gtest.h>

#include <quillmarsh/dsp/compressor.hpp>
#include <quillmarsh/dsp/fdn_reverb.hpp>
#include <quillmarsh/dsp/pitch_tracker.hpp>
#include <quillmarsh/dsp/squelch_burst.hpp>

#include "signal_helpers.hpp"

namespace {

using namespace qm::dsp;

// --- Compressor -------------------------------------------------------------------------------

// The warped output gain u, read back from the output of a steady input of `level`.
double warped_gain(float output, float level, const Compressor& comp) {
    const double v =
        static_cast<double>(output) / (static_cast<double>(level) * comp.curve().makeup);
    return std::asin(std::clamp(v, 0.0, 1.0)) / (std::numbers::pi / 2.0);
}

TEST(CompressorAttack, ClosesAQuarterOverTheOvershootOfTheGapPerAttackTime) {
    // A steady level after rest: the detector falls at once, and the warped gain approaches its
    // target t with a per-sample factor r = (0.25 / max(overshoot_db, 0.5))^(1 / attack_samples),
    // the overshoot being the fall of the warped gain's target in dB, as first seen at a control
    // point. Over one attack time the remaining gap therefore shrinks to
    // 0.25 / max(overshoot_db, 0.5) of itself.
    struct Case {
        float level;  // steady input
        const char* what;
    };
    const Case cases[] = {
        {0.5f, "deep fall: the overshoot sets the rate"},
        {0.03f, "a fall of a few dB"},
        {0.0036f, "a fall of about a quarter decibel: the rate bottoms out at 0.5 dB"},
        {0.0040f, "a fall just under half a decibel"},
        {0.0043f, "a fall just over half a decibel"},
    };
    const CompressorSettings settings{.threshold_db = -50.0f,
                                      .knee_db = 30.0f,
                                      .ratio = 15.0f,
                                      .attack_s = 0.01f,  // 480 samples at 48 kHz
                                      .release_s = 0.25f};
    constexpr std::uint64_t kAttackSamples = 480;
    constexpr std::uint64_t kFrom = 320;  // past the look-ahead and the first control point
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Compressor comp(48000.0f, settings);
        std::vector<float> out(48000 * 2);
        for (std::uint64_t i = 0; i < out.size(); ++i) {
            out[i] = comp.process(i, c.level);
        }
        const double target = warped_gain(out.back(), c.level, comp);
        ASSERT_LT(target, 1.0);
        const double overshoot_db = -20.0 * std::log10(target);
        const double gap_before = warped_gain(out[kFrom], c.level, comp) - target;
        const double gap_after = warped_gain(out[kFrom + kAttackSamples], c.level, comp) - target;
        ASSERT_GT(gap_before, 0.0);
        const double expected = 0.25 / std::max(overshoot_db, 0.5);
        EXPECT_NEAR(gap_after / gap_before, expected, expected * 0.005) << overshoot_db;
    }
}

TEST(CompressorRecovery, RecoversAtTheBaseRateUpToTwoDecibelsBelowUnity) {
    // After a click the detector recovers towards the static gain g of the quiet input that
    // follows: per sample by m = 10^((max(-g_db, 2) / span) / 20) - 1 of the remaining distance,
    // span being 2.5 ms in samples. The detector is read back from the output gain, which at
    // first falls towards it from above: within a control period the warped gain approaches
    // the latched target t by a fixed factor, so three consecutive samples give t, and
    // h = sin(t pi/2). Two readings 32 samples apart give the rate.
    struct Case {
        float quiet;  // input level after the click
        const char* what;
    };
    const Case cases[] = {
        {1e-4f, "silence-like input: target unity"},
        {0.015f, "a target about 1.6 dB down: still the base rate"},
        {0.017f, "a target about 1.9 dB down: still the base rate"},
        {0.019f, "a target about 2.2 dB down: a little faster"},
        {0.05f, "a target about 6.5 dB down: three times the base rate"},
    };
    const CompressorSettings settings{.threshold_db = -50.0f,
                                      .knee_db = 30.0f,
                                      .ratio = 15.0f,
                                      .attack_s = 0.001f,
                                      .release_s = 0.25f};
    constexpr float kRest = 1e-4f;  // the delayed signal while the gain is read
    constexpr std::uint64_t kClick = 1000;
    const std::uint64_t periods[] = {1008, 1024, 1040};  // control points, read before 1288
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Compressor comp(48000.0f, settings);
        std::vector<double> u(1288);
        for (std::uint64_t i = 0; i < u.size(); ++i) {
            const float x = i < kClick ? kRest : (i == kClick ? 1.0f : c.quiet);
            u[i] = warped_gain(comp.process(i, x), kRest, comp);
        }
        double h[3];
        for (std::size_t k = 0; k < 3; ++k) {
            const std::uint64_t n = periods[k] + 1;
            const double r = (u[n + 2] - u[n + 1]) / (u[n + 1] - u[n]);
            const double t = (u[n + 1] - r * u[n]) / (1.0 - r);
            ASSERT_LT(t, u[n + 2]);  // still falling towards the detector
            h[k] = std::sin(t * std::numbers::pi / 2.0);
        }
        // The static gain of the quiet input, from the output gain it settles at.
        Compressor steady(48000.0f, settings);
        float y = 0.0f;
        for (std::uint64_t i = 0; i < 96000; ++i) {
            y = steady.process(i, c.quiet);
        }
        const double g = std::sin(warped_gain(y, c.quiet, steady) * std::numbers::pi / 2.0);
        const double m = 1.0 - std::pow((g - h[2]) / (g - h[0]), 1.0 / 32.0);
        const double g_db = 20.0 * std::log10(g);
        const double expected = std::pow(10.0, (std::max(-g_db, 2.0) / 120.0) / 20.0) - 1.0;
        EXPECT_NEAR(m, expected, expected * 0.005) << g_db;
    }
}

// --- Pitch tracker ----------------------------------------------------------------------------

std::vector<PitchEstimate> track(PitchTracker& tracker, const std::vector<float>& samples,
                                 std::uint64_t& position) {
    std::vector<PitchEstimate> out;
    for (float x : samples) {
        if (const auto e = tracker.process(position++, x)) {
            out.push_back(*e);
        }
    }
    return out;
}

TEST(PitchTrackerMemory, KeepsTheOctaveThrough37UnvoicedEvaluationsAndForgetsItAt38) {
    // A 220 Hz tone, a gap, then 110 Hz: the first voiced estimate after the gap is folded back to
    // 220 Hz while the tracker still remembers, and reported as 110 Hz once it has forgotten. The
    // gap is scanned one evaluation at a time, and each run reports how many unvoiced
    // evaluations the tracker actually saw between the two tones.
    bool saw_37 = false;
    bool saw_38 = false;
    for (std::size_t gap = 34; gap <= 40; ++gap) {
        PitchTracker tracker(48000.0f, 60.0f, 1000.0f);
        std::uint64_t position = 0;
        std::vector<PitchEstimate> all =
            track(tracker, qm::dsp::testing::sine(220.0, 48000.0, 9600, 0.5), position);
        const auto more = track(tracker, std::vector<float>(128 * gap, 0.0f), position);
        all.insert(all.end(), more.begin(), more.end());
        const std::size_t before = all.size();
        const auto after =
            track(tracker, qm::dsp::testing::sine(110.0, 48000.0, 9600, 0.5), position);
        all.insert(all.end(), after.begin(), after.end());

        std::size_t first_voiced = before;
        while (first_voiced < all.size() && !all[first_voiced].voiced) {
            ++first_voiced;
        }
        ASSERT_LT(first_voiced, all.size());
        std::size_t last_voiced = before - 1;
        while (!all[last_voiced].voiced) {
            --last_voiced;
        }
        ASSERT_NEAR(all[last_voiced].f0_hz, 220.0f, 3.0f);
        const std::size_t unvoiced = first_voiced - last_voiced - 1;
        SCOPED_TRACE(unvoiced);
        if (unvoiced <= 37) {
            EXPECT_NEAR(all[first_voiced].f0_hz, 220.0f, 3.0f);  // folded: still remembered
        } else {
            EXPECT_NEAR(all[first_voiced].f0_hz, 110.0f, 2.0f);  // forgotten: as it is
        }
        saw_37 = saw_37 || unvoiced == 37;
        saw_38 = saw_38 || unvoiced == 38;
    }
    EXPECT_TRUE(saw_37 && saw_38);  // the scan covers both sides of the limit
}

TEST(PitchTrackerSecondChance, AcceptsAWeakDipOnlyWithinAQuarterOctaveOfTheLastPitch) {
    // At 8 kHz (no decimation) a quiet tone at `before_hz` is followed by a loud 250 Hz tone. In
    // the one evaluation whose window holds the start of the loud tone, its period (32 samples)
    // dips too weakly for a plain pick; the tracker, which was following a voice in the evaluation
    // before, accepts that dip only if 8000 / 32 Hz lies within a quarter octave of the pitch it
    // last reported. The next evaluation sees the loud tone plainly, whatever came before.
    constexpr std::uint64_t kSwitch = 8032;
    constexpr std::size_t kDecisive = 63;  // the evaluation at position 8191
    for (const double before_hz : {190.0, 209.8, 210.6, 240.0, 295.0, 300.0}) {
        SCOPED_TRACE(before_hz);
        PitchTracker tracker(8000.0f, 60.0f, 1000.0f);
        std::vector<float> x(kSwitch + 1280);
        for (std::size_t i = 0; i < x.size(); ++i) {
            const double hz = i < kSwitch ? before_hz : 250.0;
            const double amplitude = i < kSwitch ? 0.01 : 0.5;
            x[i] =
                static_cast<float>(amplitude * std::sin(2.0 * std::numbers::pi * hz * i / 8000.0));
        }
        std::uint64_t position = 0;
        const auto estimates = track(tracker, x, position);
        ASSERT_GT(estimates.size(), kDecisive + 1);
        const PitchEstimate last = estimates[kDecisive - 1];
        ASSERT_TRUE(last.voiced);
        ASSERT_NEAR(last.f0_hz, before_hz, 0.5);
        const bool near = std::fabs(std::log2(250.0 / last.f0_hz)) <= 0.25;
        const PitchEstimate decisive = estimates[kDecisive];
        EXPECT_EQ(decisive.voiced, near) << last.f0_hz;
        if (decisive.voiced) {
            EXPECT_NEAR(decisive.f0_hz, 250.0f, 2.0f);
        }
        EXPECT_TRUE(estimates[kDecisive + 1].voiced);
        EXPECT_NEAR(estimates[kDecisive + 1].f0_hz, 250.0f, 0.5f);
    }
}

// --- FDN reverb -------------------------------------------------------------------------------

TEST(FdnReverbModulation, MovesOnlyLinesTwoAndFiveEachByItsOwnLfo) {
    // An impulse reaches the output through each line after exactly that line's delay. With the
    // modulation on, the arrival through a modulated line is read between samples, so it differs
    // from the unmodulated run; every other line's first arrival is untouched.
    FdnReverb steady(48000.0f, 1.0f);
    FdnReverb moving(48000.0f, 1.0f);
    steady.set_modulation(false);
    std::vector<float> a(3000);
    std::vector<float> b(3000);
    for (std::size_t n = 0; n < a.size(); ++n) {
        a[n] = steady.process(n == 0 ? 1.0f : 0.0f);
        b[n] = moving.process(n == 0 ? 1.0f : 0.0f);
    }
    for (std::size_t line = 0; line < FdnReverb::kLines; ++line) {
        SCOPED_TRACE(line);
        const std::uint64_t d = steady.delay(line);
        // No second pass through two lines lands there (a modulated read moves by a few samples).
        for (std::size_t i = 0; i < FdnReverb::kLines; ++i) {
            for (std::size_t j = 0; j < FdnReverb::kLines; ++j) {
                const auto twice = static_cast<double>(steady.delay(i) + steady.delay(j));
                ASSERT_GT(std::fabs(twice - static_cast<double>(d)), 4.0) << i << " " << j;
            }
        }
        ASSERT_NE(a[d], 0.0f);
        const bool modulated = line == 2 || line == 5;
        if (!modulated) {
            EXPECT_EQ(a[d], b[d]);
            continue;
        }
        EXPECT_NE(a[d], b[d]);
        // The moved arrival is read at d + depth x sin(2 pi f n / rate), between two samples,
        // with f = 0.61 Hz for line 2 and 0.83 Hz for line 5: the weighted centre of the two
        // samples it lands on is that position.
        const double lfo_hz = line == 2 ? 0.61 : 0.83;
        const double expected =
            static_cast<double>(d) +
            moving.mod_depth() * std::sin(2.0 * std::numbers::pi * lfo_hz * d / 48000.0);
        double weight = 0.0;
        double moment = 0.0;
        for (std::uint64_t n = d + 1; n <= d + 5; ++n) {
            const double moved = std::fabs(static_cast<double>(b[n]) - a[n]);
            weight += moved;
            moment += moved * static_cast<double>(n);
        }
        ASSERT_GT(weight, 0.0);
        EXPECT_NEAR(moment / weight, expected, 0.02);
    }
}

// --- Squelch burst ----------------------------------------------------------------------------

// The documented envelope in dB: hold at 0 dB until 3 ms, to -15 dB by 8 ms, to -45 dB by 30 ms,
// then a linear fade from -45 dB to silence at the end of the burst.
double squelch_envelope_power(const SquelchBurst& burst, std::uint32_t p) {
    auto db_power = [](double db) { return std::pow(10.0, db / 10.0); };
    const double h = burst.hold_end();
    const double d1 = burst.decay1_end();
    const double d2 = burst.decay2_end();
    const double total = burst.total();
    if (p < d1) {
        return db_power(-15.0 * (p - h) / (d1 - h));
    }
    if (p < d2) {
        return db_power(-15.0 - 30.0 * (p - d1) / (d2 - d1));
    }
    const double linear = std::pow(10.0, -45.0 / 20.0) * (total - p) / (total - d2);
    return linear * linear;
}

TEST(SquelchBurstEnvelope, ReachesMinus45DbAtTheEndOfTheSecondDecay) {
    // Averaged over many renders, the output power divided by the documented envelope is the
    // same everywhere after the hold: late in the first decay, on both sides of the end of the
    // second decay, and in the final fade.
    SquelchBurst burst(48000.0f, 7);
    ASSERT_EQ(burst.decay2_end(), 1440u);
    std::vector<double> power(burst.total(), 0.0);
    constexpr int kRenders = 2000;
    for (int r = 0; r < kRenders; ++r) {
        burst.render(1.0f);
        for (double& p : power) {
            const double x = burst.next_sample();
            p += x * x;
        }
    }
    const auto normalised_db = [&](std::uint32_t from, std::uint32_t to) {
        double measured = 0.0;
        double expected = 0.0;
        for (std::uint32_t p = from; p < to; ++p) {
            measured += power[p];
            expected += squelch_envelope_power(burst, p);
        }
        return 10.0 * std::log10(measured / expected);
    };
    const double reference = normalised_db(300, 384);  // late in the first decay
    struct Window {
        std::uint32_t from, to;
    };
    for (const Window w : {Window{384, 480}, Window{1344, 1440}, Window{1440, 1490}}) {
        SCOPED_TRACE(w.from);
        EXPECT_NEAR(normalised_db(w.from, w.to), reference, 0.25);
    }
}

}  // namespace
