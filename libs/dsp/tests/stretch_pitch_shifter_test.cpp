/*
 * Tests a block-based pitch shifter from the outside: its sizes, boundary countdown, transposition
 * accuracy, delay, independence of call lengths, freedom from allocation and recovery from bad or
 * huge input. The usual path is to construct a shifter, set its transposition and formant
 * handling, feed it a whole signal, and measure the output. Measurements of a steady result skip
 * the start of the output, where the delay and the first blocks still show. Tests that use one
 * shifter for two signals call reset between them, since it carries audio from call to call.
 */
#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <limits>
#include <memory>
#include <numbers>
#include <span>
#include <vector>

#include <gtest/gtest.h>

#include <quillmarsh/dsp/stretch/stretch_pitch_shifter.hpp>
#include <quillmarsh/dsp/xorshift.hpp>
#include <quillmarsh/testing/allocation_counter.hpp>
#include <quillmarsh/testing/speech.hpp>

#include "stretch_signals.hpp"

namespace {

using namespace qm::dsp;

using namespace qm::dsp::testing;

TEST(StretchPitchShifter, SizesTheBlockForTheRate) {
    EXPECT_EQ(StretchPitchShifter::block_samples_for(48000.0f), 2048u);
    EXPECT_EQ(StretchPitchShifter::block_samples_for(44100.0f), 2048u);
    // In proportion to 2048 at 48 kHz, 96 kHz needs 4096, while 44.1 kHz would need about 1882 and
    // 8 kHz about 341; those two are expected to land on the powers of two 2048 and 256. A rate
    // that makes no sense gets the 48 kHz size.
    EXPECT_EQ(StretchPitchShifter::block_samples_for(96000.0f), 4096u);
    EXPECT_EQ(StretchPitchShifter::block_samples_for(8000.0f), 256u);
    EXPECT_EQ(StretchPitchShifter::block_samples_for(-1.0f), 2048u);

    // 1000 is not a multiple of 300, so the shifter has to adjust the shape. Only the rules are
    // checked: a whole number of intervals per block, an even block, and no block shorter than
    // requested.
    const StretchPitchShifter odd(kRate, {.block_samples = 1000, .interval_samples = 300});
    EXPECT_EQ(odd.block_samples() % odd.interval_samples(), 0u);
    EXPECT_EQ(odd.block_samples() % 2, 0u);
    EXPECT_GE(odd.block_samples(), 1000u);

    // Oversized requests are capped, and the interval comes down to half the capped block.
    const StretchPitchShifter huge(kRate,
                                   {.block_samples = 1u << 31, .interval_samples = 1u << 30});
    EXPECT_EQ(huge.block_samples(), 65536u);
    EXPECT_EQ(huge.interval_samples(), 32768u);
}

TEST(StretchPitchShifter, CountsDownToEachResynthesisBoundary) {
    StretchPitchShifter shifter(kRate, {.block_samples = 256, .interval_samples = 64});
    const auto input = falling_tone(440.0, 1000);
    std::vector<float> output(1);
    EXPECT_EQ(shifter.samples_to_boundary(), 64u);
    for (std::size_t i = 0; i < 200; ++i) {
        // The count is read before the sample goes in: 64 at i = 0, 1 at i = 63, and 64 again at i
        // = 64.
        ASSERT_EQ(shifter.samples_to_boundary(), 64u - i % 64u) << i;
        shifter.process(std::span(input).subspan(i, 1), output);
    }
    // 200 samples are 8 past the third boundary, so the countdown stands at 56 here and a reset
    // that left it alone would be noticed.
    shifter.reset();
    EXPECT_EQ(shifter.samples_to_boundary(), 64u);
}

TEST(StretchPitchShifter, MovesTheFundamentalOfHarmonicTonesByTheRequestedInterval) {
    struct Case {
        double f0_hz;
        float semitones;
    };
    for (const bool keep_formants : {false, true}) {
        for (const Case c : {Case{220.0, -12.0f}, Case{220.0, -5.0f}, Case{220.0, 7.0f},
                             Case{220.0, 12.0f}, Case{110.0, -12.0f}, Case{110.0, 7.0f},
                             Case{85.0, -5.0f}, Case{330.0, -5.0f}, Case{330.0, 12.0f}}) {
            SCOPED_TRACE(::testing::Message() << c.f0_hz << " Hz " << c.semitones
                                              << " st, formants kept " << keep_formants);
            StretchPitchShifter shifter(kRate, {.block_samples = 2048, .interval_samples = 512});
            shifter.set_transpose_semitones(c.semitones);
            shifter.set_formant_semitones(0.0f, keep_formants);
            const auto output = run(shifter, falling_tone(c.f0_hz, 48000));
            const double expected = c.f0_hz * std::exp2(c.semitones / 12.0);
            // The search band stays within an octave on both sides of the expected pitch, so
            // neither half nor double that frequency can be taken for it. For 220 Hz at -12 st,
            // 110 Hz is expected and the band runs from about 76 to 154 Hz.
            const double measured = peak_hz(output, 24000, 16384, expected / 1.45, expected * 1.4);
            // One percent is about 17 cents, far less than a semitone.
            EXPECT_NEAR(measured / expected, 1.0, 0.01) << measured << " Hz";
        }
    }
}

TEST(StretchPitchShifter, ReportsTheDelayItHas) {
    for (const StretchShape shape : {StretchShape{2048, 512}, StretchShape{4096, 1024},
                                     StretchShape{1024, 512}, StretchShape{2048, 256}}) {
        SCOPED_TRACE(shape.block_samples);
        for (const bool keep_formants : {false, true}) {
            StretchPitchShifter shifter(kRate, shape);
            shifter.set_formant_semitones(0.0f, keep_formants);
            const std::size_t latency = shifter.input_latency() + shifter.output_latency();
            // The two latencies must add up to one block whatever the interval, with the formant
            // stage on or off.
            EXPECT_EQ(latency, shape.block_samples);

            // An impulse comes out once, whole, after the reported delay ...
            std::vector<float> impulse(3 * shape.block_samples);
            // No transposition is set, so the output should be the input delayed. With a 2048
            // block the impulse is expected at 100 + 2048 = 2148, well inside the three blocks
            // fed.
            impulse[100] = 1.0f;
            const auto out = run(shifter, impulse);
            const auto peak = static_cast<std::size_t>(
                std::ranges::max_element(out, {}, [](float v) { return std::abs(v); }) -
                out.begin());
            EXPECT_EQ(peak, 100 + latency);
            EXPECT_NEAR(out[peak], 1.0f, 1e-3f);

            // ... and noise correlates best with itself at that lag.
            shifter.reset();
            XorShift32 random(7);
            std::vector<float> noise(4 * shape.block_samples);
            for (float& v : noise) {
                v = random.next_sample() * 0.5f;
            }
            const auto delayed = run(shifter, noise);
            std::size_t best_lag = 0;
            double best = -1.0;
            // Lags stay below two blocks and the noise is four blocks long, so at least two blocks
            // overlap in each sum and the longer lags are not judged on a handful of samples.
            for (std::size_t lag = 0; lag < 2 * shape.block_samples; ++lag) {
                double sum = 0.0;
                for (std::size_t i = 0; i + lag < noise.size(); ++i) {
                    sum += static_cast<double>(noise[i]) * delayed[i + lag];
                }
                if (sum > best) {
                    best = sum;
                    best_lag = lag;
                }
            }
            EXPECT_EQ(best_lag, latency);
            // The correlation only fixes the lag; this sample also checks that the waveform itself
            // comes back.
            EXPECT_NEAR(delayed[latency + 500], noise[500], 1e-4f);
        }
    }
}

// Runs a tone through a shifter whose pitch and formants glide every 16 samples, with each
// 16-sample step cut into calls as `cuts` says.
std::vector<float> gliding_run(const std::vector<float>& input, std::size_t cut_seed) {
    StretchPitchShifter shifter(kRate, {.block_samples = 2048, .interval_samples = 512});
    std::vector<float> output(input.size());
    // The + 1 keeps the seed off zero, a state that a plain xorshift never leaves.
    XorShift32 random(static_cast<std::uint32_t>(cut_seed + 1));
    for (std::size_t at = 0; at < input.size(); at += 16) {
        const float t = static_cast<float>(at) / static_cast<float>(input.size());
        // Settings change only at the start of a 16-sample step, at the same positions for every
        // seed. The cuts therefore alter nothing but the call lengths, which is what makes the
        // runs comparable.
        shifter.set_transpose_semitones(-12.0f + 24.0f * t);
        shifter.set_formant_semitones(3.0f - 6.0f * t, true);
        std::size_t cut = 16;
        if (cut_seed == 1) {
            cut = 1;
        } else if (cut_seed > 1) {
            // A random value in [-1, 1] becomes a length from 1 to 15, held for this step: 0.0
            // gives 1 + 7 = 8, so two calls of 8.
            cut = 1 + static_cast<std::size_t>((random.next_sample() * 0.5f + 0.5f) * 14.99f);
        }
        // The last call of a step takes what is left, so a cut of 6 gives 6, 6 and 4. The step
        // always runs to at + 16, so the input length must be a multiple of 16.
        for (std::size_t from = at; from < at + 16; from += cut) {
            const std::size_t n = std::min(cut, at + 16 - from);
            shifter.process(std::span(input).subspan(from, n), std::span(output).subspan(from, n));
        }
    }
    return output;
}

TEST(StretchPitchShifter, OutputDoesNotDependOnTheBlockPartition) {
    const auto input = falling_tone(180.0, 24000);
    const auto whole_steps = gliding_run(input, 0);
    for (const std::size_t seed : {1u, 2u, 3u}) {
        SCOPED_TRACE(seed);
        // Exact equality, with no tolerance: even a rounding difference caused by the partition
        // fails.
        EXPECT_EQ(gliding_run(input, seed), whole_steps);
    }

    // Fixed settings: one call for everything against calls of assorted lengths.
    StretchPitchShifter one(kRate, {});
    one.set_transpose_semitones(5.0f);
    const auto reference = run(one, input);
    StretchPitchShifter pieces(kRate, {});
    pieces.set_transpose_semitones(5.0f);
    std::vector<float> output(input.size());
    constexpr std::size_t kLengths[] = {1, 7, 128, 513, 16};
    std::size_t from = 0;
    for (std::size_t i = 0; from < input.size(); ++i) {
        const std::size_t n = std::min(kLengths[i % 5], input.size() - from);
        pieces.process(std::span(input).subspan(from, n), std::span(output).subspan(from, n));
        from += n;
    }
    EXPECT_EQ(output, reference);
}

TEST(StretchPitchShifter, AllocatesNothingWhileProcessingGlidingOrResetting) {
    StretchPitchShifter shifter(kRate, {.block_samples = 2048, .interval_samples = 512});
    const auto input = falling_tone(150.0, 9600);
    std::vector<float> output(16);
    // Opened after the shifter and both buffers exist, so their own allocations are not counted.
    qm::testing::AllocationScope scope;
    for (std::size_t at = 0; at + 16 <= input.size(); at += 16) {
        // Over 9600 samples the transposition sweeps twice from -12 to almost +12 st, and the
        // formant flag flips every 1600 samples, so switching the stage on and off is covered too.
        shifter.set_transpose_semitones(static_cast<float>(at % 4800) / 200.0f - 12.0f);
        shifter.set_formant_semitones(static_cast<float>(at % 960) / 160.0f, at % 3200 < 1600);
        shifter.process(std::span(input).subspan(at, 16), output);
    }
    shifter.reset();
    shifter.process(std::span(input).subspan(0, 16), output);
    EXPECT_EQ(scope.counts().allocations, 0u);
    EXPECT_EQ(scope.counts().frees, 0u);
}

TEST(StretchPitchShifter, SilenceAndBadSamplesStayQuiet) {
    StretchPitchShifter shifter(kRate, {});
    shifter.set_transpose_semitones(7.0f);
    shifter.set_formant_semitones(2.0f, true);
    std::vector<float> input(8192, 0.0f);
    // With silence around them, the two bad samples must act as zeros: the output has to be
    // exactly 0, not merely finite.
    input[3000] = std::numeric_limits<float>::quiet_NaN();
    input[3001] = std::numeric_limits<float>::infinity();
    for (const float v : run(shifter, input)) {
        ASSERT_TRUE(std::isfinite(v));
        ASSERT_EQ(v, 0.0f);
    }
}

TEST(StretchPitchShifter, HugeFiniteInputIsSilencedLikeBadSamplesAndTheVoiceComesBack) {
    // Speech scaled until its spectrum overflows (the engine's input gain reaches about 1e37):
    // such frames must not turn the phases into NaN (which would then be converted to an
    // integer) nor keep the shifter broken once the voice is back to a normal level.
    const std::vector<float> speech = qm::testing::speech(qm::testing::SpeechVoice::Male);
    ASSERT_GE(speech.size(), 96000u);
    const std::vector<float> voice(speech.begin() + 24000, speech.begin() + 96000);
    struct Case {
        float pitch_st;
        bool keep_formants;
        float scale;
    };
    // The largest float is about 3.4e38. A sample near 1e37 is finite but its square is not, while
    // 1e18 squares to 1e36, which fits and overflows only when many such terms add up.
    for (const Case c : {Case{7.0f, false, 1e37f}, Case{7.0f, true, 1e37f},
                         Case{-12.0f, true, 1e18f}, Case{-5.0f, false, 1e18f}}) {
        SCOPED_TRACE(::testing::Message() << c.pitch_st << " st, formants kept " << c.keep_formants
                                          << ", scale " << c.scale);
        // Both shifters get identical settings, so a difference in level can come only from what
        // they were fed before.
        const auto fresh = [&c] {
            auto shifter = std::make_unique<StretchPitchShifter>(kRate, StretchShape{});
            shifter->set_transpose_semitones(c.pitch_st);
            shifter->set_formant_semitones(0.0f, c.keep_formants);
            return shifter;
        };
        std::vector<float> input;
        for (const float x : voice) {
            input.push_back(x * c.scale);
        }
        input.insert(input.end(), voice.begin(), voice.end());
        const auto shifter = fresh();
        const std::vector<float> output = run(*shifter, input);
        std::size_t broken = 0;
        for (const float v : output) {
            broken += std::isfinite(v) ? 0 : 1;
        }
        EXPECT_EQ(broken, 0u);

        // The last second at a normal level comes out as loud as from a shifter that never
        // saw the huge input.
        const auto reference_shifter = fresh();
        const std::vector<float> reference = run(*reference_shifter, voice);
        const auto rms = [](std::span<const float> x) {
            double sum = 0.0;
            for (const float v : x) {
                sum += static_cast<double>(v) * v;
            }
            return std::sqrt(sum / static_cast<double>(x.size()));
        };
        // The normal voice starts at sample 72000 of 144000 and the last 48000 start at 96000,
        // which leaves 24000 samples to recover. Both spans cover the same part of the voice.
        const double after = rms(std::span(output).last(48000));
        const double expected = rms(std::span(reference).last(48000));
        // A silent reference would make the ratio below meaningless, so the test stops here.
        ASSERT_GT(expected, 0.0);
        EXPECT_NEAR(20.0 * std::log10(after / expected), 0.0, 1.0);
    }
}

}  // namespace
