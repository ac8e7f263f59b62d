#include "pitch_snap.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <quillmarsh/dsp/pitch_tracker.hpp>
#include <quillmarsh/testing/allocation_counter.hpp>
#include <quillmarsh/testing/pitch_track.hpp>
#include <quillmarsh/testing/signals.hpp>
#include <quillmarsh/testing/speech.hpp>

#include "effect_bench.hpp"

namespace qm::effects::bench {
namespace {

constexpr std::size_t kLatency = 3072;
constexpr float kInf = std::numeric_limits<float>::infinity();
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

    // A rate at which no ring could hold a period is refused the same way, before any sum
    // overflows.
    const auto absurd = snap.prepare({.max_block = 128, .sample_rate = 1e30f});
    ASSERT_FALSE(absurd);
    EXPECT_TRUE(std::holds_alternative<audio::InvalidConfiguration>(absurd.error().kind));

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

// The running positions of the voiced estimates of the tracker the effect runs, on the same
// input: the control entries are laid out around them.
std::vector<std::uint64_t> voiced_estimates(const std::vector<float>& input) {
    dsp::PitchTracker tracker(kRate, 60.0f, 1000.0f);
    std::vector<std::uint64_t> positions;
    for (std::uint64_t p = 0; p < input.size(); ++p) {
        if (const auto estimate = tracker.process(p, input[p]); estimate && estimate->voiced) {
            positions.push_back(p);
        }
    }
    return positions;
}

std::vector<float> silence_then(std::vector<float> sound, std::size_t silence) {
    sound.insert(sound.begin(), silence, 0.0f);
    return sound;
}

TEST(PitchSnapOutput, SpeedZeroSnapsAtOnceAndASpeedGlidesWithThatTimeConstant) {
    // One note, key A: a 420 Hz tone is pulled up to 440 Hz, 80.6 cents.
    const std::size_t onset = 24000;
    const std::vector<float> input = silence_then(testing::sine(420.0, kRate, 72000, 0.3), onset);
    const auto voiced = voiced_estimates(input);
    ASSERT_FALSE(voiced.empty());
    const auto decided = std::ranges::lower_bound(voiced, onset);
    ASSERT_NE(decided, voiced.end());
    // The glide starts where the first estimate's audio sits, a tracker delay before it.
    const double start = static_cast<double>(*decided - 967);
    const double full_cents = testing::cents(440.0, 420.0);
    for (const float speed_ms : {0.0f, 50.0f, 200.0f}) {
        const std::vector<float> output = snapped(
            R"({"key": "A", "scale": "one-note", "speed": )" + std::to_string(speed_ms) + "}",
            input);
        const auto frames = testing::yin_pitch_track(std::span(output).subspan(kLatency), kRate);
        for (const double at_s : {0.05, 0.1, 0.2, 0.4, 0.8}) {
            // The frame whose window is centred nearest to `at_s` after the glide's start.
            const double centre = start + at_s * kRate;
            const auto frame = std::ranges::min_element(frames, {}, [&](const auto& f) {
                return std::fabs(static_cast<double>(f.start_sample) + 1024.0 - centre);
            });
            ASSERT_TRUE(frame->f0_hz) << at_s;
            const double expected = speed_ms == 0.0f
                                        ? full_cents
                                        : full_cents * (1.0 - std::exp(-at_s * 1000.0 / speed_ms));
            EXPECT_NEAR(testing::cents(*frame->f0_hz, 420.0), expected, kToneCents + 2.0)
                << "speed " << speed_ms << " at " << at_s << " s";
        }
    }
}

TEST(PitchSnapOutput, HarmonyAddsAVoiceATuneableIntervalAbove) {
    // The harmony voice alone: the output with harmony less the output without it (the main
    // voice is the same in both, and the limiter leaves these levels alone).
    struct Case {
        const char* harmony;
        double in_hz;
        double main_hz;
        double harmony_hz;
    };
    const Case cases[] = {
        {"third", 445.0, 440.0, midi_hz(72)},        // A: C#, outside C major, gives C
        {"third", 261.0, midi_hz(60), midi_hz(64)},  // C: E
        {"fifth", 445.0, 440.0, midi_hz(76)},        // A: E
        {"fifth", 494.0, midi_hz(71), midi_hz(77)},  // B: F# is outside, so F
    };
    for (const Case& c : cases) {
        const std::vector<float> input = testing::sine(c.in_hz, kRate, 48000, 0.3);
        const std::string base = R"({"key": "C", "scale": "major", "harmony": ")";
        const std::vector<float> alone = snapped(base + "off\"}", input);
        const std::vector<float> both = snapped(base + c.harmony + "\"}", input);
        std::vector<float> harmony(both.size());
        for (std::size_t i = 0; i < both.size(); ++i) {
            harmony[i] = both[i] - alone[i];
        }
        const std::size_t from = kLatency + 9600;
        const auto main_f0 = median_pitch(alone, from, alone.size());
        const auto harmony_f0 = median_pitch(harmony, from, harmony.size());
        ASSERT_TRUE(main_f0 && harmony_f0) << c.harmony << " " << c.in_hz;
        EXPECT_NEAR(*main_f0 / c.main_hz, 1.0, 0.01) << c.harmony << " " << c.in_hz;
        EXPECT_NEAR(*harmony_f0 / c.harmony_hz, 1.0, 0.01) << c.harmony << " " << c.in_hz;
        // About 9 dB below the main voice.
        const double ratio =
            peak(std::span(harmony).subspan(from)) / peak(std::span(alone).subspan(from));
        EXPECT_NEAR(20.0 * std::log10(ratio), -9.0, 1.5) << c.harmony << " " << c.in_hz;
    }
}

TEST(PitchSnapOutput, SpeechComesOutOnTheNotesOfTheScale) {
    // Every clearly voiced frame of the output sits on a note of A minor pentatonic. A frame
    // whose window spans a change of note reads a blend of the two, so frames are judged where
    // the frames on both sides agree with each other.
    const NoteMask mask = scale_note_mask(9, SnapScale::MinorPentatonic);
    const auto clear_f0 = [](const testing::PitchFrame& frame) {
        return frame.periodicity >= 0.9 ? frame.f0_hz : std::nullopt;
    };
    for (const auto voice : {testing::SpeechVoice::Female, testing::SpeechVoice::Male}) {
        const std::vector<float> input = testing::speech(voice);
        ASSERT_FALSE(input.empty());
        const std::vector<float> output = snapped("{}", input);
        const auto frames = testing::yin_pitch_track(output, kRate);
        std::size_t judged = 0;
        std::size_t off_scale = 0;
        double worst = 0.0;
        for (std::size_t i = 1; i + 1 < frames.size(); ++i) {
            const auto before = clear_f0(frames[i - 1]);
            const auto f0 = clear_f0(frames[i]);
            const auto after = clear_f0(frames[i + 1]);
            if (!before || !f0 || !after || std::fabs(testing::cents(*after, *before)) > 30.0) {
                continue;
            }
            ++judged;
            const double note = 69.0 + 12.0 * std::log2(*f0 / 440.0);
            const double off_cents =
                std::fabs(note - snap_to_scale(mask, static_cast<float>(note))) * 100.0;
            worst = std::max(worst, off_cents);
            off_scale += off_cents > 20.0 ? 1 : 0;
        }
        EXPECT_GT(judged, 40u);
        EXPECT_EQ(off_scale, 0u) << judged << " frames judged, worst " << worst << " cents";
    }
}

TEST(PitchSnapControl, ANoteStartRewritesTheEntriesBackTo15Ms) {
    // After silence, the first voiced estimate at position p rewrites the entries from
    // (p - D - 15 ms) / 16 to (p - D) / 16 that no analysis mark has read yet: the harmony
    // interval, voiced and f0 always; the applied correction only when the speed is 0.
    struct Case {
        const char* params;
        float applied_share;  // of the correction, in the rewritten entries
        float harmony;
    };
    const Case cases[] = {
        {R"({"key": "C", "scale": "major"})", 1.0f, 0.0f},
        {R"({"key": "C", "scale": "major", "amount": 0.5, "harmony": "third"})", 0.5f, 3.0f},
        {R"({"key": "C", "scale": "major", "speed": 200, "harmony": "fifth"})", 0.0f, 7.0f},
    };
    const std::uint64_t onset = 12000;
    const std::vector<float> input = silence_then(testing::sine(452.0, kRate, 24000, 0.3), onset);
    const auto voiced = voiced_estimates(input);
    ASSERT_FALSE(voiced.empty());
    const std::uint64_t p = voiced.front();
    ASSERT_GT(p, onset);
    const std::uint64_t reach = 720;  // 15 ms
    for (const Case& c : cases) {
        auto effect = make_effect("pitch-snap", settings(c.params), kConfig);
        ASSERT_TRUE(effect);
        PitchSnapEffect& snap = as_snap(*effect);
        const std::uint64_t d = snap.tracker_delay();
        std::vector<float> upto(input.begin(), input.begin() + static_cast<std::ptrdiff_t>(p + 1));
        render(*effect, upto, 1);
        const SnapControl last = *snap.control_at(p - d);
        ASSERT_EQ(last.voiced, 1.0f) << c.params;
        const float f0 = last.f0_hz;
        EXPECT_NEAR(f0, 452.0f, 4.0f);  // the first estimate sees the tone's start
        const float correction = 69.0f - (69.0f + 12.0f * std::log2(f0 / 440.0f));
        for (std::uint64_t at = (p - d - reach) / 16 * 16; at <= p - d; at += 16) {
            const SnapControl entry = *snap.control_at(at);
            EXPECT_EQ(entry.voiced, 1.0f) << c.params << " at " << at;
            EXPECT_EQ(entry.f0_hz, f0) << c.params << " at " << at;
            EXPECT_EQ(entry.harmony_semitones, c.harmony) << c.params << " at " << at;
            EXPECT_NEAR(entry.applied_semitones, c.applied_share * correction, 1e-5f)
                << c.params << " at " << at;
        }
        const SnapControl before = *snap.control_at((p - d - reach) / 16 * 16 - 16);
        EXPECT_EQ(before, SnapControl{}) << c.params;
    }
}

TEST(PitchSnapControl, SilenceHoldsTheCorrection50MsThenFadesItOver80Ms) {
    const std::vector<float> tone = testing::sine(452.0, kRate, 24000, 0.3);
    std::vector<float> input = tone;
    input.resize(tone.size() + 24000, 0.0f);
    const auto voiced_at = voiced_estimates(input);
    ASSERT_FALSE(voiced_at.empty());
    // The first estimate after the last voiced one clears the voiced flag.
    const std::uint64_t stopped = voiced_at.back() + 128;
    auto effect = make_effect("pitch-snap", settings(R"({"key": "C", "scale": "major"})"), kConfig);
    ASSERT_TRUE(effect);
    PitchSnapEffect& snap = as_snap(*effect);
    const std::uint64_t d = snap.tracker_delay();
    // The ring keeps about 170 ms of entries: each is read right after its control step.
    std::uint64_t rendered = 0;
    const auto render_through = [&](std::uint64_t position) {
        const std::span<float> part = std::span(input).subspan(rendered, position + 1 - rendered);
        render(*effect, part, 1, rendered);
        rendered = position + 1;
    };
    render_through(stopped - 15);
    const SnapControl voiced = *snap.control_at(stopped - 15 - d);
    ASSERT_EQ(voiced.voiced, 1.0f);
    const float full = voiced.applied_semitones;
    ASSERT_LT(full, -0.3f);
    // The control step at `p` adds 16 for each step since the voice stopped and writes the
    // entry at p - D.
    const std::uint64_t first_step = (stopped / 16 + 1) * 16;
    struct Point {
        std::uint64_t silent;  // samples counted at that step
        float share;
        float voiced;
    };
    const Point points[] = {
        {16, 1.0f, 1.0f},
        {2400, 1.0f, 1.0f},
        {2416, 1.0f - 16.0f / 3840.0f, 0.0f},
        {4320, 0.5f, 0.0f},
        {6224, 16.0f / 3840.0f, 0.0f},
        {6240, 0.0f, 0.0f},
        {9600, 0.0f, 0.0f},
    };
    for (const Point& point : points) {
        const std::uint64_t step = first_step + point.silent - 16;
        render_through(step);
        const SnapControl entry = *snap.control_at(step - d);
        EXPECT_NEAR(entry.applied_semitones, full * point.share, 1e-5f) << point.silent;
        EXPECT_EQ(entry.voiced, point.voiced) << point.silent;
        EXPECT_EQ(entry.f0_hz, point.voiced == 1.0f ? voiced.f0_hz : 0.0f) << point.silent;
    }
}

TEST(PitchSnapFactory, SendsSpeedAmountWobbleAndMelodyAndRebuildsForTheChoices) {
    const EffectFactory* factory = builtin_registry().find("pitch-snap");
    ASSERT_NE(factory, nullptr);
    EXPECT_EQ(factory->param_values(settings(
                  R"({"key": "E", "scale": "minor", "speed": 30, "amount": 0.25, "wobble": 0.5,
                      "melody": 1.5, "harmony": "third"})")),
              (ParamValues{{2, 30.0f}, {3, 0.25f}, {4, 0.5f}, {5, 1.5f}}));
    struct Case {
        const char* before;
        const char* after;
        bool rebuild;
    };
    const Case cases[] = {
        {R"({"key": "C"})", R"({"key": "D"})", true},
        {R"({"scale": "major"})", R"({"scale": "minor"})", true},
        {R"({"harmony": "off"})", R"({"harmony": "fifth"})", true},
        {R"({"key": "A", "harmony": "off"})", "{}", false},
        {R"({"speed": 10, "amount": 0})", R"({"speed": 90, "melody": 3, "wobble": 1})", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(factory->needs_rebuild(settings(c.before), settings(c.after)), c.rebuild)
            << c.before << " -> " << c.after;
    }

    // Live values are clamped; values that are not finite and unknown indices change nothing.
    PitchSnapEffect snap(PitchSnapSettings{});
    snap.set_param(2, 900.0f);
    snap.set_param(4, kNaN);
    snap.set_param(5, 0.0f);
    snap.set_param(0, 3.0f);
    snap.set_param(6, 2.0f);
    EXPECT_EQ(snap.speed_ms(), 200.0f);
    EXPECT_EQ(snap.wobble(), 0.3f);
    EXPECT_EQ(snap.melody(), 1.0f);
    EXPECT_EQ(snap.key(), 9);
    EXPECT_EQ(snap.harmony(), SnapHarmony::Off);
}

TEST(PitchSnapOutput, AVoiceWithHarmonyAndGlidesNeverAllocates) {
    auto effect = make_effect(
        "pitch-snap", settings(R"({"harmony": "fifth", "speed": 60, "melody": 3})"), kConfig);
    ASSERT_TRUE(effect);
    std::vector<float> voice = testing::speech(testing::SpeechVoice::Male);
    voice.resize(std::min<std::size_t>(voice.size(), 144000));
    qm::testing::AllocationScope scope;
    render(*effect, std::span(voice).first(voice.size() / 2), 128);
    effect->set_param(3, 0.2f);
    effect->set_param(2, 0.0f);
    render(*effect, std::span(voice).subspan(voice.size() / 2), 128, voice.size() / 2);
    effect->reset();
    EXPECT_EQ(scope.counts().allocations, 0u);
    EXPECT_EQ(scope.counts().frees, 0u);
}

}  // namespace
}  // namespace qm::effects::bench
