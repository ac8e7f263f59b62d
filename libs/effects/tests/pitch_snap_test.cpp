#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <quillmarsh/dsp/pitch_tracker.hpp>
#include <quillmarsh/effects/pitch_snap.hpp>
#include <quillmarsh/testing/pitch_track.hpp>
#include <quillmarsh/testing/signals.hpp>
#include <quillmarsh/testing/speech.hpp>

#include "effect_bench.hpp"

namespace qm::effects::bench {
namespace {

constexpr float kRate = 48000.0f;
constexpr std::size_t kLatency = 3072;
const audio::ProcessConfig kConfig{.max_block = 128, .sample_rate = kRate};
constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
// Analysis marks sit on whole samples, each placed one period after the last, so their spacing
// misses the true period by up to half a sample: at 440 Hz up to 8 cents of pitch.
constexpr double kToneCents = 8.0;

double midi_hz(double note) {
    return 440.0 * std::exp2((note - 69.0) / 12.0);
}

PitchSnapEffect& as_snap(audio::Effect& effect) {
    return dynamic_cast<PitchSnapEffect&>(effect);
}

// `text` through a new pitch-snap effect from the registry, in blocks of 128.
std::vector<float> snapped(std::string_view text, std::vector<float> input) {
    auto effect = make_effect("pitch-snap", settings(text), kConfig);
    if (effect) {
        render(*effect, input, 128);
    }
    return input;
}

// The output's f0 by the independent estimator, over the output samples [from, to).
std::optional<double> median_pitch(const std::vector<float>& output, std::size_t from,
                                   std::size_t to) {
    const std::span<const float> part =
        std::span(output).subspan(from, std::min(to, output.size()) - from);
    const auto frames = testing::yin_pitch_track(part, kRate);
    return testing::median_f0_hz(frames);
}

TEST(PitchSnapSettings, RulesForEachParameterIncludingNonFiniteValues) {
    struct Case {
        PitchSnapSettings in;
        std::uint8_t key;
        SnapScale scale;
        float speed, amount, wobble, melody;
        SnapHarmony harmony;
    };
    const Case cases[] = {
        {{}, 9, SnapScale::MinorPentatonic, 0.0f, 1.0f, 0.3f, 2.0f, SnapHarmony::Off},
        {{.key = 14.0f, .scale = 6.0f, .speed_ms = 500.0f, .melody = 0.5f, .harmony = 1.4f},
         11,
         SnapScale::Minor,
         200.0f,
         1.0f,
         0.3f,
         1.0f,
         SnapHarmony::Third},
        {{.key = -3.0f, .scale = -1.0f, .amount = -2.0f, .melody = 5.0f, .harmony = 3.0f},
         0,
         SnapScale::Minor,
         0.0f,
         0.0f,
         0.3f,
         3.0f,
         SnapHarmony::Off},
        {{.key = 4.6f, .scale = 3.0f, .wobble = 1.5f, .harmony = 2.0f},
         5,
         SnapScale::Chromatic,
         0.0f,
         1.0f,
         1.0f,
         2.0f,
         SnapHarmony::Fifth},
        // Values that are not finite have rules of their own, not always the default.
        {{.key = kNaN,
          .scale = kNaN,
          .speed_ms = kNaN,
          .amount = kNaN,
          .wobble = kNaN,
          .melody = kNaN,
          .harmony = kNaN},
         0,
         SnapScale::Major,
         0.0f,
         1.0f,
         0.8f,
         1.0f,
         SnapHarmony::Off},
        {{.key = kInf,
          .scale = kInf,
          .speed_ms = kInf,
          .amount = -kInf,
          .wobble = kInf,
          .melody = -kInf,
          .harmony = kInf},
         11,
         SnapScale::Minor,
         0.0f,
         1.0f,
         0.8f,
         1.0f,
         SnapHarmony::Off},
        {{.key = -kInf, .scale = -kInf},
         0,
         SnapScale::Minor,
         0.0f,
         1.0f,
         0.3f,
         2.0f,
         SnapHarmony::Off},
    };
    for (const Case& c : cases) {
        const PitchSnapEffect effect(c.in);
        SCOPED_TRACE(::testing::Message() << "key " << c.in.key << " scale " << c.in.scale);
        EXPECT_EQ(effect.key(), c.key);
        EXPECT_EQ(effect.scale(), c.scale);
        EXPECT_EQ(effect.speed_ms(), c.speed);
        EXPECT_EQ(effect.amount_target(), c.amount);
        EXPECT_EQ(effect.wobble(), c.wobble);
        EXPECT_EQ(effect.melody(), c.melody);
        EXPECT_EQ(effect.harmony(), c.harmony);
        EXPECT_EQ(effect.note_mask(), scale_note_mask(c.key, c.scale));
    }
}

TEST(PitchSnapSettings, ChoicesAreReadByTheirKeys) {
    const PitchSnapEffect defaults = PitchSnapEffect::from_settings(settings("{}"));
    EXPECT_EQ(defaults.key(), 9);
    EXPECT_EQ(defaults.scale(), SnapScale::MinorPentatonic);
    EXPECT_EQ(defaults.harmony(), SnapHarmony::Off);
    const NoteMask a_minor_pentatonic = {true,  false, true,  false, true,  false,
                                         false, true,  false, true,  false, false};
    EXPECT_EQ(defaults.note_mask(), a_minor_pentatonic);

    const PitchSnapEffect chosen = PitchSnapEffect::from_settings(settings(
        R"({"key": "D", "scale": "major", "harmony": "fifth", "speed": 80, "amount": 0.5,
            "wobble": 0.1, "melody": 9})"));
    EXPECT_EQ(chosen.key(), 2);
    EXPECT_EQ(chosen.scale(), SnapScale::Major);
    EXPECT_EQ(chosen.harmony(), SnapHarmony::Fifth);
    EXPECT_EQ(chosen.speed_ms(), 80.0f);
    EXPECT_EQ(chosen.amount_target(), 0.5f);
    EXPECT_EQ(chosen.wobble(), 0.1f);
    EXPECT_EQ(chosen.melody(), 3.0f);
    const NoteMask d_major = {false, true, true,  false, true,  false,
                              true,  true, false, true,  false, true};
    EXPECT_EQ(chosen.note_mask(), d_major);
}

TEST(PitchSnapSettings, EachScaleHasItsNotesInEveryKey) {
    // The scale on C, pitch classes 0 to 11; every other key is the same pattern moved up.
    struct Row {
        SnapScale scale;
        const char* on_c;
    };
    const Row rows[] = {
        {SnapScale::Major, "101011010101"},      {SnapScale::Minor, "101101011010"},
        {SnapScale::Pentatonic, "101010010100"}, {SnapScale::Chromatic, "111111111111"},
        {SnapScale::OneNote, "100000000000"},    {SnapScale::MinorPentatonic, "100101010010"},
    };
    for (const Row& row : rows) {
        for (std::uint8_t key = 0; key < 12; ++key) {
            const NoteMask mask = scale_note_mask(key, row.scale);
            for (std::size_t degree = 0; degree < 12; ++degree) {
                EXPECT_EQ(mask[(key + degree) % 12], row.on_c[degree] == '1')
                    << "scale " << static_cast<int>(row.scale) << " key " << int{key} << " degree "
                    << degree;
            }
        }
    }
}

TEST(PitchSnapSettings, SnapToScalePicksTheNearestNoteTheLowerOnATie) {
    const NoteMask c_major = scale_note_mask(0, SnapScale::Major);
    const NoteMask c_only = scale_note_mask(0, SnapScale::OneNote);
    const NoteMask none{};
    struct Case {
        const NoteMask& mask;
        float note;
        std::int32_t expected;
    };
    const Case cases[] = {
        {c_major, 61.5f, 62},
        {c_major, 61.0f, 60},
        {c_major, 60.4f, 60},
        {c_major, 65.6f, 65},
        {c_major, -1.2f, -1},
        {c_only, 66.0f, 60},
        {c_only, 54.6f, 60},
        {c_only, 53.4f, 48},
        {none, 61.7f, 62},
        {c_major, kNaN, 0},
        {c_major, 1e12f, std::numeric_limits<std::int32_t>::max()},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(snap_to_scale(c.mask, c.note), c.expected) << c.note;
    }
}

TEST(PitchSnapPrepare, ReportsTheLookAheadAndRefusesATooLowRate) {
    auto effect = make_effect("pitch-snap", settings("{}"), kConfig);
    ASSERT_TRUE(effect);
    EXPECT_EQ(effect->latency(), kLatency);
    PitchSnapEffect& snap = as_snap(*effect);
    EXPECT_EQ(snap.tracker_delay(), 967u);

    // At 4 kHz the tracker's delay no longer fits in front of the look-ahead.
    const auto refused = snap.prepare({.max_block = 128, .sample_rate = 4000.0f});
    ASSERT_FALSE(refused);
    const auto* invalid = std::get_if<audio::InvalidConfiguration>(&refused.error().kind);
    ASSERT_NE(invalid, nullptr);
    EXPECT_EQ(invalid->message, "pitch-snap latency");
    // The earlier engine stays and keeps working.
    EXPECT_EQ(snap.latency(), kLatency);
    std::vector<float> tone = testing::sine(220.0, kRate, 9600, 0.3);
    render(snap, tone, 128);
    EXPECT_GT(peak(tone), 0.1f);

    EXPECT_TRUE(snap.prepare({.max_block = 128, .sample_rate = 8000.0f}));
    EXPECT_EQ(snap.latency(), 512u);
}

TEST(PitchSnapOutput, TheLatencyIsTheDelayOfTheOutput) {
    // Clicks in silence carry no pitch: they are copied grain by grain, 3,072 samples later.
    std::vector<float> input(24000, 0.0f);
    input[1000] = 0.5f;
    input[9001] = -0.25f;
    const std::vector<float> output = snapped("{}", input);
    std::vector<float> expected(input.size(), 0.0f);
    expected[1000 + kLatency] = 0.5f;
    expected[9001 + kLatency] = -0.25f;
    for (std::size_t i = 0; i < output.size(); ++i) {
        ASSERT_NEAR(output[i], expected[i], 1e-6f) << "sample " << i;
    }
}

TEST(PitchSnapOutput, SteadyTonesComeOutOnTheirNote) {
    struct Case {
        const char* params;
        double in_hz;
        double out_hz;
    };
    const Case cases[] = {
        {R"({"key": "C", "scale": "major"})", 445.0, 440.0},
        {"{}", 445.0, 440.0},
        {R"({"key": "C", "scale": "major", "melody": 1})", 452.0, 440.0},
        {R"({"key": "C", "scale": "major"})", 480.0, midi_hz(71)},
        {R"({"key": "C", "scale": "major", "amount": 0})", 445.0, 445.0},
        {R"({"key": "C", "scale": "major", "amount": 0.5, "melody": 1})", 452.0,
         452.0 * std::exp2(12.0 * std::log2(440.0 / 452.0) / 2.0 / 12.0)},
        // One note: the median's C, raised by octaves to at least MIDI 40.
        {R"({"key": "C", "scale": "one-note"})", midi_hz(38), midi_hz(48)},
    };
    for (const Case& c : cases) {
        const std::vector<float> out = snapped(c.params, testing::sine(c.in_hz, kRate, 48000, 0.3));
        const auto f0 = median_pitch(out, kLatency + 9600, out.size());
        ASSERT_TRUE(f0) << c.params;
        EXPECT_NEAR(testing::cents(*f0, c.out_hz), 0.0, kToneCents) << c.params << " " << c.in_hz;
    }
}

std::vector<float> two_tones(double first_hz, double second_hz, std::size_t each) {
    // Phase-continuous, so the change itself adds no click.
    std::vector<float> x(2 * each);
    double phase = 0.0;
    for (std::size_t i = 0; i < x.size(); ++i) {
        x[i] = static_cast<float>(0.3 * std::sin(phase));
        phase += 2.0 * std::numbers::pi * (i < each ? first_hz : second_hz) / kRate;
    }
    return x;
}

TEST(PitchSnapOutput, LeavingTheHeldNoteTakesMoreThanHalfTheWay) {
    // The held A is left for A# only when the wanted note is further from A than
    // (1 - wobble) x 1.5 + 0.5 semitones.
    struct Case {
        const char* params;
        double first_hz;
        double second_hz;
        double out_hz;
    };
    const double a_sharp = midi_hz(70);
    const Case cases[] = {
        // "melody" 2 pushes 452 Hz (69.47) to about 69.8 against the median near 69.2.
        {R"({"scale": "chromatic", "wobble": 0})", 445.0, 452.0, 440.0},
        {R"({"scale": "chromatic", "wobble": 1})", 445.0, 452.0, a_sharp},
        {R"({"scale": "chromatic", "melody": 1, "wobble": 0})", 440.0, 460.0, 440.0},
        {R"({"scale": "chromatic", "melody": 1, "wobble": 0.3})", 440.0, 460.0, 440.0},
        {R"({"scale": "chromatic", "melody": 1, "wobble": 1})", 440.0, 460.0, a_sharp},
    };
    for (const Case& c : cases) {
        const std::vector<float> out = snapped(c.params, two_tones(c.first_hz, c.second_hz, 48000));
        const auto f0 = median_pitch(out, kLatency + 48000 + 19200, out.size());
        ASSERT_TRUE(f0) << c.params;
        EXPECT_NEAR(testing::cents(*f0, c.out_hz), 0.0, kToneCents)
            << c.params << " " << c.second_hz;
    }
}

}  // namespace
}  // namespace qm::effects::bench
