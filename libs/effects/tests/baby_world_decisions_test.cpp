// The analyzer's pitch and voicing decisions, checked by their invariants on scripted tones and
// on synthetic speech: bounds, slew limits, octave guarding, the end of voicing and the median.

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <vector>

#include <gtest/gtest.h>

#include "baby/world_analyzer.hpp"

namespace {

using namespace qm::effects::baby;

constexpr double kSemitone = 0.057762265046662105;  // ln 2 / 12

// A voiced tone following f0(t) (Hz per sample), with harmonics of 1/k up to 8 kHz, the first
// `weak` of them 30 dB down, over a faint fixed noise.
std::vector<float> tone(const std::vector<double>& f0, int weak = 0, double level = 0.3) {
    std::vector<float> x(f0.size());
    std::uint32_t state = 777u;
    double phase = 0.0;
    for (std::size_t i = 0; i < f0.size(); ++i) {
        double v = 0.0;
        if (f0[i] > 0.0) {
            phase += 2.0 * std::numbers::pi * f0[i] / 48000.0;
            for (int k = 1; f0[i] * k < 8000.0; ++k) {
                v += level / k * (k <= weak ? 0.0316 : 1.0) * std::sin(phase * k);
            }
        }
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        x[i] = static_cast<float>(v + 2e-4 * (static_cast<double>(state) / 4294967296.0 - 0.5));
    }
    return x;
}

// f0 per sample: constant pieces of (seconds, Hz); 0 Hz is a pause.
std::vector<double> pieces(const std::vector<std::pair<double, double>>& parts) {
    std::vector<double> f0;
    for (const auto& [seconds, hz] : parts) {
        f0.insert(f0.end(), static_cast<std::size_t>(seconds * 48000.0), hz);
    }
    return f0;
}

std::vector<BabyAnalysisFrame> analyse_without_envelopes(WorldAnalyzer& analyzer,
                                                         const std::vector<float>& x) {
    std::vector<BabyAnalysisFrame> frames;
    for (std::size_t i = 0; i + 240 <= x.size(); i += 240) {
        if (const BabyAnalysisFrame* frame = analyzer.analyze(std::span(x).subspan(i, 240))) {
            BabyAnalysisFrame copy;  // the envelopes are not needed here
            copy = *frame;
            copy.spectrum.clear();
            copy.aperiodicity.clear();
            frames.push_back(copy);
        }
    }
    return frames;
}

std::vector<float> speech() {
    const auto path =
        std::filesystem::path(QM_EFFECTS_TEST_FIXTURES) / "baby" / "speech_male_48k.s16";
    std::ifstream in(path, std::ios::binary);
    EXPECT_TRUE(in.good()) << path;
    std::vector<float> x;
    std::uint32_t state = 4242u;
    for (char bytes[2]; in.read(bytes, 2);) {
        const auto sample = static_cast<std::int16_t>(static_cast<std::uint8_t>(bytes[0]) |
                                                      (static_cast<std::uint8_t>(bytes[1]) << 8));
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        x.push_back(static_cast<float>(sample / 32768.0 +
                                       1e-4 * (static_cast<double>(state) / 4294967296.0 - 0.5)));
    }
    return x;
}

// Bounds and slew of every frame: f0 inside the candidate range, the smoothed f0 never below
// 0.45 × a known median, and from one voiced frame of a run to the next the smoothed log f0
// rises by at most 4 semitones and falls by at most 4 (2 outside the three-frame fast mode).
struct SlewReport {
    int voiced = 0;
    int falls_beyond_two = 0;
};

SlewReport check_bounds_and_slew(const std::vector<BabyAnalysisFrame>& frames) {
    SlewReport report;
    for (std::size_t k = 0; k < frames.size(); ++k) {
        const BabyAnalysisFrame& frame = frames[k];
        SCOPED_TRACE(k);
        EXPECT_GE(frame.median_hz, 70.0);
        EXPECT_LE(frame.median_hz, 300.0);
        if (!frame.voiced) {
            EXPECT_EQ(frame.f0_hz, 0.0);
            continue;
        }
        ++report.voiced;
        EXPECT_GE(frame.f0_hz, 40.0);
        EXPECT_LE(frame.f0_hz, 800.0);
        if (frame.median_known) {
            EXPECT_GE(std::exp(frame.log_f0), 0.45 * frame.median_hz * (1.0 - 1e-9));
        }
        if (k > 0 && frames[k - 1].voiced) {
            const double step = frame.log_f0 - frames[k - 1].log_f0;
            EXPECT_LE(step, 4.0 * kSemitone + 1e-12);
            EXPECT_GE(step, -4.0 * kSemitone - 1e-12);
            report.falls_beyond_two += step < -2.0 * kSemitone - 1e-12 ? 1 : 0;
        }
    }
    return report;
}

TEST(BabyDecisions, KeepBoundsAndSlewOnSpeech) {
    WorldAnalyzer analyzer(WorldAnalyzerConfig{}, false, 0.0f);
    const std::vector<BabyAnalysisFrame> frames = analyse_without_envelopes(analyzer, speech());
    const SlewReport report = check_bounds_and_slew(frames);
    // "Thanks for joining the stream today": most of it is voiced, at a male pitch.
    EXPECT_GT(report.voiced, 250);
    EXPECT_EQ(report.falls_beyond_two, 0);
    for (const BabyAnalysisFrame& frame : frames) {
        if (frame.voiced) {
            EXPECT_GT(frame.f0_hz, 60.0);  // the sentence ends low, near 66 Hz
            EXPECT_LT(frame.f0_hz, 160.0);
        }
    }
}

TEST(BabyDecisions, SlewLimitsHoldAcrossPitchSteps) {
    // 150 Hz, a step down a fifth, up an octave and back, each held 150 ms.
    WorldAnalyzer analyzer(WorldAnalyzerConfig{}, false, 0.0f);
    const std::vector<float> x = tone(pieces(
        {{0.3, 0.0}, {0.4, 150.0}, {0.15, 100.0}, {0.15, 200.0}, {0.15, 150.0}, {0.2, 0.0}}));
    const std::vector<BabyAnalysisFrame> frames = analyse_without_envelopes(analyzer, x);
    const SlewReport report = check_bounds_and_slew(frames);
    EXPECT_GT(report.voiced, 150);
    // The smoothed f0 reaches each new pitch, the octave up after the guard let it through.
    const auto smoothed_at = [&](double seconds) {
        return std::exp(frames[static_cast<std::size_t>(seconds * 200.0)].log_f0);
    };
    EXPECT_NEAR(smoothed_at(0.68), 150.0, 1.0);
    EXPECT_NEAR(smoothed_at(0.84), 100.0, 1.0);
    EXPECT_NEAR(smoothed_at(0.99), 200.0, 1.0);
    EXPECT_NEAR(smoothed_at(1.14), 150.0, 1.0);
}

// A real octave step is first held back (rejected frames carry the folded f0) and accepted
// once it persists; a glitch of one frame's length never reaches the f0.
TEST(BabyDecisions, OctaveGuardHoldsBackJumpsUntilTheyPersist) {
    WorldAnalyzer analyzer(WorldAnalyzerConfig{}, false, 0.0f);
    const std::vector<BabyAnalysisFrame> frames =
        analyse_without_envelopes(analyzer, tone(pieces({{0.3, 0.0}, {0.4, 100.0}, {0.3, 200.0}})));
    int rejected = 0;
    std::size_t accepted_at = 0;
    for (std::size_t k = 141; k < frames.size(); ++k) {
        if (frames[k].octave_code == 5) {
            ++rejected;
            EXPECT_NEAR(frames[k].f0_hz, 100.0, 2.0);
            EXPECT_FALSE(frames[k].f0_trusted);
        }
        if (accepted_at == 0 && frames[k].voiced && std::abs(frames[k].f0_hz - 200.0) < 2.0) {
            accepted_at = k;
        }
    }
    EXPECT_GE(rejected, 2);
    ASSERT_GT(accepted_at, 0u);
    EXPECT_LE((accepted_at - 140) * 5, 60u);  // within the 50 ms persistence and a frame or two

    WorldAnalyzer glitched(WorldAnalyzerConfig{}, false, 0.0f);
    const std::vector<BabyAnalysisFrame> glitch_frames = analyse_without_envelopes(
        glitched, tone(pieces({{0.3, 0.0}, {0.4, 150.0}, {0.005, 300.0}, {0.4, 150.0}})));
    for (const BabyAnalysisFrame& frame : glitch_frames) {
        if (frame.voiced && frame.frame_index > 100) {
            // Frames straddling the glitch may drift a few semitones, never by an octave.
            EXPECT_LT(std::abs(12.0 * std::log2(frame.f0_hz / 150.0)), 6.0) << frame.frame_index;
        }
    }
}

// DIO takes the octave above a fundamental 30 dB down on some frames; the frame f0 never does.
TEST(BabyDecisions, AWeakFundamentalsOctaveErrorsNeverReachTheF0) {
    WorldAnalyzer analyzer(WorldAnalyzerConfig{}, false, 0.0f);
    const std::vector<float> x = tone(pieces({{0.3, 0.0}, {1.2, 110.0}}), 2);
    const std::vector<BabyAnalysisFrame> frames = analyse_without_envelopes(analyzer, x);
    int dio_octave_errors = 0;
    int voiced = 0;
    for (const BabyAnalysisFrame& frame : frames) {
        if (!frame.voiced) {
            continue;
        }
        ++voiced;
        if (frame.dio_f0 > 0.0 && std::abs(12.0 * std::log2(frame.dio_f0 / 110.0)) > 6.0) {
            ++dio_octave_errors;
        }
        EXPECT_LT(std::abs(12.0 * std::log2(frame.f0_hz / 110.0)), 1.0) << frame.frame_index;
    }
    EXPECT_GT(voiced, 200);
    EXPECT_GT(dio_octave_errors, 0);  // DIO alone does err here
}

TEST(BabyDecisions, MedianConvergesOnATonesPitch) {
    std::vector<std::pair<double, double>> parts{{0.3, 0.0}};
    for (int i = 0; i < 20; ++i) {
        parts.emplace_back(0.4, 180.0);
        parts.emplace_back(0.15, 0.0);
    }
    WorldAnalyzer analyzer(WorldAnalyzerConfig{}, false, 0.0f);
    const std::vector<BabyAnalysisFrame> frames =
        analyse_without_envelopes(analyzer, tone(pieces(parts)));
    check_bounds_and_slew(frames);
    EXPECT_TRUE(frames.back().median_known);
    EXPECT_NEAR(12.0 * std::log2(frames.back().median_hz / 180.0), 0.0, 0.5);
}

// One hop of dropout inside a held tone does not end voicing; a pause does, on one frame that
// says so, and the tone's return starts a new run.
TEST(BabyDecisions, VoicingSurvivesADropoutAndEndsInAPause) {
    WorldAnalyzer analyzer(WorldAnalyzerConfig{}, false, 0.0f);
    const std::vector<BabyAnalysisFrame> frames = analyse_without_envelopes(
        analyzer,
        tone(pieces(
            {{0.3, 0.0}, {0.4, 140.0}, {0.005, 0.0}, {0.3, 140.0}, {0.2, 0.0}, {0.3, 140.0}})));
    // The dropout sits at 0.7 s (frame 140), the pause at 1.005-1.205 s (frames 201-241).
    for (std::size_t k = 100; k < 195; ++k) {
        EXPECT_TRUE(frames[k].voiced) << k;
    }
    int endings = 0;
    for (std::size_t k = 195; k < 245; ++k) {
        if (frames[k].voicing_ended) {
            ++endings;
            EXPECT_TRUE(frames[k - 1].voiced);
            EXPECT_FALSE(frames[k].voiced);
        }
    }
    EXPECT_EQ(endings, 1);
    EXPECT_FALSE(frames[230].voiced);
    EXPECT_TRUE(frames[280].voiced);
    EXPECT_NEAR(frames[280].f0_hz, 140.0, 1.0);
}

// The first voiced run's end: the frame that reports voicing_ended after frame `from`.
std::size_t run_end(const std::vector<BabyAnalysisFrame>& frames, std::size_t from) {
    for (std::size_t k = from; k < frames.size(); ++k) {
        if (frames[k].voicing_ended) {
            return k;
        }
    }
    return frames.size();
}

// Voicing ends on exactly the end_misses-th miss in a row. With one miss allowed the run ends on
// the first miss of a tone that stops; with two (the built-in count) or three the same signal's
// run stays voiced through that miss and ends one or two frames later, frame for frame.
TEST(BabyDecisions, VoicingEndsOnTheSecondMissInARow) {
    const std::vector<float> x = tone(pieces({{0.3, 0.0}, {0.4, 140.0}, {0.2, 0.0}}));
    constexpr std::size_t kInsideTheRun = 100;
    std::vector<std::vector<BabyAnalysisFrame>> runs;
    for (const std::uint32_t allowed : {1u, 2u, 3u}) {
        WorldAnalyzerConfig config;
        config.end_misses = allowed;
        WorldAnalyzer analyzer(config, false, 0.0f);
        runs.push_back(analyse_without_envelopes(analyzer, x));
    }
    const std::size_t first_miss = run_end(runs[0], kInsideTheRun);
    ASSERT_LT(first_miss, runs[0].size());
    for (std::size_t allowed = 1; allowed <= 3; ++allowed) {
        SCOPED_TRACE(allowed);
        const std::vector<BabyAnalysisFrame>& frames = runs[allowed - 1];
        const std::size_t last_miss = first_miss + allowed - 1;
        for (std::size_t k = kInsideTheRun; k < last_miss; ++k) {
            EXPECT_TRUE(frames[k].voiced) << k;
            EXPECT_FALSE(frames[k].voicing_ended) << k;
        }
        EXPECT_EQ(run_end(frames, kInsideTheRun), last_miss);
        EXPECT_FALSE(frames[last_miss].voiced);
        EXPECT_TRUE(frames[last_miss].voicing_ended);
    }
}

// A new run is young from its first frame: after a 150 ms run at 100 Hz and a 100 ms pause, a
// tone an octave up starts a new run whose first frame takes the jump by the young-run rule
// (octave code 1, the jump accepted), as clearly periodic as it is. Exponential fades keep both
// tones exactly periodic at their edges, so that the last good f0 is 100 Hz and the new run's
// first frame is already clear.
TEST(BabyDecisions, ANewRunIsYoungFromItsFirstFrame) {
    std::vector<float> x = tone(pieces({{0.3, 0.0}, {0.15, 100.0}, {0.1, 0.0}, {0.3, 200.0}}));
    const auto fade = [&](double from_s, double to_s, bool in) {
        const auto first = static_cast<std::size_t>(from_s * 48000.0);
        const auto last = static_cast<std::size_t>(to_s * 48000.0);
        for (std::size_t i = first; i < last; ++i) {
            const double share = static_cast<double>(i - first) / static_cast<double>(last - first);
            x[i] = static_cast<float>(x[i] * std::pow(10.0, -3.0 * (in ? 1.0 - share : share)));
        }
    };
    fade(0.39, 0.45, false);
    fade(0.55, 0.61, true);
    WorldAnalyzer analyzer(WorldAnalyzerConfig{}, false, 0.0f);
    const std::vector<BabyAnalysisFrame> frames = analyse_without_envelopes(analyzer, x);
    // The pause covers frames 90 to 110; the fade-in ends at frame 122.
    std::size_t onset = 100;
    while (onset < frames.size() && !(frames[onset].voiced && !frames[onset - 1].voiced)) {
        ++onset;
    }
    ASSERT_LT(onset, frames.size());
    const BabyAnalysisFrame& first = frames[onset];
    EXPECT_FALSE(first.median_known);
    EXPECT_NEAR(first.f0_hz, 200.0, 2.0);
    EXPECT_EQ(first.octave_code, 1u);
    EXPECT_TRUE(first.jump_accepted);
}

// Without a given median, the first clean frames of a 180 Hz tone seed the median near 180 Hz
// while it is still unknown; it becomes known on the first unvoiced frame after 0.2 s of clean
// voice, and not after a tone too short to give that much.
TEST(BabyDecisions, TheMedianIsSeededByCleanVoiceAndKnownAfterAFifthOfASecond) {
    struct Case {
        double tone_s;
        bool known_after;
    };
    const Case cases[] = {{0.5, true}, {0.2, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tone_s);
        WorldAnalyzer analyzer(WorldAnalyzerConfig{}, false, 0.0f);
        const std::vector<BabyAnalysisFrame> frames = analyse_without_envelopes(
            analyzer, tone(pieces({{0.3, 0.0}, {c.tone_s, 180.0}, {0.2, 0.0}})));
        const std::size_t end = run_end(frames, 0);
        ASSERT_LT(end, frames.size());
        for (std::size_t k = 0; k < end; ++k) {
            SCOPED_TRACE(k);
            EXPECT_FALSE(frames[k].median_known);
            EXPECT_GE(frames[k].median_hz, 70.0);
            EXPECT_LE(frames[k].median_hz, 300.0);
        }
        EXPECT_EQ(frames[59].median_hz, 150.0);  // nothing heard yet
        EXPECT_NEAR(12.0 * std::log2(frames[end - 1].median_hz / 180.0), 0.0, 0.5);
        EXPECT_EQ(frames[end].median_known, c.known_after);
        EXPECT_EQ(frames.back().median_known, c.known_after);
        if (c.known_after) {
            EXPECT_NEAR(12.0 * std::log2(frames.back().median_hz / 180.0), 0.0, 0.5);
        }
    }
}

// A given speaker median is known from the first frame and weighs as much as 2 s of clean voice:
// about a second of a 150 Hz tone leaves a given 200 Hz where it is, while without it the same
// voice makes the median 150 Hz.
TEST(BabyDecisions, AGivenMedianHoldsAgainstLittleVoice) {
    struct Case {
        bool given;
        double final_hz;
    };
    const Case cases[] = {{true, 200.0}, {false, 150.0}};
    std::vector<std::pair<double, double>> parts{{0.3, 0.0}};
    for (int i = 0; i < 3; ++i) {
        parts.emplace_back(0.4, 150.0);
        parts.emplace_back(0.15, 0.0);
    }
    const std::vector<float> x = tone(pieces(parts));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.given);
        WorldAnalyzer analyzer(WorldAnalyzerConfig{}, c.given, 200.0f);
        const std::vector<BabyAnalysisFrame> frames = analyse_without_envelopes(analyzer, x);
        EXPECT_EQ(frames.front().median_known, c.given);
        if (c.given) {
            for (const BabyAnalysisFrame& frame : frames) {
                EXPECT_NEAR(12.0 * std::log2(frame.median_hz / 200.0), 0.0, 0.5)
                    << frame.frame_index;
            }
        }
        EXPECT_TRUE(frames.back().median_known);
        EXPECT_NEAR(12.0 * std::log2(frames.back().median_hz / c.final_hz), 0.0, 0.5);
    }
}

}  // namespace
