/*
 * Checks the giant effect from its settings to its sound. The first tests build GiantEffect
 * directly and read its accessors: how settings are clamped and turned into levels, how the two
 * voices are tuned, what prepare derives from the sample rate, and what live parameters may
 * change. The last two make the effect by its id, render audio in place in blocks of 128 and judge
 * the spectrum and the peak. Most expected gains are written in decibels and converted by one
 * local helper, with a few literal gains beside them.
 */
#include <cmath>
#include <numbers>
#include <vector>

#include <gtest/gtest.h>

#include <quillmarsh/testing/signals.hpp>

#include "effect_bench.hpp"
#include "giant.hpp"
#include "soft_limiter.hpp"
#include "spectrum.hpp"

namespace qm::effects::bench {
namespace {

float db_to_gain(double db) {
    return static_cast<float>(std::pow(10.0, db / 20.0));
}

TEST(GiantEffect, SettingsGiveTheCharactersLevelsAndMix) {
    struct Case {
        const char* params;
        GiantCharacter character;
        float size;
        float grit;
        float sub_voice_db;
        double angle;
    };
    // Out-of-range values are clamped, not refused: size -20 becomes -12 and 0 becomes -3, grit 2
    // becomes 1 and -1 becomes 0. An unknown character such as "ogre" reads like empty settings.
    // The angle splits dry and reverb as cosine and sine, so 0.2356, which is 0.15 of a quarter
    // turn, gives a dry level near 0.972.
    const Case cases[] = {
        {"{}", GiantCharacter::Giant, -6.0f, 0.1f, -12.0, 0.2356194704771042},
        {R"({"character": "monster", "size": -20, "grit": 2})", GiantCharacter::Monster, -12.0f,
         1.0f, -6.0, 0.3141592741012573},
        {R"({"character": "demon", "size": 0, "grit": -1})", GiantCharacter::Demon, -3.0f, 0.0f,
         -3.0, 0.4712389409542084},
        {R"({"character": "ogre"})", GiantCharacter::Giant, -6.0f, 0.1f, -12.0, 0.2356194704771042},
    };
    for (const Case& c : cases) {
        const GiantEffect giant = GiantEffect::from_settings(settings(c.params));
        EXPECT_EQ(giant.character(), c.character) << c.params;
        EXPECT_EQ(giant.size_target(), c.size) << c.params;
        EXPECT_EQ(giant.grit(), c.grit) << c.params;
        EXPECT_NEAR(giant.sub_voice_level(), db_to_gain(c.sub_voice_db), 1e-6f) << c.params;
        EXPECT_NEAR(giant.dry_level(), std::cos(c.angle), 1e-6) << c.params;
        EXPECT_NEAR(giant.reverb_level(), std::sin(c.angle) * 0.4466836, 1e-6) << c.params;
        // Grit acts by its square in decibels: 0.1 gives 0.095 dB, 1 gives the full 9.5 dB and 0
        // leaves a gain of 1.
        EXPECT_NEAR(giant.grit_gain_target(), db_to_gain(9.5 * c.grit * c.grit), 1e-5f) << c.params;
    }
    // The literal gain for -12 dB. Unlike the rows above it does not pass through db_to_gain, so
    // an error in that helper would show here.
    EXPECT_NEAR(GiantEffect::from_settings(settings("{}")).sub_voice_level(), 0.25118864f, 1e-7f);
}

TEST(GiantEffect, VoicesAreTunedAndCompensatedBySize) {
    struct Case {
        float size;
        float main_db;
        float sub_db;
    };
    const Case cases[] = {
        {-6.0f, 2.8185f, 2.3549f}, {-12.0f, 4.9098f, 4.1698f}, {-3.0f, 1.8379f, 1.6862f}};
    for (const Case& c : cases) {
        const GiantEffect giant(GiantCharacter::Giant, c.size, 0.1f);
        EXPECT_NEAR(giant.main_compensation(), db_to_gain(c.main_db), 2e-4f) << c.size;
        EXPECT_NEAR(giant.sub_voice_compensation(), db_to_gain(c.sub_db), 2e-4f) << c.size;
    }
    EXPECT_NEAR(GiantEffect::from_settings(settings("{}")).main_compensation(), 1.3833f, 1e-4f);
    EXPECT_NEAR(GiantEffect::from_settings(settings("{}")).sub_voice_compensation(), 1.3114f,
                1e-4f);
    // At size -6 the sub voice is transposed 12 semitones below the main voice, but its formants
    // sit only 4 lower.
    EXPECT_FLOAT_EQ(GiantEffect::main_voice(-6.0f).transpose_st, -6.0f);
    EXPECT_FLOAT_EQ(GiantEffect::main_voice(-6.0f).formant_st, -7.8f);
    EXPECT_FLOAT_EQ(GiantEffect::sub_voice(-6.0f).transpose_st, -18.0f);
    EXPECT_FLOAT_EQ(GiantEffect::sub_voice(-6.0f).formant_st, -11.8f);
}

TEST(GiantEffect, ShapeLatencyAndTailFollowTheRate) {
    struct Case {
        float rate;
        std::uint32_t block;
        std::uint32_t latency;
        std::uint32_t tail;
    };
    // Latency is the block plus 16 samples, and the tail adds 1.2 seconds to it, as in 1.2 x 44100
    // = 52920. The block does not scale with every rate: 44.1 and 48 kHz share 2048.
    const Case cases[] = {{48000.0f, 2048, 2064, 2064 + 57600},
                          {44100.0f, 2048, 2064, 2064 + 52920},
                          {96000.0f, 4096, 4112, 4112 + 115200}};
    for (const Case& c : cases) {
        GiantEffect giant(GiantCharacter::Giant, -6.0f, 0.1f);
        EXPECT_EQ(giant.latency(), 0u);
        ASSERT_TRUE(giant.prepare({.max_block = 128, .sample_rate = c.rate}));
        EXPECT_EQ(giant.block_samples(), c.block) << c.rate;
        EXPECT_EQ(giant.interval_samples(), c.block / 4) << c.rate;
        EXPECT_EQ(giant.latency(), c.latency) << c.rate;
        EXPECT_EQ(giant.tail(), c.tail) << c.rate;
    }
}

TEST(GiantEffect, SetParamClampsAndIgnoresTheCharacter) {
    GiantEffect giant(GiantCharacter::Monster, -6.0f, 0.1f);
    ASSERT_TRUE(giant.prepare(kConfig));
    giant.set_param(1, -20.0f);
    EXPECT_EQ(giant.size_target(), -12.0f);
    giant.set_param(1, 0.0f);
    EXPECT_EQ(giant.size_target(), -3.0f);
    // NaN keeps the last accepted value: -3 here, not the -6 the effect was built with.
    giant.set_param(1, std::nanf(""));
    EXPECT_EQ(giant.size_target(), -3.0f);
    giant.set_param(0, 2.0f);
    EXPECT_EQ(giant.character(), GiantCharacter::Monster);
    giant.set_param(2, 0.5f);
    EXPECT_EQ(giant.grit(), 0.5f);
    EXPECT_NEAR(giant.grit_gain_target(), db_to_gain(9.5 * 0.25), 1e-5f);
    giant.set_param(2, 7.0f);
    EXPECT_EQ(giant.grit(), 1.0f);
}

// Eight harmonics falling 6 dB per octave.
std::vector<float> harmonic_tone(double f0_hz, std::size_t count, double amplitude) {
    std::vector<float> out(count);
    for (std::size_t n = 0; n < count; ++n) {
        double x = 0.0;
        for (int k = 1; k <= 8; ++k) {
            x += std::sin(2.0 * std::numbers::pi * k * f0_hz * static_cast<double>(n) / kRate) / k;
        }
        out[n] = static_cast<float>(amplitude * x);
    }
    return out;
}

// A steady harmonic tone: the main voice sits `size` semitones down, the sub voice an octave
// below it, nothing stays at the input's pitch; the demon's 35 Hz ring modulation moves the
// sub voice's partials to sidebands 35 Hz either side.
TEST(GiantEffect, VoicesSitWhereTheSizeSaysAndOnlyTheDemonRingsTheSubVoice) {
    constexpr double kInHz = 220.0;
    // About 155.6 Hz for the main voice and 77.8 Hz for the sub voice. 220 Hz is no multiple of
    // either, so energy found there points to unshifted input.
    const double main_hz = kInHz * std::exp2(-6.0 / 12.0);
    const double sub_hz = main_hz / 2.0;
    struct Case {
        const char* character;
        bool ring;
    };
    const Case cases[] = {{"giant", false}, {"monster", false}, {"demon", true}};
    for (const Case& c : cases) {
        auto effect =
            make_effect("giant",
                        settings(std::string(R"({"size": -6, "grit": 0, "character": ")") +
                                 c.character + "\"}"),
                        kConfig);
        ASSERT_TRUE(effect);
        // The first second is left for settling. The remaining 65536 samples give bins of about
        // 0.73 Hz, fine enough to part lines that lie 35 Hz from each other.
        std::vector<float> signal = harmonic_tone(kInHz, 48000 + 65536, 0.05);
        render(*effect, signal, 128);
        const std::span<const float> settled = std::span(signal).subspan(48000);
        const auto spectrum = magnitude_spectrum(settled);
        const std::size_t n = settled.size();
        const double main_db = level_db_at(spectrum, main_hz, kRate, n);
        const auto relative = [&](double hz) {
            return level_db_at(spectrum, hz, kRate, n) - main_db;
        };
        // The levels below are relative to the main voice, so it must first be shown to lie within
        // 10 dB of the strongest partial.
        EXPECT_GT(main_db - level_db_at(spectrum, strongest_hz(spectrum, kRate, n), kRate, n),
                  -10.0)
            << c.character;
        EXPECT_LT(relative(kInHz), -30.0) << c.character;
        if (c.ring) {
            EXPECT_LT(relative(sub_hz), -30.0) << c.character;
            EXPECT_GT(relative(sub_hz + 35.0), -20.0) << c.character;
        } else {
            EXPECT_GT(relative(sub_hz), -20.0) << c.character;
            EXPECT_LT(relative(sub_hz + 35.0), -30.0) << c.character;
        }
    }
}

TEST(GiantEffect, OutputNeverPassesTheLimiterCeiling) {
    std::vector<float> loud = noise(24000, 4.0f, 11);
    // Grit bends the sum down to 1 / drive before its gain, so the loudest path has no grit.
    for (const char* params : {R"({"character": "giant", "grit": 0, "size": -3})",
                               R"({"character": "demon", "grit": 0, "size": -12})"}) {
        auto effect = make_effect("giant", settings(params), kConfig);
        ASSERT_TRUE(effect);
        std::vector<float> out = loud;
        render(*effect, out, 128);
        // Passing the threshold shows that the limiter was at work; without this the ceiling check
        // could pass on a signal that is merely quiet.
        EXPECT_GT(peak(out), SoftLimiter::kThreshold) << params;
        EXPECT_LE(peak(out), SoftLimiter::kCeiling) << params;
    }
}

}  // namespace
}  // namespace qm::effects::bench
