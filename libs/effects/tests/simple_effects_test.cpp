// What each simple effect does to the sound, measured on its output.
#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <quillmarsh/testing/signals.hpp>

#include "censor.hpp"
#include "crunch.hpp"
#include "effect_bench.hpp"
#include "intergalactic.hpp"
#include "spectrum.hpp"
#include "tremolo.hpp"
#include "vintage.hpp"
#include "wobble.hpp"

namespace qm::effects::bench {
namespace {

// The input is taken by value, rendered in place in blocks of 128 and handed back, so the caller's
// own signal stays whole. When make_effect gives no effect, the input comes back unprocessed and
// the caller measures the dry signal.
std::vector<float> run(std::string_view id, std::string_view params, std::vector<float> input,
                       const audio::ProcessConfig& config = kConfig) {
    auto effect = make_effect(id, settings(params), config);
    if (effect) {
        render(*effect, input, 128, 0, config.sample_rate);
    }
    return input;
}

TEST(Intergalactic, ShiftsEveryFrequencyByTheSameHertzWithTheMirrorFarBelow) {
    struct Case {
        const char* params;
        float rate;
        double expected_hz;
        // Where a shift the other way would put the tone: 900 Hz for a shift of +100. A 0 turns
        // the mirror check off for that row and has the output's peak checked instead.
        double mirror_hz;
    };
    const Case cases[] = {
        {R"({"frequency": 100})", 48000.0f, 1100.0, 900.0},
        {R"({"frequency": -100})", 48000.0f, 900.0, 1100.0},
        {R"({"frequency": 0})", 48000.0f, 1000.0, 0.0},
        {R"({"frequency": 1000})", 8000.0f, 2000.0, 0.0},
    };
    for (const Case& c : cases) {
        const audio::ProcessConfig config{.max_block = 128, .sample_rate = c.rate};
        const auto n = static_cast<std::size_t>(c.rate);  // 1 Hz bins
        // Two seconds are rendered and only the second is measured, which keeps the start-up out
        // of the spectrum. Its n samples hold whole cycles of the tones, so at either rate bin
        // 1100 stands for 1100 Hz.
        std::vector<float> out =
            run("intergalactic", c.params, qm::testing::sine(1000.0, c.rate, 2 * n, 0.5), config);
        const std::vector<double> spectrum =
            magnitude_spectrum(std::span<const float>(out).subspan(n));
        EXPECT_NEAR(strongest_hz(spectrum, c.rate, n), c.expected_hz, 1.0) << c.params;
        if (c.mirror_hz > 0.0) {
            // 45 dB down means the mirror has at most about 1/178 of the wanted tone's magnitude.
            EXPECT_LE(level_db_at(spectrum, c.mirror_hz, c.rate, n),
                      level_db_at(spectrum, c.expected_hz, c.rate, n) - 45.0)
                << c.params;
        } else {
            // No shift: the in-phase branch is an all-pass, so the tone keeps its amplitude.
            EXPECT_NEAR(peak(std::span<const float>(out).subspan(n)), 0.5f, 0.01f) << c.params;
        }
    }
}

TEST(Tremolo, SwingsASteadyInputBetweenHalfAndFullAtItsRate) {
    // A constant input of 1.0 makes the output the gain itself, expected to move as 0.75 plus or
    // minus 0.25.
    const std::vector<float> out =
        run("tremolo", R"({"tremolo": 4})", std::vector<float>(kRate, 1.0f));
    EXPECT_FLOAT_EQ(out[0], 0.75f);  // the sine starts at 0
    float low = 1.0f;
    float high = 0.0f;
    int upward_crossings = 0;
    for (std::size_t i = 1; i < out.size(); ++i) {
        low = std::min(low, out[i]);
        high = std::max(high, out[i]);
        // A crossing needs a sample below 0.75 before it. out[0] sits on 0.75 already, so only the
        // starts of cycles two to four are counted.
        upward_crossings += out[i - 1] < 0.75f && out[i] >= 0.75f;
    }
    EXPECT_NEAR(low, 0.5f, 1e-4f);
    EXPECT_NEAR(high, 1.0f, 1e-4f);
    EXPECT_EQ(upward_crossings, 3);  // 4 cycles in a second, the first starting at sample 0
}

TEST(Censor, BleepsAt1KhzOnlyWhileTheVoiceIsLoud) {
    const auto n = static_cast<std::size_t>(kRate / 2);
    // Half a second each of silence, voice and silence. The voice's RMS is 0.9 / sqrt(2), about
    // 0.64, well over the threshold of 0.3.
    std::vector<float> input(3 * n, 0.0f);
    const std::vector<float> voice = qm::testing::sine(230.0, kRate, n, 0.9);
    std::copy(voice.begin(), voice.end(), input.begin() + n);
    auto effect = make_effect("censor", settings(R"({"threshold": 0.3, "volume": 0.5})"), kConfig);
    ASSERT_TRUE(effect);
    std::vector<float> out = input;
    render(*effect, out, 128);

    EXPECT_EQ(peak(std::span<const float>(out).first(n)), 0.0f);  // silence gives silence
    // Leaving out the first 2000 samples of the voice, about 42 ms, gives the effect time to
    // notice the level and bring the bleep up. The 22000 samples kept end with the voice.
    const std::span<const float> during =
        std::span<const float>(out).subspan(n + 2000, 24000 - 2000);
    // The peak is the volume setting, not the voice's 0.9: the bleep takes the voice's place and
    // is not added to it.
    EXPECT_NEAR(peak(during), 0.5f, 1e-3f);
    // 16000 samples give bins of 3 Hz, so 1000 Hz lies between bin 333 (999 Hz) and bin 334 (1002
    // Hz); hence the tolerance of 3.
    const std::vector<double> spectrum = magnitude_spectrum(during.first(16000));
    EXPECT_NEAR(strongest_hz(spectrum, kRate, 16000), 1000.0, 3.0);
    // The bleep is held 50 ms after the level drops, then fades; the reported tail covers it.
    const std::size_t stop = 2 * n;
    // The window runs from 2256 to 2356 samples after the voice ends, 47 to 49 ms, and so stays
    // inside the hold.
    EXPECT_GT(peak(std::span<const float>(out).subspan(stop + 256 + 2000, 100)), 0.4f);
    EXPECT_EQ(peak(std::span<const float>(out).subspan(stop + effect->tail())), 0.0f);
}

TEST(Censor, AQuietVoiceNeverBleeps) {
    // The output has to be exactly 0, because below the threshold neither the bleep nor the voice
    // itself comes through.
    const std::vector<float> out =
        run("censor", R"({"threshold": 0.5})", qm::testing::sine(230.0, kRate, 24000, 0.6));
    EXPECT_EQ(peak(out), 0.0f);  // RMS 0.42 stays under 0.5
}

TEST(Wobble, DepthZeroIsAPlainDelayOfHalfTheSweep) {
    auto effect = make_effect("wobble", settings(R"({"depth": 0})"), kConfig);
    ASSERT_TRUE(effect);
    EXPECT_EQ(effect->latency(), 120u);
    EXPECT_EQ(effect->tail(), 242u);
    EXPECT_EQ(dynamic_cast<WobbleEffect&>(*effect).ring_size(), 512u);
    const std::vector<float> input = noise(4096, 0.5f);
    std::vector<float> out = input;
    render(*effect, out, 128);
    // Starting at 200 keeps i - 120 in range and skips the start-up; the first pair compared is
    // out[200] with input[80].
    for (std::size_t i = 200; i < out.size(); ++i) {
        ASSERT_NEAR(out[i], input[i - 120], 1e-6f) << i;
    }
}

TEST(Crunch, ReportsTheOversamplerDelayAndShapesThroughTheCurve) {
    struct Case {
        const char* oversample;
        std::uint32_t latency;
    };
    for (const Case c : {Case{"none", 0}, Case{"2x", 31}, Case{"4x", 37}}) {
        const std::string params = std::string(R"({"oversample": ")") + c.oversample + "\"}";
        auto effect = make_effect("crunch", settings(params), kConfig);
        ASSERT_TRUE(effect);
        EXPECT_EQ(effect->latency(), c.latency) << c.oversample;
        // The half-band stages are linear-phase: the delay is exact.
        const std::vector<float> input = noise(8192, 0.5f);
        std::vector<float> out = input;
        render(*effect, out, 128);
        // Noise lines up with itself at a single lag, so this measures the real delay
        // independently of the number that latency() reports.
        EXPECT_EQ(correlation_lag(input, out, 100), c.latency) << c.oversample;
    }
    // Without oversampling: a dead zone around 0, and about x / 3 at distortion 0.
    std::vector<float> input = {0.0009f, -0.000977f, 0.002f, 0.5f, -1.0f};
    // The settings name no oversample mode. Samples are compared index for index below, which
    // holds only while the default mode adds no delay.
    const std::vector<float> out = run("crunch", R"({"distortion": 0})", input);
    EXPECT_EQ(out[0], 0.0f);
    EXPECT_EQ(out[1], 0.0f);
    for (std::size_t i = 2; i < input.size(); ++i) {
        EXPECT_NEAR(out[i], crunch_curve(input[i], 0.0), 1e-3f) << input[i];
        EXPECT_NEAR(out[i], input[i] / 3.0f, 2e-3f) << input[i];
    }
}

TEST(Vintage, LatencyIsTheLookAheadPlusTheBandPassPeakAndStaysPut) {
    auto effect = make_effect("vintage", settings("{}"), kConfig);
    ASSERT_TRUE(effect);
    const std::uint32_t latency = effect->latency();
    EXPECT_GT(latency, 288u);        // the compressor's 6 ms look-ahead
    EXPECT_LT(latency, 288u + 64u);  // plus the peak of a 3 kHz band-pass
    // Input still inside the effect needs at least the latency to come out, so a shorter tail
    // would cut off the end of the sound.
    EXPECT_GE(effect->tail(), latency);
    // A band-pass at 500 Hz peaks later than one at 3 kHz, so a latency recomputed from the live
    // frequency would show up as a change after the render.
    effect->set_param(0, 500.0f);
    std::vector<float> block = noise(4096, 0.2f);
    render(*effect, block, 128);
    EXPECT_EQ(effect->latency(), latency);
}

TEST(SimpleEffects, SetParamClampsAndIgnoresWhatItCannotUse) {
    CensorEffect censor(0.5f, 0.25f);
    censor.set_param(1, 2.0f);
    censor.set_param(0, -1.0f);
    // There is no parameter 2. Its 0.5 differs from both values expected below, so a write landing
    // in the wrong place would show.
    censor.set_param(2, 0.5f);
    // NaN equals nothing, itself included, so the threshold check below fails if it is ever
    // stored; the earlier clamped 0 must survive.
    censor.set_param(0, NAN);
    EXPECT_EQ(censor.volume_target(), 1.0f);
    EXPECT_EQ(censor.threshold(), 0.0f);

    CrunchEffect crunch(0.5f, domain::OversampleMode::Off);
    crunch.set_param(0, 150.0f);
    // Only the distortion is live: index 1 must leave the oversampling off, and with it the
    // latency at 0.
    crunch.set_param(1, 4.0f);
    EXPECT_EQ(crunch.distortion(), 100.0f);
    EXPECT_EQ(crunch.latency(), 0u);

    TremoloEffect tremolo(5.0f);
    tremolo.set_param(0, 0.0f);
    EXPECT_EQ(tremolo.rate_target_hz(), 0.1f);
    tremolo.set_param(0, 100.0f);
    tremolo.set_param(1, 5.0f);
    EXPECT_EQ(tremolo.rate_target_hz(), 30.0f);

    VintageEffect vintage(3000.0f);
    vintage.set_param(0, 10.0f);
    EXPECT_EQ(vintage.frequency_target_hz(), 20.0f);
    vintage.set_param(0, 50000.0f);
    EXPECT_EQ(vintage.frequency_target_hz(), 20000.0f);

    IntergalacticEffect shifter(5000.0f);  // kept until the rate is known
    EXPECT_EQ(shifter.shift_target_hz(), 5000.0f);
    ASSERT_TRUE(shifter.prepare({.sample_rate = 8000.0f}));
    // prepare brings the limit down to a quarter of the rate here, 8000 / 4 = 2000, and the target
    // held since construction is clamped to it.
    EXPECT_EQ(shifter.shift_target_hz(), 2000.0f);
    shifter.set_param(1, 10.0f);
    shifter.set_param(0, NAN);
    EXPECT_EQ(shifter.shift_target_hz(), 2000.0f);
}

TEST(SimpleEffects, SettingsOutsideTheirRangeAreClampedOrDefaulted) {
    // Values read from JSON meet the same limits as live changes: a threshold of 1.5 becomes 1,
    // not the default of 0.5.
    EXPECT_EQ(
        CensorEffect::from_settings(settings(R"({"threshold": 1.5, "volume": -0.2})")).threshold(),
        1.0f);
    EXPECT_EQ(CensorEffect::from_settings(settings(R"({"volume": -0.2})")).volume_target(), 0.0f);
    EXPECT_EQ(TremoloEffect::from_settings(settings(R"({"tremolo": 0.01})")).rate_target_hz(),
              0.1f);
    EXPECT_EQ(VintageEffect::from_settings(settings(R"({"frequency": 5})")).frequency_target_hz(),
              20.0f);
    const CensorEffect defaults = CensorEffect::from_settings(settings("{}"));
    EXPECT_EQ(defaults.threshold(), 0.5f);
    EXPECT_EQ(defaults.volume_target(), 0.25f);
}

}  // namespace
}  // namespace qm::effects::bench
