#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <span>
#include <string>
#include <variant>
#include <vector>

namespace qm::audio {

// Why a sound could not be loaded.
struct SoundDecodeError {
    std::string message;  // the decoder's own text
};
struct SoundNoAudio {};
struct SoundResampleError {
    std::string message;  // the resampler's own text
};
using SoundError = std::variant<SoundDecodeError, SoundNoAudio, SoundResampleError>;

// "unsupported or corrupt audio: ...", "no audio", "resampler: ...".
std::string to_string(const SoundError& error);

struct DecodedSound {
    std::vector<float> samples;  // mono: the mean of each frame's channels
    std::uint32_t sample_rate = 0;
};

// Decodes an MP3 or WAV file held in memory (the format is found from the bytes alone) to mono.
// Corrupt frames inside the stream are skipped by the decoder. Runs off the audio thread.
std::expected<DecodedSound, SoundError> decode_audio_bytes(std::span<const std::byte> bytes);

// Decodes a sound and resamples it to `target_rate_hz` (256-tap windowed sinc, ratio fixed):
// n input samples give exactly ceil(n · target / source) samples, the first one aligned with the
// first input sample. A target of 0 or the file's own rate keeps the samples as decoded.
//
//     auto samples = load_sound(builtin_sound(0), 48000);
//     if (samples) handle.send(engine::LoadSound{*samples, 0});
std::expected<std::shared_ptr<const std::vector<float>>, SoundError> load_sound(
    std::span<const std::byte> bytes, std::uint32_t target_rate_hz);

// The program's own activation sounds (44.1 kHz stereo 320 kbit/s MP3): 0 plays when an effect
// is switched on, 1 after it. Empty for any other id.
std::span<const std::byte> builtin_sound(std::uint32_t id) noexcept;

}  // namespace qm::audio
