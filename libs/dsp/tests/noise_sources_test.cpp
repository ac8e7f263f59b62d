/*
 * Tests the generators of noise and carrier signals, and the envelope followers and filters that
 * make up a vocoder band. Most tests rebuild the expected output from a formula or a second
 * generator with the same seed, and compare it sample by sample. Spectral claims are checked by
 * correlating the output with a complex tone at one frequency. The generators keep state between
 * calls, so the order of trigger or render, reading and reset matters throughout.
 */
#include <cmath>
#include <complex>
#include <limits>
#include <numbers>
#include <vector>

#include <gtest/gtest.h>

#include <quillmarsh/dsp/band_noise.hpp>
#include <quillmarsh/dsp/saw_carrier.hpp>
#include <quillmarsh/dsp/squelch_burst.hpp>
#include <quillmarsh/dsp/vocoder_band.hpp>
#include <quillmarsh/dsp/xorshift.hpp>

#include "signal_helpers.hpp"

namespace {

using namespace qm::dsp;

TEST(XorShift32, GivesThePublishedSequenceAndRestartsOnReset) {
    XorShift32 rng(1);
    // From state 1 the shifts by 13, 17 and 5 give 8193, 8193 and then 8193 ^ 262176 = 270369.
    EXPECT_EQ(rng.next_u32(), 270369u);
    EXPECT_EQ(rng.next_u32(), 67634689u);
    EXPECT_EQ(rng.next_u32(), 2647435461u);
    rng.reset();
    EXPECT_EQ(rng.next_u32(), 270369u);

    // Zero is a fixed point of xorshift and would give zeros for ever, so a zero seed is replaced
    // by a constant.
    XorShift32 zero(0);
    EXPECT_EQ(zero.seed, 0x9e3779b9u);
    EXPECT_EQ(zero.state, 0x9e3779b9u);

    // Samples are the top 24 bits scaled to [-1, 1).
    XorShift32 probe(1);
    // 270369 >> 8 is 1056, which maps to about -0.99987. With 24 bits the largest sample is 1 -
    // 2^-23, which a float holds exactly, so 1.0 is never reached by rounding.
    EXPECT_EQ(probe.next_sample(), static_cast<float>((270369u >> 8) / 16777216.0 * 2.0 - 1.0));
    double sum = 0.0;
    float lo = 1.0f;
    float hi = -1.0f;
    for (int i = 0; i < 100000; ++i) {
        const float u = probe.next_sample();
        sum += u;
        lo = std::min(lo, u);
        hi = std::max(hi, u);
    }
    EXPECT_GE(lo, -1.0f);
    EXPECT_LT(hi, 1.0f);
    EXPECT_NEAR(sum / 100000.0, 0.0, 0.01);
}

TEST(BandNoise, PlaysADecayingBurstOnlyWhenTriggered) {
    // A full band (0 Hz to Nyquist) makes both filters transparent and the gain 1 / sqrt(3),
    // so the envelope can be read back from the generator's own samples.
    BandNoise noise(48000.0f, {.low_hz = 0.0f, .high_hz = 24000.0f, .burst_ms = 2.0f, .seed = 77});
    // 2 ms at 48 kHz is 96 samples.
    EXPECT_EQ(noise.burst_len(), 96u);
    EXPECT_FLOAT_EQ(noise.gain(), 1.0f / std::sqrt(3.0f));
    for (int i = 0; i < 10; ++i) {
        ASSERT_EQ(noise.next_sample(), 0.0f);  // silent until triggered
    }

    noise.trigger(0.5f);
    // A second generator with the same seed predicts the noise. This matches only if the burst
    // begins with the generator's first sample, although ten silent samples were read before.
    XorShift32 rng(77);
    for (std::uint32_t i = 0; i < 96; ++i) {
        const float raw = std::clamp(rng.next_sample() * noise.gain(), -1.0f, 1.0f) * 0.5f;
        const double t = i / 96.0;
        // The exponential is shifted and scaled to run from exactly 1 at t = 0 to exactly 0 at t =
        // 1. The last sample, t = 95 / 96, is still about 0.00036, so the burst ends without a
        // step.
        const double envelope = (std::exp(-5.0 * t) - std::exp(-5.0)) / (1.0 - std::exp(-5.0));
        ASSERT_NEAR(noise.next_sample(), raw * envelope, 1e-6) << i;
        if (i == 0) {
            EXPECT_EQ(envelope, 1.0);
        }
        if (i == 95) {
            EXPECT_GT(envelope, 0.0);
            EXPECT_LT(envelope, 0.001);
        }
    }
    EXPECT_EQ(noise.next_sample(), 0.0f);  // the burst is over

    // A negative or NaN amplitude plays a burst of silence. Without this a NaN would spread to
    // whatever the noise is mixed into.
    for (float amplitude : {-1.0f, std::numeric_limits<float>::quiet_NaN()}) {
        noise.trigger(amplitude);
        for (int i = 0; i < 96; ++i) {
            ASSERT_EQ(noise.next_sample(), 0.0f);
        }
    }
}

TEST(BandNoise, KeepsItsEnergyInTheBand) {
    // At 2000 ms the burst is 96000 samples long, so over the 9600 samples analysed the envelope
    // only falls to about 0.6 and hardly blurs the spectrum.
    BandNoise noise(48000.0f,
                    {.low_hz = 800.0f, .high_hz = 8000.0f, .burst_ms = 2000.0f, .seed = 5});
    noise.trigger(1.0f);
    std::vector<float> burst(48000);
    for (float& x : burst) {
        x = noise.next_sample();
    }
    // Magnitude of one DFT bin. 9600 samples are 0.2 s, so each multiple of 100 Hz used below
    // completes whole cycles.
    const auto level_at = [&](double hz) {
        std::complex<double> acc = 0.0;
        for (std::size_t i = 0; i < 9600; ++i) {
            acc += static_cast<double>(burst[i]) *
                   std::polar(1.0, -2.0 * std::numbers::pi * hz * static_cast<double>(i) / 48000.0);
        }
        return std::abs(acc);
    };
    double in_band = 0.0;
    double outside = 0.0;
    // A single bin of noise varies widely, so twenty bins are summed on each side.
    for (double hz = 2000.0; hz < 4000.0; hz += 100.0) {
        in_band += level_at(hz);
    }
    for (double hz = 20000.0; hz < 22000.0; hz += 100.0) {
        outside += level_at(hz);
    }
    EXPECT_GT(in_band, 10.0 * outside);
}

TEST(SquelchBurst, EnvelopeSegmentsAndSilenceUntilRendered) {
    SquelchBurst burst(48000.0f, 3);
    // The boundaries are sample counts from the start of the burst: 1, 3, 8, 30 and 32 ms at 48
    // kHz.
    EXPECT_EQ(burst.fade_in(), 48u);
    EXPECT_EQ(burst.hold_end(), 144u);
    EXPECT_EQ(burst.decay1_end(), 384u);
    EXPECT_EQ(burst.decay2_end(), 1440u);
    EXPECT_EQ(burst.total(), 1536u);
    EXPECT_GT(burst.inv_rms_cal(), 0.0f);
    for (int i = 0; i < 2000; ++i) {
        ASSERT_EQ(burst.next_sample(), 0.0f);
    }

    // A NaN level becomes gain 0, so the rendered burst plays as silence.
    burst.render(std::numeric_limits<float>::quiet_NaN());
    EXPECT_EQ(burst.gain(), 0.0f);
    for (int i = 0; i < 1536; ++i) {
        ASSERT_EQ(burst.next_sample(), 0.0f);
    }
}

TEST(SquelchBurst, RenderNormalisesTheHoldSegment) {
    SquelchBurst burst(48000.0f, 3);
    burst.render(1.0f);
    // 64 samples more than the burst's 1536, to see the silence after its end.
    std::vector<float> out(1600);
    for (float& x : out) {
        x = burst.next_sample();
    }
    // Unless the noise came out below a quarter of the calibration level, the hold has RMS 1.
    EXPECT_NEAR(qm::dsp::testing::rms(out, 48, 144), 1.0, 1e-4);
    EXPECT_LT(qm::dsp::testing::rms(out, 1300, 1440), 0.05);  // about -45 dB by 30 ms
    for (std::size_t i = 1536; i < out.size(); ++i) {
        ASSERT_EQ(out[i], 0.0f);
    }

    // Reset restores the calibrated state: the next render repeats the first.
    burst.reset();
    // Reset also discards the rendered burst; nothing plays until the next render.
    EXPECT_EQ(burst.next_sample(), 0.0f);
    burst.render(1.0f);
    for (std::size_t i = 0; i < 1536; ++i) {
        ASSERT_EQ(burst.next_sample(), out[i]) << i;
    }
}

TEST(SawCarrier, ClampsItsFrequencyAndFallsSilentWithoutOne) {
    SawCarrier saw(48000.0);
    saw.set_frequency(20000.0f);
    // 20000 / 48000 would be about 0.417 cycles per sample; the increment is held at 0.25, which
    // is 12 kHz here.
    EXPECT_EQ(saw.inc(), 0.25);
    for (float hz :
         {-5.0f, std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity()}) {
        saw.set_frequency(hz);
        EXPECT_EQ(saw.inc(), 0.0) << hz;
    }
    EXPECT_EQ(saw.next_sample(), 0.0f);

    SawCarrier running(48000.0);
    running.set_frequency(1000.0f);
    // 30 samples at 1 kHz stop inside the first period of 48, so the wave is cut off in mid-ramp
    // when the frequency goes to zero.
    for (int i = 0; i < 30; ++i) {
        running.next_sample();
    }
    running.set_frequency(0.0f);
    for (int i = 0; i < 4; ++i) {
        running.next_sample();  // the ring drains
    }
    EXPECT_EQ(running.next_sample(), 0.0f);
}

TEST(SawCarrier, ResetRestartsTheWaveAtItsFrequency) {
    SawCarrier saw(48000.0);
    saw.set_frequency(1000.0f);
    // With 48 samples per period the wraps fall at 48 and 96. A reset that left the pending
    // corrections in place would alter the first samples of the replay.
    std::vector<float> first(97);  // the second wrap's corrections are still pending
    for (float& x : first) {
        x = saw.next_sample();
    }
    saw.reset();
    EXPECT_EQ(saw.phase(), 0.0);
    EXPECT_EQ(saw.inc(), 1000.0 / 48000.0);
    for (std::size_t i = 0; i < first.size(); ++i) {
        ASSERT_EQ(saw.next_sample(), first[i]) << i;
    }
}

TEST(SawCarrier, IsTheNaiveSawAwayFromItsWrapsOneSampleLate) {
    SawCarrier saw(48000.0);
    saw.set_frequency(1000.0f);  // 48 samples per period
    std::vector<float> out(480);
    for (float& x : out) {
        x = saw.next_sample();
    }
    double mean = 0.0;
    // Skips two periods and averages the next eight whole ones. A naive saw sampled 48 times per
    // period averages 2 * 23.5 / 48 - 1 = -0.021, so the mean comes near zero only if the wraps
    // are corrected.
    for (std::size_t n = 96; n < 480; ++n) {
        mean += out[n];
        const std::size_t k = n - 1;  // the sample this output belongs to
        const double phase = std::fmod(static_cast<double>(k) / 48.0, 1.0);
        // Distance in samples to the nearest wrap, before or after. Closer than 2.5 samples the
        // smoothing may change the value, so those samples aren't compared.
        const double to_wrap = std::min(phase * 48.0, (1.0 - phase) * 48.0);
        if (to_wrap > 2.5) {
            ASSERT_NEAR(out[n], 2.0 * phase - 1.0, 1e-6) << n;
        }
    }
    EXPECT_NEAR(mean / 384.0, 0.0, 1e-3);
}

TEST(SawCarrier, AliasesFarLessThanTheNaiveSaw) {
    // A 5 kHz saw's ninth harmonic (45 kHz) folds back to 3 kHz.
    const double rate = 48000.0;
    SawCarrier saw(rate);
    saw.set_frequency(5000.0f);
    std::vector<float> smooth(9600);
    std::vector<float> naive(9600);
    double phase = 0.0;
    for (std::size_t i = 0; i < smooth.size(); ++i) {
        smooth[i] = saw.next_sample();
        naive[i] = static_cast<float>(2.0 * phase - 1.0);
        phase = std::fmod(phase + 5000.0 / rate, 1.0);
    }
    const auto level = [&](const std::vector<float>& x, double hz) {
        std::complex<double> acc = 0.0;
        for (std::size_t i = 0; i < x.size(); ++i) {
            acc += static_cast<double>(x[i]) *
                   std::polar(1.0, -2.0 * std::numbers::pi * hz * static_cast<double>(i) / rate);
        }
        return std::abs(acc);
    };
    // Each alias is taken relative to its own fundamental, so a difference in overall level
    // between the two saws cancels out.
    const double naive_alias = level(naive, 3000.0) / level(naive, 5000.0);
    const double smooth_alias = level(smooth, 3000.0) / level(smooth, 5000.0);
    EXPECT_NEAR(20.0 * std::log10(naive_alias), -19.1, 1.0);  // 1/9 of the fundamental
    EXPECT_LT(smooth_alias, naive_alias * 0.1);
}

TEST(VocoderBand, ResetClearsStateButKeepsTheFollowersSettings) {
    VocoderBand band{
        {RampedBiquadCascade(48000.0f,
                             {.kind = BiquadKind::BandPass, .freq_hz = 1057.7455f, .q = 4.585681f}),
         RampedBiquadCascade(48000.0f,
                             {.kind = BiquadKind::BandPass, .freq_hz = 1057.7455f, .q = 4.585681f}),
         RampedBiquadCascade(
             48000.0f, {.kind = BiquadKind::BandPass, .freq_hz = 1057.7455f, .q = 4.585681f})},
        {EnvelopeFollower{one_pole_coefficient(0.003, 48000.0), one_pole_coefficient(0.02, 48000.0),
                          0.0f, true},
         EnvelopeFollower{0.9f, 0.99f, 0.0f, true}, EnvelopeFollower{0.9f, 0.99f, 0.0f, true}}};
    // Reset must leave the frequency at this glide's target, not return it to the 1057.7 Hz the
    // filter was built with.
    band.filters[0].freq_hz.glide_to(2000.0f, 100);
    for (int i = 0; i < 480; ++i) {
        band.followers[0].process(band.filters[0].process(i, 0.5f));
    }
    EXPECT_GT(band.followers[0].env, 0.0f);
    band.reset();
    EXPECT_EQ(band.followers[0].env, 0.0f);
    // Only the running state is cleared. The coefficients and the mode are settings, and losing
    // them would change how the band responds.
    EXPECT_EQ(band.followers[0].rise, one_pole_coefficient(0.003, 48000.0));
    EXPECT_TRUE(band.followers[0].rms_mode);
    EXPECT_EQ(band.filters[0].freq_hz.current, 2000.0f);
    EXPECT_EQ(band.filters[0].state[1].y1, 0.0);
    EXPECT_FALSE(band.filters[0].dirty);
}

TEST(EnvelopeFollower, FollowsPowerOrMagnitudeAndFlushesTinyStates) {
    // The fields are rise, fall, state and RMS mode. A coefficient is the share of the old state
    // that is kept: 0 follows at once and 0.5 halves the distance per sample. The power goes 9,
    // 4.5, 2.25, with NaN counted as a zero input.
    EnvelopeFollower power{0.0f, 0.5f, 0.0f, true};
    EXPECT_FLOAT_EQ(power.process(-3.0f), 3.0f);  // instant rise to 9, reported as its root
    EXPECT_FLOAT_EQ(power.process(0.0f), std::sqrt(4.5f));
    EXPECT_EQ(power.process(std::numeric_limits<float>::quiet_NaN()), std::sqrt(2.25f));

    EnvelopeFollower magnitude{0.5f, 0.5f, 0.0f, false};
    EXPECT_FLOAT_EQ(magnitude.process(-2.0f), 1.0f);
    for (int i = 0; i < 200; ++i) {
        magnitude.process(0.0f);
    }
    EXPECT_EQ(magnitude.env, 0.0f);  // flushed, not a denormal
    // A time of zero means no smoothing. 10 ms is 480 samples, which gives exp(-1 / 480).
    EXPECT_EQ(one_pole_coefficient(0.0, 48000.0), 0.0f);
    EXPECT_FLOAT_EQ(one_pole_coefficient(0.01, 48000.0), std::exp(-1.0f / 480.0f));
}

}  // namespace
