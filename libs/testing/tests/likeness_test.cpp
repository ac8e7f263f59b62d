/*
 * Checks that Likeness finds a stretch of recorded speech at its unknown delay, at lower gain and
 * across the loop point, and gives low scores to a changed waveform and to silence.
 */
#include <cmath>
#include <cstddef>
#include <numbers>
#include <span>
#include <vector>

#include <gtest/gtest.h>

#include <quillmarsh/testing/likeness.hpp>
#include <quillmarsh/testing/speech.hpp>

namespace qm::testing {
namespace {

// A tenth of a second at 48 kHz.
constexpr std::size_t stretch = 4800;

TEST(Likeness, KnowsTheSoundAtAnyDelayAndLoudnessAndNothingElse) {
    const std::vector<float> voice = speech(SpeechVoice::Female);
    ASSERT_FALSE(voice.empty());
    const Likeness dry(voice, stretch);
    // A voiced stretch from the middle of the sentence, then the same looped past its end.
    const std::size_t start = 150000;
    // Needs a recording of at least 154800 samples.
    std::vector<float> played(voice.begin() + start, voice.begin() + start + stretch);
    std::vector<float> quieter = played;
    for (float& s : quieter) {
        s *= 0.3f;
    }
    std::vector<float> across_the_loop(stretch);
    for (std::size_t i = 0; i < stretch; ++i) {
        // Starts 2400 samples before the end, so the second half comes from the beginning. This
        // match relies on the extra stretch appended to the reference.
        across_the_loop[i] = voice[(voice.size() - stretch / 2 + i) % voice.size()];
    }
    // The same voice ring-modulated: a new waveform with the voice's envelope.
    std::vector<float> changed = played;
    for (std::size_t i = 0; i < stretch; ++i) {
        changed[i] *= static_cast<float>(
            std::sin(2.0 * std::numbers::pi * 440.0 * static_cast<double>(i) / 48000.0));
    }
    struct Case {
        const char* name;
        std::vector<float> sound;
        double low;
        double high;
    };
    // The upper bound of 1.01 leaves room for rounding about a perfect score of 1. Silence must
    // give exactly 0, by the early return.
    const Case cases[] = {
        {"the voice", played, 0.99, 1.01},
        {"quieter", quieter, 0.99, 1.01},
        {"across the end of the loop", across_the_loop, 0.95, 1.01},
        {"the voice changed", changed, 0.0, 0.5},
        {"silence", std::vector<float>(stretch, 0.0f), 0.0, 0.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const double score = dry.likeness(c.sound);
        EXPECT_GE(score, c.low);
        EXPECT_LE(score, c.high);
    }
}

}  // namespace
}  // namespace qm::testing
