/*
 * Checks a resampler between two fixed rates that keeps the chunk on one side constant while the
 * other side varies. Before each call the caller asks how many input samples are wanted, feeds
 * exactly that many and gets the announced number back. The parameterised tests send counts, an
 * impulse, a sine and a reset through several rate pairs and compare the results with the ideal
 * ratio and the reported delay. The remaining tests cover long runs, refused arguments and
 * allocation.
 */
#include <cmath>
#include <cstdint>
#include <numbers>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <quillmarsh/audio-core/fixed_ratio_resampler.hpp>
#include <quillmarsh/testing/allocation_counter.hpp>

namespace {

using qm::audio::FixedRatioResampler;
using Fixed = FixedRatioResampler::Fixed;

// `chunk` counts samples on the side that `fixed` names; the other side follows from the ratio.
// For 44100 to 48000 with 240 fixed at the output, a call takes 220.5 input samples on average, so
// its input size has to vary.
struct RatePair {
    std::uint32_t in;
    std::uint32_t out;
    std::size_t chunk;
    Fixed fixed;
};

FixedRatioResampler make(const RatePair& p) {
    auto r = FixedRatioResampler::create(p.in, p.out, p.chunk, p.fixed);
    EXPECT_TRUE(r.has_value()) << (r ? "" : r.error());
    return std::move(*r);
}

// Runs `input` through in the adapter's own chunks (the tail that does not fill a chunk is left
// out) and returns everything it gave.
std::vector<float> run(FixedRatioResampler& r, const std::vector<float>& input) {
    std::vector<float> output;
    // Sized for the largest call, so one buffer serves the whole loop; only the first *done
    // samples of it are valid after each call.
    std::vector<float> out(r.output_frames_max());
    std::size_t at = 0;
    // The wanted size may change after every call, so it is asked for again on each pass.
    while (at + r.input_frames_next() <= input.size()) {
        const std::size_t take = r.input_frames_next();
        // Read before process(), since it describes the coming call and that call moves the
        // resampler on.
        const std::size_t expected = r.output_frames_next();
        auto done = r.process(std::span(input).subspan(at, take), out);
        EXPECT_TRUE(done.has_value());
        // A failed result holds no count to read, and without progress in `at` the loop would not
        // end.
        if (!done) {
            break;
        }
        EXPECT_EQ(*done, expected);
        output.insert(output.end(), out.begin(), out.begin() + static_cast<std::ptrdiff_t>(*done));
        at += take;
    }
    return output;
}

class ResamplerRates : public ::testing::TestWithParam<RatePair> {};

TEST_P(ResamplerRates, ChunksKeepTheExactRatio) {
    const RatePair p = GetParam();
    auto r = make(p);
    EXPECT_LE(r.input_frames_next(), r.input_frames_max());
    EXPECT_LE(r.output_frames_next(), r.output_frames_max());
    std::uint64_t in = 0;
    std::uint64_t out = 0;
    // Only the counts matter here, so the same constant samples are fed on every call.
    std::vector<float> input(r.input_frames_max(), 0.25f);
    std::vector<float> output(r.output_frames_max());
    for (int call = 0; call < 2000; ++call) {
        const std::size_t take = r.input_frames_next();
        ASSERT_LE(take, r.input_frames_max());
        if (p.fixed == Fixed::Input) {
            ASSERT_EQ(take, p.chunk);
        }
        auto done = r.process(std::span(input).first(take), output);
        ASSERT_TRUE(done.has_value()) << "call " << call;
        if (p.fixed == Fixed::Output) {
            ASSERT_EQ(*done, p.chunk);
        }
        in += take;
        out += *done;
        // The output count never strays from the ideal by more than one chunk's rounding.
        const double ideal = static_cast<double>(in) * p.out / p.in;
        // 2000 calls let small errors add up. Always taking 221 instead of 220.5 input samples
        // would be off by about 1088 output samples at the end, far beyond the 241 allowed.
        ASSERT_LE(std::abs(static_cast<double>(out) - ideal), static_cast<double>(p.chunk) + 1);
    }
}

TEST_P(ResamplerRates, ImpulseLandsAtTheReportedDelay) {
    const RatePair p = GetParam();
    auto r = make(p);
    const std::size_t position = 3001;
    // A quarter of a second of zeros follows the impulse, so that its delayed peak still comes out
    // although run() leaves out the last partial chunk.
    std::vector<float> input(position + p.in / 4, 0.0f);
    input[position] = 1.0f;
    const auto output = run(r, input);
    std::size_t peak = 0;
    for (std::size_t i = 0; i < output.size(); ++i) {
        if (std::abs(output[i]) > std::abs(output[peak])) {
            peak = i;
        }
    }
    // The position is scaled to the output rate before the delay is added, as output_delay()
    // counts output samples. From 44100 to 48000, input 3001 becomes 3266.39.
    const double expected = static_cast<double>(position) * p.out / p.in + r.output_delay();
    // The peak is a whole index while the expected place is fractional, so half a sample is the
    // tightest bound that rounding allows.
    EXPECT_LE(std::abs(static_cast<double>(peak) - expected), 0.5)
        << "delay " << r.output_delay() << " peak " << peak;
}

TEST_P(ResamplerRates, SineComesOutCleanAndDelayed) {
    const RatePair p = GetParam();
    auto r = make(p);
    // Well below half of the lowest rate in the list, 22050 Hz, so every pair has to pass the tone
    // unchanged.
    const double hz = 440.0;
    std::vector<float> input(p.in / 2);
    for (std::size_t i = 0; i < input.size(); ++i) {
        input[i] = static_cast<float>(0.5 * std::sin(2 * std::numbers::pi * hz * i / p.in));
    }
    const auto output = run(r, input);
    const double delay = r.output_delay();
    double worst = 0.0;
    // Skip the start-up ramp of the filter and the end.
    for (std::size_t j = static_cast<std::size_t>(delay) + p.out / 50;
         j + p.out / 50 < output.size(); ++j) {
        // Turns an output index back into the time of the input, so that a wrong delay shows up as
        // a phase error in the comparison.
        const double t = (static_cast<double>(j) - delay) / p.out;
        worst =
            std::max(worst, std::abs(output[j] - 0.5 * std::sin(2 * std::numbers::pi * hz * t)));
    }
    // Against the amplitude of 0.5 this is an error of about −74 dB.
    EXPECT_LT(worst, 1e-4);
}

TEST_P(ResamplerRates, ResetForgetsTheOldSignalAndRepeatsTheTiming) {
    const RatePair p = GetParam();
    auto r = make(p);
    std::vector<float> input(p.in / 10);
    for (std::size_t i = 0; i < input.size(); ++i) {
        input[i] = static_cast<float>(std::sin(0.05 * static_cast<double>(i)));
    }
    const auto first = run(r, input);
    std::vector<float> loud(p.in / 20, 0.9f);
    run(r, loud);  // left in the filter when the reset comes
    r.reset();
    const auto again = run(r, input);
    // Equal lengths show that the reset also restores the sequence of chunk sizes, not only the
    // filter contents.
    ASSERT_EQ(again.size(), first.size());
    for (std::size_t i = 0; i < first.size(); ++i) {
        ASSERT_NEAR(again[i], first[i], 1e-5) << "sample " << i;
    }
}

// The pairs cover both directions and both fixed sides. With 32000 or 96000 Hz the counts come out
// whole, such as 160 or 480 input samples for 240 output samples; with 44100 or 22050 Hz they do
// not, and the sizes must alternate.
INSTANTIATE_TEST_SUITE_P(Pairs, ResamplerRates,
                         ::testing::Values(RatePair{44100, 48000, 240, Fixed::Output},
                                           RatePair{48000, 44100, 240, Fixed::Input},
                                           RatePair{96000, 48000, 240, Fixed::Output},
                                           RatePair{48000, 96000, 240, Fixed::Input},
                                           RatePair{32000, 48000, 240, Fixed::Output},
                                           RatePair{48000, 22050, 240, Fixed::Input},
                                           RatePair{48000, 44100, 100, Fixed::Output}));

// The filter emits in blocks, so how far its output lags the ideal count wanders in a pattern
// that can take seconds to reach its worst; the measured delay must cover all of it. Every
// device rate, in the two directions and chunkings the asynchronous host uses, runs for ten
// seconds of input without ever falling behind.
TEST(FixedRatioResampler, EveryDeviceRateHoldsItsDelayForTenSeconds) {
    const std::uint32_t model = 48000;
    const std::uint32_t device_rates[] = {8000,  11025, 16000, 22050,  24000, 32000,
                                          44100, 88200, 96000, 176400, 192000};
    for (const std::uint32_t device : device_rates) {
        // In both directions the 240 samples are on the 48 kHz side: as output on the way to the
        // model rate, as input on the way back.
        for (const RatePair p : {RatePair{device, model, 240, Fixed::Output},
                                 RatePair{model, device, 240, Fixed::Input}}) {
            SCOPED_TRACE(std::to_string(p.in) + " Hz to " + std::to_string(p.out) + " Hz");
            auto r = make(p);
            std::vector<float> input(r.input_frames_max(), 0.0f);
            std::vector<float> output(r.output_frames_max());
            // Counts input samples, not calls, so every pair runs for the same ten seconds however
            // large its chunks are.
            for (std::uint64_t fed = 0; fed < std::uint64_t{p.in} * 10;) {
                const std::size_t take = r.input_frames_next();
                const auto done = r.process(std::span(input).first(take), output);
                ASSERT_TRUE(done.has_value()) << "after " << fed << " input samples";
                fed += take;
            }
        }
    }
}

TEST(FixedRatioResampler, RefusesBadRatesAndChunks) {
    // One argument is zero at a time, so each of the three checks has to work by itself.
    EXPECT_FALSE(FixedRatioResampler::create(0, 48000, 240, Fixed::Output).has_value());
    EXPECT_FALSE(FixedRatioResampler::create(44100, 0, 240, Fixed::Output).has_value());
    EXPECT_FALSE(FixedRatioResampler::create(44100, 48000, 0, Fixed::Input).has_value());
}

TEST(FixedRatioResampler, RefusesWrongSpans) {
    auto r = make({44100, 48000, 240, Fixed::Output});
    // One sample too many while the output size is right, so only the input can be the reason for
    // the refusal. The next step reverses this: the input fits and the output is one sample short.
    std::vector<float> input(r.input_frames_next() + 1);
    std::vector<float> output(240);
    EXPECT_EQ(r.process(input, output).error(), FixedRatioResampler::Error::InputSize);
    input.pop_back();
    std::vector<float> short_output(239);
    EXPECT_EQ(r.process(input, short_output).error(), FixedRatioResampler::Error::OutputSize);
    // The size asked for at the start is still accepted, so the two refused calls have not moved
    // the resampler on.
    EXPECT_TRUE(r.process(input, output).has_value());
}

TEST(FixedRatioResampler, ProcessDoesNotAllocate) {
    auto r = make({48000, 44100, 240, Fixed::Input});
    std::vector<float> input(240, 0.1f);
    std::vector<float> output(r.output_frames_max());
    qm::testing::AllocationScope scope;
    // 400 × 240 samples are two seconds of audio. Each call yields 220.5 samples on average, so
    // different output sizes come up within the measured stretch.
    for (int i = 0; i < 400; ++i) {
        ASSERT_TRUE(r.process(input, output).has_value());
    }
    r.reset();
    EXPECT_EQ(scope.counts().allocations, 0u);
    EXPECT_EQ(scope.counts().frees, 0u);
}

}  // namespace
