/*
 * Exercises yin_pitch_track on generated signals whose right answer is known, then on the two
 * speech fixtures. The tone test demands a pitch in every frame, while the noise test tolerates a
 * small share of voiced frames. The speech test reduces each track to its median, so stray frames
 * matter little.
 */
#include <cmath>
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include <quillmarsh/testing/pitch_track.hpp>
#include <quillmarsh/testing/signals.hpp>
#include <quillmarsh/testing/speech.hpp>

namespace qm::testing {
namespace {

// A tone with the first five harmonics at falling levels, like a voiced vowel.
std::vector<float> harmonic_tone(double hz, double rate, std::size_t count) {
    std::vector<float> out(count, 0.0f);
    for (int k = 1; k <= 5; ++k) {
        // The levels 0.3, 0.15, 0.1, 0.075 and 0.06 add up to 0.685, so the sum stays within full
        // scale.
        const std::vector<float> partial = sine(hz * k, rate, count, 0.3 / k);
        for (std::size_t i = 0; i < count; ++i) {
            out[i] += partial[i];
        }
    }
    return out;
}

TEST(YinPitchTrack, FindsTheFundamentalOfHarmonicTonesAcrossTheVoiceRange) {
    for (const double rate : {48000.0, 44100.0}) {
        for (const double hz : {65.0, 98.0, 150.0, 220.0, 445.0, 880.0}) {
            const auto frames = yin_pitch_track(harmonic_tone(hz, rate, 24000), rate);
            // An empty track would let the loop below pass without checking anything.
            ASSERT_FALSE(frames.empty());
            for (const PitchFrame& frame : frames) {
                ASSERT_TRUE(frame.f0_hz) << hz << " Hz at " << frame.start_sample;
                // The tolerance scales with pitch: 3 cents is about 0.11 Hz at 65 Hz and 1.5 Hz at
                // 880 Hz.
                EXPECT_NEAR(cents(*frame.f0_hz, hz), 0.0, 3.0) << hz << " Hz at " << rate;
            }
        }
    }
}

TEST(YinPitchTrack, SilenceAndNoiseAreUnvoiced) {
    const std::vector<float> silence(24000, 0.0f);
    for (const PitchFrame& frame : yin_pitch_track(silence, 48000.0)) {
        EXPECT_FALSE(frame.f0_hz);
    }
    std::vector<float> noise(24000);
    std::uint32_t state = 7;
    for (float& x : noise) {
        // Unsigned wraparound and the fixed seed give the same noise on every run.
        state = state * 1664525u + 1013904223u;
        // The upper 24 bits fit a float exactly; the result lies in [-0.15, 0.15).
        x = 0.3f * (static_cast<float>(state >> 8) * 0x1.0p-24f - 0.5f);
    }
    std::size_t voiced = 0;
    const auto frames = yin_pitch_track(noise, 48000.0);
    for (const PitchFrame& frame : frames) {
        voiced += frame.f0_hz ? 1 : 0;
    }
    // Strictly under a tenth: of 100 frames, 9 may be voiced but not 10. An empty track fails too,
    // as 0 < 0 is false.
    EXPECT_LT(voiced * 10, frames.size());
}

TEST(YinPitchTrack, TooShortInputGivesNoFrames) {
    EXPECT_TRUE(yin_pitch_track(std::vector<float>(1000, 0.1f), 48000.0).empty());
}

TEST(SpeechFixtures, BothVoicesLoadAndSitInTheirPitchRanges) {
    const auto male = speech(SpeechVoice::Male);
    const auto female = speech(SpeechVoice::Female);
    ASSERT_GT(male.size(), 48000u * 6);
    ASSERT_GT(female.size(), 48000u * 6);
    const auto male_f0 = median_f0_hz(yin_pitch_track(male, speech_sample_rate_hz));
    const auto female_f0 = median_f0_hz(yin_pitch_track(female, speech_sample_rate_hz));
    // Stops here when a median is missing, before the dereferences below.
    ASSERT_TRUE(male_f0 && female_f0);
    EXPECT_GT(*male_f0, 70.0);
    EXPECT_LT(*male_f0, 140.0);
    EXPECT_GT(*female_f0, 150.0);
    EXPECT_LT(*female_f0, 300.0);
}

}  // namespace
}  // namespace qm::testing
