#pragma once

#include <filesystem>
#include <vector>

namespace qm::testing {

// Synthetic speech for tests that judge processing on a voice rather than a tone: one sentence
// of 6.4 s at 48 kHz, with silent gaps between words (libs/testing/fixtures/speech/README.md
// says how it was made). The voices differ in pitch: the male voice centres near 100 Hz, the
// female voice near 200 Hz.
enum class SpeechVoice { Male, Female };

inline constexpr double speech_sample_rate_hz = 48000.0;

// The sentence in `voice`, samples in [-1, 1). Empty when the file cannot be read (the test then
// fails on its own expectations; the reason is printed to stderr).
//
//     const std::vector<float> voice = speech(SpeechVoice::Female);
std::vector<float> speech(SpeechVoice voice);

// The file the sentence comes from: raw signed 16-bit little-endian mono at 48 kHz, as a player
// takes it (`paplay --raw --format=s16le --rate=48000 --channels=1 <file>`).
std::filesystem::path speech_file(SpeechVoice voice);

}  // namespace qm::testing
