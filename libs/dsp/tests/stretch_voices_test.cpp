/*
 * Checks the multi-voice shifter against single shifters given the same input and settings, and
 * demands equal floats rather than close ones. One shared input goes in and each voice writes to
 * its own span, while setters called between the process calls steer the voices. The comparison
 * only holds if both sides change settings at the same samples. Further cases cover output lists
 * that don't match the voices or the input length, and heap use once construction is done.
 */
#include <algorithm>
#include <cstddef>
#include <span>
#include <vector>

#include <gtest/gtest.h>

#include <quillmarsh/dsp/stretch/stretch_pitch_shifter.hpp>
#include <quillmarsh/dsp/stretch/stretch_voices.hpp>
#include <quillmarsh/testing/allocation_counter.hpp>

#include "stretch_signals.hpp"

namespace {

using qm::dsp::StretchPitchShifter;
using qm::dsp::StretchShape;
using qm::dsp::StretchVoices;
using namespace qm::dsp::testing;

// Per voice, settings that glide and pass through ratio 1 (where a voice re-uses the analysis
// phases) while the others stay shifted, so the voices' frames differ in what they need.
struct Setting {
    float transpose_st;
    float formant_st;
    bool compensate;
};

// `glide` climbs from 0 to just under 12 over 4,800 samples, then drops back to 0. Voice 0 thus
// sinks from -6 towards -18 semitones and jumps back. Voice 1 stays at 0 until sample 2400, where
// `glide` is 6 and it leaps to -12. The periods of 4800, 6400, 7200 and 9600 samples differ, so
// the voices switch in changing combinations.
Setting setting_at(std::size_t voice, std::size_t at) {
    const float glide = static_cast<float>(at % 4800) / 400.0f;
    switch (voice) {
        case 0:
            return {-6.0f - glide, -7.8f, true};
        case 1:
            return {at % 9600 < 2400 ? 0.0f : -18.0f + glide, 2.0f, at % 6400 < 4000};
        default:
            return {at % 7200 < 3000 ? 0.0f : 7.0f, 0.0f, false};
    }
}

TEST(StretchVoices, EachVoiceSoundsAsItsOwnShifterWhateverTheCalls) {
    const auto input = falling_tone(140.0, 24000);
    constexpr std::size_t kVoices = 3;
    constexpr std::size_t kLengths[] = {1, 7, 128, 513, 16};
    for (const StretchShape shape :
         {StretchShape{.block_samples = 2048, .interval_samples = 512},
          StretchShape{.block_samples = 1024, .interval_samples = 512}}) {
        SCOPED_TRACE(shape.interval_samples);
        // Settings change every 16 samples; the calls are cut across those steps.
        std::vector<std::vector<float>> expected(kVoices, std::vector<float>(input.size()));
        for (std::size_t v = 0; v < kVoices; ++v) {
            StretchPitchShifter single(kRate, shape);
            // The input's 24,000 samples are a multiple of 16, so the last subspan ends exactly at
            // its end.
            for (std::size_t at = 0; at < input.size(); at += 16) {
                const Setting s = setting_at(v, at);
                single.set_transpose_semitones(s.transpose_st);
                single.set_formant_semitones(s.formant_st, s.compensate);
                single.process(std::span(input).subspan(at, 16),
                               std::span(expected[v]).subspan(at, 16));
            }
        }

        StretchVoices voices(kRate, shape, kVoices);
        ASSERT_EQ(voices.voice_count(), kVoices);
        EXPECT_EQ(voices.input_latency() + voices.output_latency(), shape.block_samples);
        std::vector<std::vector<float>> output(kVoices, std::vector<float>(input.size()));
        std::size_t from = 0;
        for (std::size_t i = 0; from < input.size(); ++i) {
            if (from % 16 == 0) {
                for (std::size_t v = 0; v < kVoices; ++v) {
                    const Setting s = setting_at(v, from);
                    voices.set_transpose_semitones(v, s.transpose_st);
                    voices.set_formant_semitones(v, s.formant_st, s.compensate);
                }
            }
            // Stops at the next multiple of 16, so that the settings above change at the same
            // samples as for the single shifters. From 0, the lengths 1, 7 and 128 give calls of
            // 1, 7 and 8 samples; then 513 is cut to 16.
            const std::size_t n = std::min({kLengths[i % 5], input.size() - from, 16 - from % 16});
            std::span<float> outputs[kVoices];
            for (std::size_t v = 0; v < kVoices; ++v) {
                outputs[v] = std::span(output[v]).subspan(from, n);
            }
            voices.process(std::span(input).subspan(from, n), outputs);
            from += n;
        }
        for (std::size_t v = 0; v < kVoices; ++v) {
            EXPECT_EQ(output[v], expected[v]) << "voice " << v;
        }
    }
}

TEST(StretchVoices, UnheardVoicesStillRunAndSurplusOutputIsCleared) {
    const auto input = falling_tone(200.0, 8192);
    StretchPitchShifter single(kRate, {});
    single.set_transpose_semitones(-5.0f);
    const auto expected = run(single, input);

    // Voice 0 heard, voice 1 shifted but without an output.
    StretchVoices voices(kRate, {}, 2);
    voices.set_transpose_semitones(0, -5.0f);
    voices.set_transpose_semitones(1, 12.0f);
    voices.set_formant_semitones(1, 0.0f, true);
    std::vector<float> heard(input.size());
    const std::span<float> one[] = {heard};
    voices.process(input, one);
    // An exact match shows that voice 1, shifted differently and given no span, leaves voice 0's
    // sound alone.
    EXPECT_EQ(heard, expected);

    // A third output has no voice; a longer output is cleared past the input.
    std::vector<float> a(32, 1.0f), b(48, 1.0f), c(32, 1.0f);
    const std::span<float> three[] = {a, b, c};
    voices.process(std::span(input).subspan(0, 32), three);
    EXPECT_TRUE(std::ranges::all_of(std::span(b).subspan(32), [](float x) { return x == 0.0f; }));
    EXPECT_TRUE(std::ranges::all_of(c, [](float x) { return x == 0.0f; }));
    // The voices carry on from the 8,192 samples already processed, so voice 0 is expected to
    // sound within this short call.
    EXPECT_TRUE(std::ranges::any_of(a, [](float x) { return x != 0.0f; }));
}

TEST(StretchVoices, AllocatesNothingWhileProcessingGlidingOrResetting) {
    StretchVoices voices(kRate, {.block_samples = 2048, .interval_samples = 512}, 3);
    const auto input = falling_tone(150.0, 9600);
    std::vector<float> a(16), b(16), c(16);
    const std::span<float> outputs[] = {a, b, c};
    // Opened once the voices, input and output buffers exist, so that their own allocations stay
    // out of the counts.
    qm::testing::AllocationScope scope;
    for (std::size_t at = 0; at + 16 <= input.size(); at += 16) {
        for (std::size_t v = 0; v < 3; ++v) {
            const Setting s = setting_at(v, at);
            voices.set_transpose_semitones(v, s.transpose_st);
            voices.set_formant_semitones(v, s.formant_st, s.compensate);
        }
        voices.process(std::span(input).subspan(at, 16), outputs);
    }
    // Still inside the counted scope, as is the first call after it, so buffers rebuilt on reset
    // would show up.
    voices.reset();
    voices.process(std::span(input).subspan(0, 16), outputs);
    EXPECT_EQ(scope.counts().allocations, 0u);
    EXPECT_EQ(scope.counts().frees, 0u);
}

}  // namespace
