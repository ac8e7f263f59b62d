// The baby voice's frame processor on real (synthetic espeak-ng) speech: latency and priming,
// the limiter's ceiling, the pitch of the result measured by an independent tracker, the
// styles, the parameter glides and the absence of allocations per hop.
#include "baby/baby_processor.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include <quillmarsh/testing/allocation_counter.hpp>
#include <quillmarsh/testing/pitch_track.hpp>
#include <quillmarsh/testing/signals.hpp>
#include <quillmarsh/testing/speech.hpp>

#include "effect_bench.hpp"

namespace qm::effects::baby {
namespace {

using bench::settings;
using testing::SpeechVoice;

constexpr std::size_t kHop = BabyProcessor::kHop;

// The input in whole hops (the rest dropped) through `processor`.
std::vector<float> run(BabyProcessor& processor, std::span<const float> input) {
    std::vector<float> output(input.size() / kHop * kHop, 0.0f);
    for (std::size_t at = 0; at + kHop <= input.size(); at += kHop) {
        EXPECT_TRUE(
            processor.process_frame(input.subspan(at, kHop), std::span(output).subspan(at, kHop)));
    }
    return output;
}

// Speech with a faint noise floor under it, so that the analyzer's noise floors have something
// to learn between words.
std::vector<float> noisy_speech(SpeechVoice voice, float gain = 1.0f) {
    std::vector<float> x = testing::speech(voice);
    const std::vector<float> floor = bench::noise(x.size(), 3e-4f, 77);
    for (std::size_t i = 0; i < x.size(); ++i) {
        x[i] = gain * x[i] + floor[i];
    }
    return x;
}

std::unique_ptr<BabyProcessor> make(std::string_view text = "{}") {
    return BabyProcessor::from_settings(settings(text));
}

TEST(BabyProcessor, DeclaresItsFrameAndItsPriming) {
    auto processor = make();
    EXPECT_EQ(processor->spec(), (audio::FrameSpec{48000, 240, 1685, 1}));
    EXPECT_GE(processor->ring_size(), 1626u);
    EXPECT_EQ(processor->chain().frames(), 0u);

    // The 59 priming samples count toward the first frame, which needs 1019 input samples:
    // it is made in the fourth hop.
    const std::vector<float> voice = noisy_speech(SpeechVoice::Male);
    std::vector<float> out(kHop);
    for (std::size_t hop = 0; hop < 4; ++hop) {
        EXPECT_EQ(processor->chain().frames(), 0u) << hop;
        ASSERT_TRUE(processor->process_frame(std::span(voice).subspan(hop * kHop, kHop), out));
        EXPECT_TRUE(std::ranges::all_of(out, [](float x) { return x == 0.0f; }));
    }
    EXPECT_EQ(processor->chain().frames(), 1u);
    EXPECT_EQ(processor->underrun_count(), 0u);
}

// The pitch of the result wherever the independent tracker is sure of it: a clearly periodic
// frame well above the gated floor whose two neighbours agree with it within a semitone (a
// tracker's octave errors and narrow-band noise come and go within a frame or two).
std::vector<double> voiced_pitches(std::span<const float> output) {
    const auto frames = testing::yin_pitch_track(output, 48000.0,
                                                 {.window_samples = 1024,
                                                  .hop_samples = 240,
                                                  .min_hz = 60.0,
                                                  .max_hz = 1500.0,
                                                  .silence_rms = 0.02});
    const auto sure = [&](std::size_t i) { return frames[i].f0_hz && frames[i].periodicity > 0.9; };
    std::vector<double> f0;
    for (std::size_t i = 1; i + 1 < frames.size(); ++i) {
        if (!sure(i - 1) || !sure(i) || !sure(i + 1)) {
            continue;
        }
        const double here = *frames[i].f0_hz;
        if (std::fabs(testing::cents(*frames[i - 1].f0_hz, here)) < 100.0 &&
            std::fabs(testing::cents(*frames[i + 1].f0_hz, here)) < 100.0) {
            f0.push_back(here);
        }
    }
    return f0;
}

double median(std::vector<double> values) {
    std::ranges::sort(values);
    return values.empty() ? 0.0 : values[values.size() / 2];
}

// A processor's output for `voice` under `params`, with the chain's own output f0 after every
// hop; computed once per pair for the whole test program (a run takes a while).
struct Processed {
    std::vector<float> output;
    std::vector<double> chain_f0;
};

const Processed& processed(SpeechVoice voice, const std::string& params) {
    static std::map<std::pair<SpeechVoice, std::string>, Processed> cache;
    const auto key = std::make_pair(voice, params);
    if (const auto found = cache.find(key); found != cache.end()) {
        return found->second;
    }
    auto processor = make(params);
    const std::vector<float> input = noisy_speech(voice);
    Processed result;
    result.output.assign(input.size() / kHop * kHop, 0.0f);
    for (std::size_t at = 0; at + kHop <= input.size(); at += kHop) {
        EXPECT_TRUE(processor->process_frame(std::span(input).subspan(at, kHop),
                                             std::span(result.output).subspan(at, kHop)));
        result.chain_f0.push_back(processor->chain().output_f0());
    }
    return cache.emplace(key, std::move(result)).first->second;
}

TEST(BabyProcessor, SpeechComesOutAtThePitchSettingAndInsideItsBounds) {
    struct Case {
        SpeechVoice voice;
        std::string params;
        double pitch_hz;
    };
    const Case cases[] = {
        {SpeechVoice::Male, "{}", 470.0},
        {SpeechVoice::Female, "{}", 470.0},
        {SpeechVoice::Male, R"({"style": "classic"})", 470.0},
        {SpeechVoice::Female, R"({"pitch": 300})", 300.0},
        {SpeechVoice::Female, R"({"pitch": 600, "style": "classic"})", 600.0},
    };
    // The tracker reads a tone whose level falls quickly (a syllable's end) up to about 2 %
    // sharp; the chain's own f0 must keep the bounds exactly.
    constexpr double kTrackerMarginCents = 50.0;
    for (const Case& c : cases) {
        const Processed& run = processed(c.voice, c.params);
        const double low_bound = 0.4 * c.pitch_hz;
        const double high_bound = 1.8 * c.pitch_hz;
        for (const double f0 : run.chain_f0) {
            if (f0 > 0.0) {
                ASSERT_GT(f0, low_bound) << c.params;
                ASSERT_LT(f0, high_bound) << c.params;
            }
        }
        const std::vector<double> f0 = voiced_pitches(run.output);
        ASSERT_GT(f0.size(), 100u) << c.params;
        EXPECT_LT(std::fabs(testing::cents(median(f0), c.pitch_hz)), 200.0) << c.params;
        const auto [low, high] = std::ranges::minmax(f0);
        EXPECT_GT(testing::cents(low, low_bound), -kTrackerMarginCents) << c.params;
        EXPECT_LT(testing::cents(high, high_bound), kTrackerMarginCents) << c.params;
    }
}

TEST(BabyProcessor, TheStyleChangesTheVoice) {
    const Processed& child = processed(SpeechVoice::Male, "{}");
    const Processed& classic = processed(SpeechVoice::Male, R"({"style": "classic"})");
    ASSERT_EQ(child.output.size(), classic.output.size());
    double difference = 0.0;
    double energy = 0.0;
    for (std::size_t i = 0; i < child.output.size(); ++i) {
        const double d = child.output[i] - classic.output[i];
        difference += d * d;
        energy += static_cast<double>(child.output[i]) * child.output[i];
    }
    EXPECT_GT(difference, 0.5 * energy);
    // The classic contour follows the speaker's intonation one to one around the pitch; the
    // child's keeps a floor under it, so its lowest voiced pitch lies higher.
    const auto lowest = [](const std::vector<double>& f0) {
        double low = 1e9;
        for (const double f : f0) {
            if (f > 0.0) {
                low = std::min(low, f);
            }
        }
        return low;
    };
    EXPECT_GT(lowest(child.chain_f0), lowest(classic.chain_f0));
}

TEST(BabyProcessor, ResetLeavesTheDelayOfZerosAndRepeatsTheOutput) {
    const std::vector<float> voice = noisy_speech(SpeechVoice::Female);
    const auto first = std::span(voice).first(48000);
    const auto second = std::span(voice).subspan(48000, 48000);

    auto fresh = make();
    const std::vector<float> expected = run(*fresh, second);

    auto used = make();
    ASSERT_TRUE(used->warm_up());
    const std::vector<float> after_warm_up = run(*used, second);
    EXPECT_EQ(after_warm_up, expected);

    run(*used, first);
    used->reset();
    const std::vector<float> again = run(*used, second);
    EXPECT_TRUE(
        std::all_of(again.begin(), again.begin() + 1626, [](float x) { return x == 0.0f; }));
    EXPECT_NE(again[1626 + 2400], 0.0f);
    EXPECT_EQ(again, expected);
    EXPECT_EQ(used->underrun_count(), 0u);
}

TEST(BabyProcessor, NoOutputSampleRisesAboveTheCeiling) {
    auto processor = make(R"({"lab": {"trimDb": 12}})");
    const std::vector<float> loud = noisy_speech(SpeechVoice::Male, 3.0f);
    const std::vector<float> output = run(*processor, std::span(loud).first(96000));
    const float peak = bench::peak(output);
    EXPECT_LE(peak, SoftLimiter::kCeiling);
    EXPECT_GT(peak, SoftLimiter::kThreshold);  // the limiter had work to do
}

TEST(BabyProcessor, ParametersGlideOverFourHopsOntoTheirRoundedTargets) {
    auto processor = make(R"({"pitch": 400, "expression": 1})");
    std::vector<float> in(kHop, 0.0f);
    std::vector<float> out(kHop);

    processor->set_param(0, 1000.0f);  // clamped to 600
    processor->set_param(2, 0.777f);   // rounded to 0.78
    processor->set_param(4, 1.0f);     // the style cannot change live
    processor->set_param(1, std::numeric_limits<float>::quiet_NaN());
    const double pitch_steps[] = {450.0, 500.0, 550.0, 600.0};
    for (const double pitch : pitch_steps) {
        ASSERT_TRUE(processor->process_frame(in, out));
        EXPECT_DOUBLE_EQ(processor->param(0), pitch);
        EXPECT_DOUBLE_EQ(processor->chain().params().pitch, pitch);
    }
    EXPECT_EQ(processor->param(0), 600.0);
    EXPECT_EQ(processor->param(2), 0.78);
    EXPECT_EQ(processor->chain().params().expression, 0.78);
    EXPECT_EQ(processor->param(1), 1.6);
    ASSERT_TRUE(processor->process_frame(in, out));
    EXPECT_EQ(processor->param(0), 600.0);
}

TEST(BabyProcessor, ReportsTheSpeakersMedianOnlyAfterTenSecondsOfVoice) {
    auto processor = make();
    // Syllables of a vowel-like tone (harmonics falling as 1/k up to 4 kHz), 250 ms each with
    // 50 ms pauses over a faint noise floor: about 10.8 s of voice.
    std::vector<float> tone = bench::noise(48000 * 13, 3e-4f, 5);
    for (int k = 1; k * 150 < 4000; ++k) {
        const std::vector<float> harmonic = testing::sine(150.0 * k, 48000.0, tone.size(), 0.2 / k);
        for (std::size_t i = 0; i < tone.size(); ++i) {
            if (i % 14400 < 12000) {
                tone[i] += harmonic[i];
            }
        }
    }
    std::vector<float> out(kHop);
    bool reported = false;
    for (std::size_t at = 0; at + kHop <= tone.size(); at += kHop) {
        ASSERT_TRUE(processor->process_frame(std::span(tone).subspan(at, kHop), out));
        const bool ten_seconds = processor->chain().voiced_frames() * kHop >= 10 * 48000;
        const std::optional<float> median_hz = processor->median_f0_hz();
        ASSERT_EQ(median_hz.has_value(), ten_seconds) << "at sample " << at;
        if (median_hz) {
            EXPECT_NEAR(*median_hz, 150.0f, 3.0f);
            reported = true;
        }
    }
    EXPECT_TRUE(reported) << processor->chain().voiced_frames() << " voiced frames";
}

TEST(BabyProcessor, AHopAllocatesNothing) {
    auto processor = make();
    const std::vector<float> voice = noisy_speech(SpeechVoice::Male);
    std::vector<float> out(kHop);
    qm::testing::AllocationScope scope;
    for (std::size_t hop = 0; hop < 400; ++hop) {
        if (hop == 100) {
            processor->set_param(0, 300.0f);
            processor->set_param(3, 0.5f);
        }
        ASSERT_TRUE(processor->process_frame(std::span(voice).subspan(hop * kHop, kHop), out));
    }
    EXPECT_EQ(scope.counts().allocations, 0u);
    EXPECT_EQ(scope.counts().frees, 0u);
}

}  // namespace
}  // namespace qm::effects::baby
