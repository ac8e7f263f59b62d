/*
 * Checks the half-band filters first as plain impulse responses and then inside the oversampler.
 * The oversampler raises the rate, calls a function on each fast sample and comes back down,
 * writing the result over the input block. With a function that returns its input, only the
 * filters' delay and ripple remain; with a clipper, the aliasing shows. The filters remember
 * earlier samples, so a test that reuses an oversampler for a new signal resets it first.
 */
#include <cmath>
#include <complex>
#include <numbers>
#include <numeric>
#include <vector>

#include <gtest/gtest.h>

#include <quillmarsh/dsp/halfband.hpp>
#include <quillmarsh/dsp/oversampler.hpp>

#include "signal_helpers.hpp"

namespace {

using namespace qm::dsp;

// The full impulse response of a stage: the stored even taps, zeros, and 0.5 at the centre.
std::vector<double> full_response(const HalfbandStage& stage) {
    std::vector<double> h(stage.length(), 0.0);
    for (std::size_t j = 0; j < stage.taps().size(); ++j) {
        h[2 * j] = stage.taps()[j];
    }
    // For 63 taps the centre is index 31. It is odd, so it never overwrites one of the stored
    // taps, which sit at even indices.
    h[(stage.length() - 1) / 2] = 0.5;
    return h;
}

// Gain in decibels at a frequency given as a fraction of the sample rate, where 0.5 is Nyquist.
double response_db(const std::vector<double>& h, double cycles_per_sample) {
    std::complex<double> sum = 0.0;
    for (std::size_t j = 0; j < h.size(); ++j) {
        sum += h[j] * std::polar(1.0, -2.0 * std::numbers::pi * cycles_per_sample * j);
    }
    return 20.0 * std::log10(std::abs(sum));
}

TEST(HalfbandDesign, HasUnitDcGainAndAKaiserStopband) {
    const HalfbandStage stage = design_halfband_fir(63);
    ASSERT_EQ(stage.taps().size(), 32u);
    // The centre tap sits at 2 * 15 + 1 = 31 in the full response, and for 23 taps at 2 * 5 + 1 =
    // 11.
    EXPECT_EQ(stage.centre_delay(), 15u);
    const std::vector<double> h = full_response(stage);
    // The centre tap supplies 0.5, so the stored taps have to add up to the other half.
    EXPECT_NEAR(std::accumulate(h.begin(), h.end(), 0.0), 1.0, 1e-6);
    for (std::size_t j = 0; j < 32; ++j) {
        EXPECT_EQ(stage.taps()[j], stage.taps()[31 - j]);  // linear phase
    }
    EXPECT_NEAR(response_db(h, 0.1), 0.0, 0.001);       // flat passband
    EXPECT_NEAR(response_db(h, 0.25), -6.0206, 0.001);  // a half-band is half way at fs / 4
    for (double f = 0.3; f <= 0.5; f += 0.01) {
        EXPECT_LT(response_db(h, f), -70.0) << f;
    }

    // The 23-tap inner stage against an independent Kaiser design (make_reference_values.py).
    const float reference[] = {-6.767299062e-05f, 1.578727255e-03f,  -8.359864811e-03f,
                               2.820193451e-02f,  -7.992506506e-02f, 3.085719411e-01f};
    const HalfbandStage inner = design_halfband_fir(23);
    ASSERT_EQ(inner.taps().size(), 12u);
    EXPECT_EQ(inner.centre_delay(), 5u);
    for (std::size_t j = 0; j < 6; ++j) {
        EXPECT_NEAR(inner.taps()[j], reference[j], 1e-9f) << j;
        EXPECT_EQ(inner.taps()[11 - j], inner.taps()[j]);
    }
}

// Passes a signal through with an identity process. The block is taken by value because process
// works in place, so the caller's signal stays intact for comparison.
std::vector<float> through(Oversampler& os, std::vector<float> block, std::uint64_t position = 0) {
    os.process(position, block, [](std::uint64_t, float x) { return x; });
    return block;
}

TEST(Oversampler, RoundTripDelaysByItsLatency) {
    struct Case {
        std::uint32_t mode;
        std::size_t latency;
    };
    // Latency counts samples at the base rate. Going up and down through a 63-tap filter at 2x
    // costs 31 + 31 fast samples, which are 31 base samples.
    for (const Case& c : {Case{0, 0}, Case{1, 31}, Case{2, 37}}) {
        SCOPED_TRACE(c.mode);
        Oversampler os(c.mode, 128);
        EXPECT_EQ(os.latency(), c.latency);
        std::vector<float> impulse(200, 0.0f);
        impulse[0] = 1.0f;
        const auto out = through(os, impulse);
        // Compared by magnitude, since a half-band response also swings negative around its peak.
        const auto peak = std::max_element(
            out.begin(), out.end(), [](float a, float b) { return std::fabs(a) < std::fabs(b); });
        EXPECT_EQ(static_cast<std::size_t>(peak - out.begin()), c.latency);

        // A 1 kHz tone comes back unchanged apart from the delay.
        os.reset();
        const auto tone = qm::dsp::testing::sine(1000.0, 48000.0, 2000, 0.8);
        const auto back = through(os, tone);
        // By sample 200 the filters are full of tone, and i - c.latency can't go below zero
        // because the largest latency is 37.
        for (std::size_t i = 200; i < tone.size(); ++i) {
            ASSERT_NEAR(back[i], tone[i - c.latency], 2e-4f) << i;
        }
    }
}

TEST(Oversampler, RunsTheProcessAtTheOversampledRateAndPosition) {
    Oversampler os(2, 0);
    // A maximum block of 0 is raised to 1, so the three samples below are still processed, one at
    // a time.
    EXPECT_EQ(os.max_block(), 1u);
    EXPECT_EQ(os.factor(), 4u);
    std::vector<std::uint64_t> positions;
    std::vector<float> block(3, 0.0f);
    os.process(10, block, [&](std::uint64_t pos, float x) {
        positions.push_back(pos);
        return x;
    });
    std::vector<std::uint64_t> want(12);
    // Position 10 at 4x is 40, and three samples become twelve calls, 40 to 51, with no gap
    // between chunks.
    std::iota(want.begin(), want.end(), 40);
    EXPECT_EQ(positions, want);

    // Chunking does not change the result.
    Oversampler small(1, 1);
    Oversampler large(1, 256);
    const auto signal = qm::dsp::testing::sine(3000.0, 48000.0, 300);
    // Exact equality: 300 samples taken one by one or in blocks of up to 256 must give the same
    // bits.
    EXPECT_EQ(through(small, signal), through(large, signal));

    // A 1x oversampler is the process itself; an unknown mode runs at 1x.
    Oversampler plain(7, 16);
    EXPECT_EQ(plain.factor(), 1u);
    std::vector<float> halved = {1.0f, 2.0f};
    plain.process(0, halved, [](std::uint64_t, float x) { return x / 2; });
    EXPECT_EQ(halved, (std::vector<float>{0.5f, 1.0f}));
}

TEST(Oversampler, NonlinearProcessAliasesLessWhenOversampled) {
    // Hard clipping a 7 kHz tone makes odd harmonics; at 1x the one at 35 kHz folds back to
    // 13 kHz, at 4x the half-band stages remove it before the rate comes down.
    const double rate = 48000.0;
    const auto tone = qm::dsp::testing::sine(7000.0, rate, 4800, 1.0);
    const auto clip = [](std::uint64_t, float x) { return std::clamp(x * 4.0f, -1.0f, 1.0f); };
    const auto alias_level = [&](std::uint32_t mode) {
        Oversampler os(mode, 128);
        std::vector<float> block = tone;
        os.process(0, block, clip);
        std::complex<double> acc = 0.0;
        // Leaves out the start, where the filters are still filling.
        for (std::size_t i = 400; i < block.size(); ++i) {
            acc += static_cast<double>(block[i]) *
                   std::polar(1.0, -2.0 * std::numbers::pi * 13000.0 * i / rate);
        }
        return std::abs(acc) / static_cast<double>(block.size() - 400);
    };
    EXPECT_LT(alias_level(2), alias_level(0) * 0.05);
}

TEST(Oversampler, ResetClearsTheStages) {
    Oversampler os(2, 64);
    through(os, qm::dsp::testing::sine(500.0, 48000.0, 256));
    os.reset();
    // 64 zeros outlast the latency of 37 samples, so remains of the sine would come out here.
    const auto out = through(os, std::vector<float>(64, 0.0f));
    for (float v : out) {
        ASSERT_EQ(v, 0.0f);
    }
}

}  // namespace
