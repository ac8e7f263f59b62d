/*
 * Loads a male or female speech recording from the fixtures folder as float samples. speech_file()
 * picks the path, and speech() decodes the 16-bit little-endian data, returning an empty vector
 * with a message on stderr when there is nothing to decode.
 */
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>

#include <quillmarsh/testing/speech.hpp>

namespace qm::testing {

namespace {

std::filesystem::path speech_folder() {
    return std::filesystem::path(QM_TESTING_FIXTURES) / "speech";
}

}  // namespace

std::filesystem::path speech_file(SpeechVoice voice) {
    return speech_folder() /
           (voice == SpeechVoice::Male ? "speech_male_48k.s16" : "speech_female_48k.s16");
}

std::vector<float> speech(SpeechVoice voice) {
    const std::filesystem::path path = speech_file(voice);
    std::ifstream file(path, std::ios::binary);
    const std::vector<char> bytes((std::istreambuf_iterator<char>(file)),
                                  std::istreambuf_iterator<char>());
    if (!file.good() && !file.eof()) {
        std::fprintf(stderr, "cannot read %s\n", path.c_str());
        return {};
    }
    if (bytes.empty()) {
        std::fprintf(stderr, "missing or empty %s\n", path.c_str());
        return {};
    }
    // An odd byte at the end is dropped.
    std::vector<float> samples(bytes.size() / 2);
    for (std::size_t i = 0; i < samples.size(); ++i) {
        // Going through unsigned char stops bytes of 0x80 and above from being sign-extended.
        // Bytes 00 C0 make 0xC000, which is -16384 as a signed value and -0.5 as a sample.
        const auto low = static_cast<std::uint16_t>(static_cast<unsigned char>(bytes[2 * i]));
        const auto high = static_cast<std::uint16_t>(static_cast<unsigned char>(bytes[2 * i + 1]));
        const auto value = static_cast<std::int16_t>(static_cast<std::uint16_t>(low | (high << 8)));
        samples[i] = static_cast<float>(value) / 32768.0f;
    }
    return samples;
}

}  // namespace qm::testing
