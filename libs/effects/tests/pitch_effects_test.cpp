// The high- and low-pitch effects through the registry, judged by an independent pitch
// estimator (YIN) on harmonic tones and on synthetic speech.
#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <quillmarsh/testing/allocation_counter.hpp>
#include <quillmarsh/testing/pitch_track.hpp>
#include <quillmarsh/testing/speech.hpp>

#include "effect_bench.hpp"
#include "loudness.hpp"
#include "pitch/boundary_declick.hpp"
#include "pitch/pitch_effect.hpp"
#include "pitch/simple_pitch_effect.hpp"
#include "pitch/stretch_pitch_effect.hpp"
#include "soft_limiter.hpp"

namespace qm::effects::bench {
namespace {

constexpr double kOnePercentCents = 17.2;  // 1200 log2(1.01)

// Eight harmonics falling 6 dB per octave.
std::vector<float> harmonic_tone(double f0_hz, std::size_t count) {
    std::vector<float> out(count);
    for (std::size_t n = 0; n < count; ++n) {
        double x = 0.0;
        for (int k = 1; k <= 8; ++k) {
            x += std::sin(2.0 * std::numbers::pi * k * f0_hz * static_cast<double>(n) / kRate) / k;
        }
        out[n] = static_cast<float>(0.25 * x);
    }
    return out;
}

// One way of running the effect. `extra` is pasted in right before the closing brace, so it must
// be empty or start with a comma.
struct Mode {
    const char* algorithm;
    const char* extra;  // further settings
};
// "natural" with the formants held, and moved by the catalogue's fallback (+2 up, -2 down).
constexpr Mode kModes[] = {
    {"tone-compat", ""}, {"signalsmith", ""}, {"natural", R"(, "formant": 0)"}, {"natural", ""}};
constexpr float kShifts[] = {-12.0f, -5.0f, 7.0f, 12.0f};

// Builds the settings as text: natural with its formants held and a shift of -12 gives
// {"algorithm": "natural", "pitch": -12.000000, "formant": 0}.
std::string pitch_settings(const Mode& mode, float shift) {
    return std::string(R"({"algorithm": ")") + mode.algorithm + R"(", "pitch": )" +
           std::to_string(shift) + mode.extra + "}";
}

// The direction is part of the effect's id, and a shift of the wrong sign would be lost to
// clamping: the downward effect turns +5 into 0. A shift of 0 counts as upward.
const char* id_for(float shift) {
    return shift < 0.0f ? "low-pitch" : "high-pitch";
}

// The input through the effect, returned without the effect's latency.
std::vector<float> shifted(const std::vector<float>& input, const Mode& mode, float shift) {
    auto effect = make_effect(id_for(shift), settings(pitch_settings(mode, shift)), kConfig);
    if (!effect) {
        return {};
    }
    const std::size_t latency = effect->latency();
    std::vector<float> output = input;
    // Zeros as long as the latency push the last input samples out of the effect. Once the front
    // is cut off, sample n of the result belongs to sample n of the input and the lengths match
    // again.
    output.resize(input.size() + latency, 0.0f);
    render(*effect, output, 128);
    output.erase(output.begin(), output.begin() + static_cast<std::ptrdiff_t>(latency));
    return output;
}

TEST(PitchEffects, HarmonicTonesLandWithinOnePercentInEveryMode) {
    // One search range serves all cases: the lowest wanted pitch is 110 Hz an octave down, 55 Hz,
    // and the highest is 196 Hz an octave up, 392 Hz.
    const testing::YinSettings yin{.hop_samples = 960, .min_hz = 50.0, .max_hz = 1200.0};
    for (const double f0 : {110.0, 196.0}) {
        const std::vector<float> tone = harmonic_tone(f0, 48000);
        for (const Mode& mode : kModes) {
            for (const float shift : kShifts) {
                const std::vector<float> out = shifted(tone, mode, shift);
                // Skip the shifter's start-up, where the first frames fade in.
                const auto frames = testing::yin_pitch_track(
                    std::span(out).subspan(9600, out.size() - 9600), kRate, yin);
                const auto median = testing::median_f0_hz(frames);
                ASSERT_TRUE(median) << mode.algorithm << " " << shift << " from " << f0;
                const double wanted = f0 * std::exp2(shift / 12.0);
                EXPECT_LT(std::fabs(testing::cents(*median, wanted)), kOnePercentCents)
                    << mode.algorithm << mode.extra << " " << shift << " st from " << f0
                    << " Hz: " << *median << " Hz, wanted " << wanted;
            }
        }
    }
}

// Frame by frame: where input and output are both voiced, the output's f0 against the input's
// times the ratio; the median of those deviations.
TEST(PitchEffects, SpeechLandsWithinOnePercentInEveryMode) {
    // The tracker's range follows the shift, its window two periods of the lowest pitch; the
    // threshold is lenient because a long window sees speech's pitch move.
    const auto yin_for = [](double ratio) {
        // For the input the ratio is 1, which gives 60 Hz and a window of 1600 samples. An octave
        // down halves the lowest pitch and doubles the window to 3200; an octave up gives 120 Hz
        // and 800.
        const double min_hz = 60.0 * ratio;
        return testing::YinSettings{
            .window_samples = static_cast<std::size_t>(2.0 * kRate / min_hz),
            .hop_samples = 960,
            .min_hz = min_hz,
            .max_hz = 500.0 * ratio,
            .threshold = 0.35};
    };
    for (const auto voice : {testing::SpeechVoice::Male, testing::SpeechVoice::Female}) {
        const std::vector<float> input = testing::speech(voice);
        ASSERT_FALSE(input.empty());
        for (const Mode& mode : kModes) {
            for (const float shift : kShifts) {
                const double ratio = std::exp2(shift / 12.0);
                const auto before = testing::yin_pitch_track(input, kRate, yin_for(1.0));
                const auto after =
                    testing::yin_pitch_track(shifted(input, mode, shift), kRate, yin_for(ratio));
                std::vector<double> deviations;
                // Both tracks use the same hop and `shifted` has removed the latency, so frame i
                // starts at the same moment in both. The windows differ in length, so the number
                // of frames may too, hence the double bound.
                for (std::size_t i = 0; i < before.size() && i < after.size(); ++i) {
                    if (before[i].f0_hz && after[i].f0_hz) {
                        // Zero cents means the output moved by exactly the wanted ratio. Comparing
                        // each frame with its own input frame takes the melody of the speech out
                        // of the result.
                        deviations.push_back(
                            testing::cents(*after[i].f0_hz, *before[i].f0_hz * ratio));
                    }
                }
                // Enough frames to judge by: a tenth of the input's voiced ones.
                const auto voiced = std::ranges::count_if(
                    before, [](const testing::PitchFrame& f) { return f.f0_hz.has_value(); });
                // Multiplying by ten avoids the rounding of an integer division: 95 voiced input
                // frames need at least 10 matches, not 9.
                ASSERT_GE(static_cast<std::ptrdiff_t>(deviations.size()) * 10, voiced)
                    << mode.algorithm << " " << shift;
                // Only the middle element has to be in its place, so a full sort is not needed.
                // With an even count this is the upper of the two middle values.
                std::ranges::nth_element(deviations, deviations.begin() + deviations.size() / 2);
                EXPECT_LT(std::fabs(deviations[deviations.size() / 2]), kOnePercentCents)
                    << mode.algorithm << mode.extra << " " << shift << " st, voice "
                    << (voice == testing::SpeechVoice::Male ? "male" : "female");
            }
        }
    }
}

TEST(PitchEffects, ReportedLatencyIsTheMeasuredDelayInEveryMode) {
    struct Case {
        const char* id;
        const char* params;
        std::size_t latency;
    };
    // The cases give no pitch, which then falls back to 0, and the natural ones hold the formants.
    // The output is thus close to a delayed copy that can be matched with the input.
    const Case cases[] = {
        {"high-pitch", R"({"algorithm": "tone-compat"})", 2400},
        {"low-pitch", R"({"algorithm": "tone-compat"})", 2400},
        {"high-pitch", R"({"algorithm": "signalsmith"})", 2064},
        {"low-pitch", R"({"algorithm": "signalsmith"})", 2064},
        {"high-pitch", R"({"algorithm": "natural", "formant": 0})", 2064},
        {"low-pitch", R"({"algorithm": "natural", "formant": 0})", 2064},
    };
    // Noise matches itself clearly at one lag only, where a steady tone would match again after
    // every period.
    const std::vector<float> input = noise(6000, 0.25f);
    for (const Case& c : cases) {
        auto effect = make_effect(c.id, settings(c.params), kConfig);
        ASSERT_TRUE(effect);
        EXPECT_EQ(effect->latency(), c.latency) << c.id << " " << c.params;
        std::vector<float> output = input;
        render(*effect, output, 128);
        // The upward natural voice's low cut is minimum-phase: a few samples of group delay.
        EXPECT_NEAR(static_cast<double>(correlation_lag(input, output, 2600)),
                    static_cast<double>(c.latency), 4.0)
            << c.id << " " << c.params;
    }
}

TEST(PitchEffects, AWhistleOrAHummedNoteKeepsItsLevelWithTheFormantsHeld) {
    // One partial (with a little vibrato, over a little hiss) holds no formants to keep: the
    // natural voice must not lose it where the plain shift keeps it.
    struct Case {
        double hz;
        double vibrato;  // share of the frequency, swung at 5.5 Hz
        float shift;
    };
    for (const Case c : {Case{440.0, 0.0, 12.0f}, Case{220.0, 0.03, 12.0f}, Case{150.0, 0.0, 12.0f},
                         Case{440.0, 0.0, -12.0f}, Case{1500.0, 0.01, -5.0f}}) {
        std::vector<float> tone(72000);
        const std::vector<float> hiss = noise(tone.size(), 0.003f);
        double phase = 0.0;
        for (std::size_t n = 0; n < tone.size(); ++n) {
            const double t = static_cast<double>(n) / kRate;
            // With vibrato the frequency changes from sample to sample, so the phase is summed
            // step by step. Computing sin(2 pi f(t) t) instead would make the swing grow with
            // time.
            phase += 2.0 * std::numbers::pi * c.hz *
                     (1.0 + c.vibrato * std::sin(2.0 * std::numbers::pi * 5.5 * t)) / kRate;
            tone[n] = static_cast<float>(0.3 * std::sin(phase)) + hiss[n];
        }
        // Mean power in dB without the first half second, which leaves the start-up out: 48000 of
        // the 72000 samples count.
        const auto level_db = [](const std::vector<float>& x) {
            double sum = 0.0;
            for (std::size_t n = 24000; n < x.size(); ++n) {
                sum += static_cast<double>(x[n]) * x[n];
            }
            return 10.0 * std::log10(sum / static_cast<double>(x.size() - 24000));
        };
        const double plain = level_db(shifted(tone, Mode{"signalsmith", ""}, c.shift));
        const double natural =
            level_db(shifted(tone, Mode{"natural", R"(, "formant": 0)"}, c.shift));
        // The plain shift is the yardstick. 6 dB is a factor of two in amplitude; a lost partial
        // would leave little but the hiss, which lies much further down than that.
        EXPECT_NEAR(natural, plain, 6.0) << c.hz << " Hz " << c.shift << " st";
    }
}

TEST(PitchEffects, OnlyTheNaturalVoiceIsLimited) {
    struct Case {
        const char* id;
        const char* params;
        bool limited;
    };
    // Limiting goes with the algorithm and not with the amount of shift: natural is limited even
    // with pitch and formant at 0. Signalsmith at 0 lets the peaks through, which also shows that
    // the input is loud enough to test a limiter.
    const Case cases[] = {
        {"high-pitch", R"({"algorithm": "natural", "pitch": 12, "formant": -12})", true},
        {"high-pitch", R"({"algorithm": "natural", "pitch": 0, "formant": 0})", true},
        {"low-pitch", R"({"algorithm": "natural", "pitch": -3, "formant": 12})", true},
        {"high-pitch", R"({"algorithm": "signalsmith", "pitch": 0})", false},
    };
    std::vector<float> loud = harmonic_tone(150.0, 24000);
    for (float& x : loud) {
        x *= 6.0f;  // peaks far above full scale
    }
    for (const Case& c : cases) {
        auto effect = make_effect(c.id, settings(c.params), kConfig);
        ASSERT_TRUE(effect);
        std::vector<float> out = loud;
        render(*effect, out, 128);
        if (c.limited) {
            EXPECT_LE(peak(out), SoftLimiter::kCeiling) << c.id << " " << c.params;
        } else {
            EXPECT_GT(peak(out), 1.0f) << c.id << " " << c.params;
        }
    }
}

TEST(PitchEffects, LoudnessLawKeepsItsFittedValues) {
    struct Case {
        float pitch;
        float formant;
        float db;
    };
    // The law is pinned at three points: no shift changes nothing, 12 up is raised by 3.99 dB, a
    // gain of about 1.58, and 24 down is lowered by 1.17 dB, a gain of about 0.87.
    const Case cases[] = {{-24.0f, 0.0f, -1.1701f}, {12.0f, 0.0f, 3.9892f}, {0.0f, 0.0f, 0.0f}};
    for (const Case& c : cases) {
        EXPECT_NEAR(loudness_compensation_db(c.pitch, c.formant), c.db, 1e-4f) << c.pitch;
        EXPECT_NEAR(shift_compensation_gain(c.pitch, c.formant), std::pow(10.0f, c.db / 20.0f),
                    1e-5f);
    }
}

TEST(PitchEffects, ParametersAreClampedByDirectionAndFormantsNeedNatural) {
    StretchPitchEffect up(PitchDirection::Up, false, 0.0f, 0.0f);
    up.set_param(0, 30.0f);
    EXPECT_EQ(up.pitch_target(), 24.0f);
    up.set_param(2, 3.0f);  // no formant shift without "natural"
    EXPECT_EQ(up.formant_target(), 0.0f);
    // Index 1 is given a value that would be a valid pitch. The pitch still reading 24 below shows
    // that neither this call nor the NaN changed it.
    up.set_param(1, 2.0f);
    up.set_param(0, std::nanf(""));
    EXPECT_EQ(up.pitch_target(), 24.0f);

    // The constructor clamps as set_param does. A downward effect runs from -24 to 0, so +5
    // becomes 0, while its formants may still go up: +3 is taken as it is.
    StretchPitchEffect natural(PitchDirection::Down, true, -30.0f, 0.0f);
    EXPECT_EQ(natural.pitch_target(), -24.0f);
    natural.set_param(0, 5.0f);
    EXPECT_EQ(natural.pitch_target(), 0.0f);
    natural.set_param(2, 3.0f);
    EXPECT_EQ(natural.formant_target(), 3.0f);
    natural.set_param(2, -40.0f);
    EXPECT_EQ(natural.formant_target(), -12.0f);

    SimplePitchEffect compat(PitchDirection::Down, -3.0f);
    compat.set_param(0, -30.0f);
    EXPECT_EQ(compat.pitch_target(), -24.0f);
}

TEST(PitchEffects, SettingsTakeTheCatalogueFallbacks) {
    struct Case {
        PitchDirection direction;
        const char* params;
        domain::PitchAlgorithm algorithm;
        float pitch;
        float formant;
    };
    using domain::PitchAlgorithm;
    // The formant falls back by direction, +2 up and -2 down, and is read and clamped whatever the
    // algorithm. An unknown algorithm reads as signalsmith, and a downward pitch of 3 becomes 0.
    const Case cases[] = {
        {PitchDirection::Up, "{}", PitchAlgorithm::Signalsmith, 0.0f, 2.0f},
        {PitchDirection::Down, R"({"algorithm": "natural", "pitch": -7})", PitchAlgorithm::Natural,
         -7.0f, -2.0f},
        {PitchDirection::Up, R"({"algorithm": "tone-compat", "pitch": 40, "formant": 20})",
         PitchAlgorithm::ToneCompat, 24.0f, 12.0f},
        {PitchDirection::Down, R"({"algorithm": "bogus", "pitch": 3})", PitchAlgorithm::Signalsmith,
         0.0f, -2.0f},
    };
    for (const Case& c : cases) {
        const PitchSettings read = read_pitch_settings(c.direction, settings(c.params));
        EXPECT_EQ(read.algorithm, c.algorithm) << c.params;
        EXPECT_EQ(read.pitch_st, c.pitch) << c.params;
        EXPECT_EQ(read.formant_st, c.formant) << c.params;
    }
}

TEST(PitchEffects, FactoriesSendThePitchAndTheFormantOnlyWithNatural) {
    struct Case {
        const char* id;
        const char* params;
        ParamValues expected;
    };
    // Each expected pair is a parameter index and its value. With signalsmith the formant in the
    // settings is left out. The giant's character is not sent either; its set_param ignores index
    // 0.
    const Case cases[] = {
        {"high-pitch", R"({"pitch": 5, "algorithm": "signalsmith", "formant": 3})", {{0, 5.0f}}},
        {"high-pitch",
         R"({"pitch": 5, "algorithm": "natural", "formant": 3})",
         {{0, 5.0f}, {2, 3.0f}}},
        {"low-pitch", R"({"pitch": -5, "algorithm": "tone-compat"})", {{0, -5.0f}}},
        {"giant", R"({"character": "demon", "size": -8, "grit": 0.3})", {{1, -8.0f}, {2, 0.3f}}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(*builtin_registry().param_values(c.id, settings(c.params)), c.expected) << c.id;
    }
    const EffectFactory* high = builtin_registry().find("high-pitch");
    ASSERT_NE(high, nullptr);
    // A new pitch can go to the running effect, but another algorithm needs a rebuild. Naming the
    // fallback algorithm outright equals leaving it out, so the comparison is not one of the bare
    // text.
    EXPECT_FALSE(high->needs_rebuild(settings(R"({"pitch": 1})"), settings(R"({"pitch": 9})")));
    EXPECT_TRUE(high->needs_rebuild(settings(R"({"algorithm": "natural"})"), settings("{}")));
    EXPECT_FALSE(high->needs_rebuild(settings(R"({"algorithm": "signalsmith"})"), settings("{}")));
}

// Parameters moving on every control position: handing them to the shifters, the loudness
// gains, the tone stage and the de-click all work in place.
TEST(PitchEffects, GlidingEvery16SamplesNeverAllocates) {
    struct Case {
        const char* id;
        const char* params;
        std::uint16_t index;
        float from;
        float to;
    };
    const Case cases[] = {
        {"high-pitch", R"({"algorithm": "tone-compat"})", 0, 0.0f, 24.0f},
        {"high-pitch", R"({"algorithm": "signalsmith"})", 0, 0.0f, 24.0f},
        {"high-pitch", R"({"algorithm": "natural"})", 0, 0.0f, 24.0f},
        {"high-pitch", R"({"algorithm": "natural"})", 2, -12.0f, 12.0f},
        {"low-pitch", R"({"algorithm": "natural"})", 0, 0.0f, -24.0f},
        {"low-pitch", R"({"algorithm": "natural"})", 2, 12.0f, -12.0f},
        {"giant", "{}", 1, -3.0f, -12.0f},
        {"giant", "{}", 2, 0.0f, 1.0f},
    };
    for (const Case& c : cases) {
        auto effect = make_effect(c.id, settings(c.params), kConfig);
        ASSERT_TRUE(effect);
        // The buffer and the effect are made before the counting scope opens, so their own
        // allocations stay out of the count. 600 steps of 16 use up the 9600 samples exactly.
        std::vector<float> signal = noise(16 * 600, 0.25f);
        testing::AllocationScope scope;
        for (std::size_t step = 0; step < 600; ++step) {
            // Dividing by 599 makes the last step land on `to`. Over 24 semitones each step moves
            // by about 0.04, so no two blocks in a row share a value.
            effect->set_param(c.index,
                              c.from + (c.to - c.from) * static_cast<float>(step) / 599.0f);
            effect->process({.position = 16 * step, .frames = 16, .sample_rate = 48000.0f},
                            std::span(signal).subspan(16 * step, 16));
        }
        EXPECT_EQ(scope.counts().allocations, 0u) << c.id << " " << c.params << " " << c.index;
        EXPECT_EQ(scope.counts().frees, 0u) << c.id << " " << c.params << " " << c.index;
    }
}

// A step at the start of a re-synthesis interval after a parameter change is taken out with a
// smoothstep fade; everything else passes untouched.
TEST(BoundaryDeclick, RemovesTheStepOnlyWhereTheSettingsChangedAtABoundary) {
    constexpr ShiftPair kOld{0.0f, 0.0f};
    constexpr ShiftPair kNew{5.0f, 0.0f};
    struct Case {
        const char* what;
        bool starts_interval;
        ShiftPair made_by;
        bool corrected;
    };
    const Case cases[] = {
        {"new settings at a boundary", true, kNew, true},
        {"same settings at a boundary", true, kOld, false},
        {"new settings inside an interval", false, kNew, false},
    };
    std::array<float, 16> loud{};
    loud.fill(0.1f);
    for (const Case& c : cases) {
        BoundaryDeclick declick(2048);
        declick.reset(kOld);
        std::array<float, 16> before;
        before.fill(0.1f);
        declick.process(loud, before, true, kOld);  // the first interval: flat at 0.1
        std::array<float, 16> block;
        // The last output was 0.1, so the block starts with a step of 0.4 in every case; only the
        // boundary flag and the settings differ.
        block.fill(0.5f);
        declick.process(loud, block, c.starts_interval, c.made_by);
        if (c.corrected) {
            // The correction of 0.4 fades as 1 - s(n / 16) with s(x) = 3x^2 - 2x^3. Sample 0 takes
            // all of it and meets the old level. At n = 1 the share is 1 - 0.01123 = 0.98877,
            // giving about 0.1045; at n = 15 only 0.01123 is left, giving about 0.4955.
            EXPECT_FLOAT_EQ(block[0], 0.1f) << c.what;
            EXPECT_FLOAT_EQ(block[1], 0.5f - 0.4f * 0.98876953f) << c.what;
            EXPECT_NEAR(block[15], 0.5f - 0.4f * 0.01123047f, 1e-6f) << c.what;
        } else {
            EXPECT_EQ(block[0], 0.5f) << c.what;
            EXPECT_EQ(block[15], 0.5f) << c.what;
        }
    }
}

TEST(BoundaryDeclick, ALongSilenceForgetsTheHistoryAndTheNextLoudBlockCounts) {
    BoundaryDeclick declick(64);  // silence limit: 128 samples
    declick.reset({0.0f, 0.0f});
    std::array<float, 16> quiet{};
    std::array<float, 16> out{};
    std::array<float, 16> loud{};
    loud.fill(0.2f);
    declick.process(loud, out, true, {0.0f, 0.0f});
    EXPECT_TRUE(declick.running());
    // Nine blocks are 144 samples, past the limit of 128; eight would only reach it. The settings
    // change to 3 during the silence, so the loud block that follows brings no change of its own.
    for (int block = 0; block < 9; ++block) {
        declick.process(quiet, out, false, {3.0f, 0.0f});
    }
    EXPECT_FALSE(declick.running());
    // Inside an interval, but the first loud block after idle: settings unchanged since the
    // silence, so nothing to remove …
    std::array<float, 16> step;
    step.fill(0.5f);
    declick.process(loud, step, false, {3.0f, 0.0f});
    EXPECT_TRUE(declick.running());
    // The output before this block was silent, so a correction would have pulled the first sample
    // down towards 0.
    EXPECT_EQ(step[0], 0.5f);
}

}  // namespace
}  // namespace qm::effects::bench
