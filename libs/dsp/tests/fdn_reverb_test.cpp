/*
 * Checks a reverb built from eight feedback delay lines. The constructor fixes the ring lengths
 * from the sample rate and the maximum size; set_decay() then picks prime delays within those
 * rings for the current size and derives a gain and a one-pole damping for each line from the low
 * and high decay times. The later tests run process() to see the decay rate that results, and to
 * make sure that nothing non-finite keeps circulating in the feedback.
 */
#include <array>
#include <cmath>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

#include <quillmarsh/dsp/fdn_reverb.hpp>

#include "signal_helpers.hpp"

namespace {

using namespace qm::dsp;

std::array<std::uint64_t, 8> delays_of(const FdnReverb& reverb) {
    std::array<std::uint64_t, 8> out{};
    for (std::size_t i = 0; i < 8; ++i) {
        out[i] = reverb.delay(i);
    }
    return out;
}

TEST(FdnReverb, UsesPrimeDelaysSizedForTheRateAndSize) {
    struct Case {
        float rate, max_size, size;
        std::array<std::size_t, 8> rings;
        std::array<std::uint64_t, 8> delays;
    };
    // Primes found by tests/fixtures/make_reference_values.py.
    const Case cases[] = {
        {48000.0f,
         1.0f,
         1.0f,
         {874, 1096, 1312, 1494, 1728, 1966, 2122, 2368},
         {839, 1051, 1277, 1451, 1693, 1907, 2081, 2333}},
        {44100.0f,
         1.5f,
         1.5f,
         {1187, 1493, 1793, 2045, 2367, 2681, 2913, 3251},
         {1151, 1451, 1747, 1999, 2333, 2633, 2879, 3203}},
        {96000.0f,
         1.3f,
         0.45f,
         {2228, 2790, 3356, 3828, 4440, 5016, 5462, 6102},
         {751, 947, 1151, 1307, 1523, 1721, 1871, 2099}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rate);
        FdnReverb reverb(c.rate, c.max_size);
        reverb.set_decay(c.size, 2.0f, 1.0f);
        for (std::size_t i = 0; i < 8; ++i) {
            EXPECT_EQ(reverb.ring_length(i), c.rings[i]) << i;
        }
        EXPECT_EQ(delays_of(reverb), c.delays);
    }
}

TEST(FdnReverb, KeepsDelaysIncreasingAndSizesWithinTheMaximum) {
    FdnReverb reverb(48000.0f, 1.0f);
    // Read before any set_decay() call, so the constructor already leaves the delays at the
    // maximum size.
    const auto full = delays_of(reverb);
    // Tiny sizes round several lines to the same length; each takes the next prime above.
    reverb.set_decay(0.001f, 1.0f, 1.0f);
    EXPECT_EQ(delays_of(reverb), (std::array<std::uint64_t, 8>{2, 3, 5, 7, 11, 13, 17, 19}));

    // Sizes that are zero, negative, NaN or above the maximum all select the maximum, so a delay
    // can't outgrow its ring.
    for (float size : {0.0f, -1.0f, std::numeric_limits<float>::quiet_NaN(), 7.0f}) {
        reverb.set_decay(size, 1.0f, 1.0f);
        EXPECT_EQ(delays_of(reverb), full) << size;
    }
    const FdnReverb fallback(48000.0f, std::numeric_limits<float>::infinity());
    // An infinite maximum is replaced by 1, unlike a huge finite one such as 1e30, which throws.
    EXPECT_EQ(fallback.max_size(), 1.0f);
}

TEST(FdnReverb, DampingGivesTheLowAndHighLoopGains) {
    FdnReverb reverb(48000.0f, 1.0f);
    reverb.set_decay(1.0f, 3.0f, 1.0f);
    for (std::size_t i = 0; i < 8; ++i) {
        const double length = static_cast<double>(reverb.delay(i));
        // Losing 60 dB is a factor of 10^-3 over the decay time, so one pass of L samples costs
        // 10^(-3 L / (T x rate)). For L = 839 that is 0.9606 at 3 s and 0.8863 at 1 s, which makes
        // the damping (0.9606 - 0.8863) / (0.9606 + 0.8863) = 0.040.
        const double g_low = std::pow(10.0, -3.0 * length / (3.0 * 48000.0));
        const double g_high = std::pow(10.0, -3.0 * length / (1.0 * 48000.0));
        // y = gain u + damp y': loop gain gain / (1 - damp) at 0 Hz, gain / (1 + damp) at Nyquist.
        EXPECT_NEAR(reverb.damping_gain(i) / (1.0 - reverb.damping(i)), g_low, 1e-6) << i;
        EXPECT_NEAR(reverb.damping_gain(i) / (1.0 + reverb.damping(i)), g_high, 1e-6) << i;
    }

    // For 839 samples the gain would be 10^-52, below the smallest float. With both gains at 0,
    // the damping quotient (low - high) / (low + high) is 0 / 0 unless that case is caught.
    for (float decay : {0.0f, -2.0f, std::numeric_limits<float>::quiet_NaN(), 0.001f}) {
        // Taken as 0.001 s: both gains underflow a float, yet nothing turns into NaN.
        reverb.set_decay(1.0f, decay, decay);
        for (std::size_t i = 0; i < 8; ++i) {
            EXPECT_EQ(reverb.damping(i), 0.0f);
            EXPECT_EQ(reverb.damping_gain(i), 0.0f);
        }
    }
    reverb.set_decay(1.0f, 0.5f, 0.5f);
    EXPECT_EQ(reverb.damping(0), 0.0f);  // equal decays: no filtering
    EXPECT_NEAR(reverb.damping_gain(0), std::pow(10.0, -3.0 * 839 / (0.5 * 48000.0)), 1e-7);
}

TEST(FdnReverb, ImpulseDecaysSixtyDecibelsPerDecayTime) {
    const double rate = 48000.0;
    FdnReverb reverb(static_cast<float>(rate), 1.0f);
    reverb.set_decay(1.0f, 1.0f, 1.0f);
    std::vector<float> output(static_cast<std::size_t>(rate));
    for (std::size_t i = 0; i < output.size(); ++i) {
        output[i] = reverb.process(i == 0 ? 1.0f : 0.0f);
    }
    EXPECT_EQ(output[0], 0.0f);  // wet only: nothing before the shortest line
    // The first window starts at 4800, well past the longest delay of 2333, so every line has
    // already fed back.
    const double early = qm::dsp::testing::rms(output, 4800, 9600);
    const double late = qm::dsp::testing::rms(output, 28800, 33600);
    EXPECT_NEAR(20.0 * std::log10(early / late), 30.0, 3.0);  // 0.5 s apart
}

TEST(FdnReverb, NonFiniteInputIsSilenceAndTheTailEndsInExactZeros) {
    FdnReverb reverb(48000.0f, 0.5f);
    reverb.set_decay(0.5f, 0.05f, 0.02f);
    // Puts energy into the lines first, so the bad samples meet a reverb that is already ringing.
    reverb.process(1.0f);
    for (float bad :
         {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity()}) {
        EXPECT_TRUE(std::isfinite(reverb.process(bad)));
    }
    float last = 1.0f;
    // One second is 20 times the longer decay of 0.05 s, or 1200 dB, while the smallest float lies
    // near -897 dB. The tail therefore has time to reach true zero.
    for (int i = 0; i < 48000; ++i) {
        last = reverb.process(0.0f);
        ASSERT_TRUE(std::isfinite(last));
    }
    EXPECT_EQ(last, 0.0f);

    // Rates that are not positive are taken as 48000 instead of breaking the modulation.
    FdnReverb odd_rate(0.0f, 1.0f);
    EXPECT_EQ(odd_rate.ring_length(0), 874u);
    EXPECT_TRUE(std::isfinite(odd_rate.process(1.0f)));
}

// Huge but finite samples overflow the feedback sum to infinity; the reverb must stay finite
// and keep working once ordinary input returns.
TEST(FdnReverb, HugeFiniteInputNeverLeavesTheFeedbackBroken) {
    FdnReverb reverb(48000.0f, 1.0f);
    reverb.set_decay(1.0f, 2.0f, 2.0f);
    for (int i = 0; i < 100; ++i) {
        // The largest float is about 3.4e38, so adding two such samples already overflows.
        // Infinities of opposite sign then make NaN, which feedback would carry round for ever.
        ASSERT_TRUE(std::isfinite(reverb.process(3e38f))) << i;
    }
    for (int i = 0; i < 48000; ++i) {
        ASSERT_TRUE(std::isfinite(reverb.process(0.0f))) << i;
    }
    reverb.process(1.0f);
    double energy = 0.0;
    // 4800 samples outlast the longest line, giving the impulse time to leave all eight.
    for (int i = 0; i < 4800; ++i) {
        const float y = reverb.process(0.0f);
        ASSERT_TRUE(std::isfinite(y)) << i;
        energy += static_cast<double>(y) * y;
    }
    EXPECT_GT(energy, 0.0);  // an impulse still rings
}

}  // namespace
