/*
 * Checks harmonic_share() on synthetic tones, on recorded speech and on a mix of the two, and that
 * it gives no answer for input too short or silent. The cases look for a carrier at 110 Hz.
 */
#include <cstddef>
#include <vector>

#include <gtest/gtest.h>

#include <quillmarsh/testing/harmonic_share.hpp>
#include <quillmarsh/testing/signals.hpp>
#include <quillmarsh/testing/speech.hpp>

namespace qm::testing {
namespace {

constexpr double rate = 48000.0;

// A sawtooth-like tone (ten harmonics at 1/k) at `hz`, two seconds long.
std::vector<float> buzz(double hz) {
    std::vector<float> out(96000, 0.0f);
    for (int k = 1; k <= 10; ++k) {
        // The loudness of a partial falls as 1/k; a 110 Hz tone has its ten partials from 110 to
        // 1100 Hz.
        const std::vector<float> partial = sine(hz * k, rate, out.size(), 0.2 / k);
        for (std::size_t i = 0; i < out.size(); ++i) {
            out[i] += partial[i];
        }
    }
    return out;
}

TEST(HarmonicShare, TellsASteadyCarrierAtTheNoteFromOtherNotesAndFromSpeech) {
    struct Case {
        const char* name;
        std::vector<float> sound;
        bool carrier;
    };
    std::vector<float> speech_with_buzz = speech(SpeechVoice::Female);
    const std::vector<float> carrier = buzz(110.0);
    for (std::size_t i = 0; i < speech_with_buzz.size(); ++i) {
        // The tone and the recording may differ in length, so the tone is looped under the voice,
        // which is halved.
        speech_with_buzz[i] = 0.5f * speech_with_buzz[i] + carrier[i % carrier.size()];
    }
    // 116.54 Hz is the upper neighbour that harmonic_share() compares with, so that buzz raises
    // the share beside the note.
    const Case cases[] = {
        {"a buzz at the note", buzz(110.0), true},
        {"a buzz a semitone above", buzz(116.54), false},
        {"a voice whose pitch wanders", speech(SpeechVoice::Female), false},
        {"the carrier over the voice", speech_with_buzz, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto share = harmonic_share(c.sound, rate, 110.0);
        ASSERT_TRUE(share.has_value());
        EXPECT_EQ(share->carrier_present(), c.carrier)
            << share->at_note << " at the note, " << share->beside_note << " beside";
    }
}

TEST(HarmonicShare, NeedsOneWholeWindowOfSound) {
    EXPECT_TRUE(harmonic_share(buzz(110.0), rate, 110.0).has_value());
    // 30000 samples fall short of the 32768 of a window; the next case is long enough but has an
    // rms of zero.
    EXPECT_FALSE(harmonic_share(std::vector<float>(30000, 0.1f), rate, 110.0).has_value());
    EXPECT_FALSE(harmonic_share(std::vector<float>(96000, 0.0f), rate, 110.0).has_value());
}

}  // namespace
}  // namespace qm::testing
