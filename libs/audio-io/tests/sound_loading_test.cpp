// Sound loading: the built-in MP3s and WAV files made here decode to mono and resample to exactly
// ceil(n · ratio) samples, lined up with the input.
#include <cmath>
#include <cstring>
#include <numbers>

#include <gtest/gtest.h>

#include <quillmarsh/audio-io/sound_loading.hpp>

namespace qm::audio {
namespace {

// A 16-bit PCM WAV file in memory.
std::vector<std::byte> wav_bytes(std::uint32_t rate_hz, std::uint16_t channels,
                                 const std::vector<std::int16_t>& samples) {
    std::vector<std::byte> out;
    auto put = [&](const void* data, std::size_t n) {
        const auto* b = static_cast<const std::byte*>(data);
        out.insert(out.end(), b, b + n);
    };
    auto u32 = [&](std::uint32_t v) { put(&v, 4); };
    auto u16 = [&](std::uint16_t v) { put(&v, 2); };
    const auto data_bytes = static_cast<std::uint32_t>(samples.size() * 2);
    put("RIFF", 4);
    u32(36 + data_bytes);
    put("WAVEfmt ", 8);
    u32(16);
    u16(1);
    u16(channels);
    u32(rate_hz);
    u32(rate_hz * channels * 2);
    u16(static_cast<std::uint16_t>(channels * 2));
    u16(16);
    put("data", 4);
    u32(data_bytes);
    put(samples.data(), data_bytes);
    return out;
}

TEST(SoundLoading, BuiltinSoundsResampleToExactlyTheScaledLength) {
    for (std::uint32_t id : {0u, 1u}) {
        SCOPED_TRACE(id);
        auto decoded = decode_audio_bytes(builtin_sound(id));
        ASSERT_TRUE(decoded.has_value()) << to_string(decoded.error());
        EXPECT_EQ(decoded->sample_rate, 44100u);
        EXPECT_GT(decoded->samples.size(), 44100u);  // over a second of sound
        auto loaded = load_sound(builtin_sound(id), 48000);
        ASSERT_TRUE(loaded.has_value());
        const std::size_t n = decoded->samples.size();
        EXPECT_EQ((*loaded)->size(), (n * 48000 + 44099) / 44100);
        float peak = 0.0f;
        for (float s : **loaded) {
            peak = std::max(peak, std::abs(s));
        }
        EXPECT_GT(peak, 0.1f);
        EXPECT_LT(peak, 1.0f);
    }
    EXPECT_TRUE(builtin_sound(2).empty());
}

TEST(SoundLoading, StereoIsMixedToTheMeanAndTheSameRateIsKept) {
    const auto bytes = wav_bytes(48000, 2, {16384, 0, -8192, 8192, 32767, -32768});
    for (std::uint32_t target : {0u, 48000u}) {
        auto loaded = load_sound(bytes, target);
        ASSERT_TRUE(loaded.has_value());
        ASSERT_EQ((*loaded)->size(), 3u);
        EXPECT_NEAR((**loaded)[0], 0.25f, 1e-4f);
        EXPECT_NEAR((**loaded)[1], 0.0f, 1e-4f);
        EXPECT_NEAR((**loaded)[2], 0.0f, 1e-4f);
    }
}

TEST(SoundLoading, ResampledToneKeepsItsPhaseAndLevel) {
    // A 441 Hz tone at 44.1 kHz, resampled to 48 kHz, against the same tone computed at 48 kHz.
    std::vector<std::int16_t> samples(44100);
    for (std::size_t i = 0; i < samples.size(); ++i) {
        samples[i] = static_cast<std::int16_t>(
            std::lround(16000.0 * std::sin(2.0 * std::numbers::pi * 441.0 * i / 44100.0)));
    }
    auto loaded = load_sound(wav_bytes(44100, 1, samples), 48000);
    ASSERT_TRUE(loaded.has_value());
    ASSERT_EQ((*loaded)->size(), 48000u);
    double worst = 0.0;
    for (std::size_t i = 1000; i < 47000; ++i) {
        const double expected =
            16000.0 / 32768.0 * std::sin(2.0 * std::numbers::pi * 441.0 * i / 48000.0);
        worst = std::max(worst, std::abs((**loaded)[i] - expected));
    }
    // Within a sub-sample rounding of the delay (a third of a sample at 441 Hz is −47 dB).
    EXPECT_LT(worst, 0.01);
}

TEST(SoundLoading, FailuresHaveTheirTexts) {
    EXPECT_TRUE(to_string(*[] {
                    auto r = decode_audio_bytes({});
                    return r ? std::optional<SoundError>{} : std::optional{r.error()};
                }())
                    .starts_with("unsupported or corrupt audio: "));
    const std::string junk = "this is not a sound file at all, just words";
    auto junk_result = decode_audio_bytes(std::as_bytes(std::span(junk)));
    ASSERT_FALSE(junk_result.has_value());
    EXPECT_TRUE(std::holds_alternative<SoundDecodeError>(junk_result.error()));
    // A valid file without frames.
    auto empty = load_sound(wav_bytes(48000, 1, {}), 44100);
    ASSERT_FALSE(empty.has_value());
    EXPECT_EQ(to_string(empty.error()), "no audio");
    EXPECT_EQ(to_string(SoundError{SoundResampleError{"bad"}}), "resampler: bad");
}

// At 320 kbit/s a frame is longer than the decoder's resynchronisation limit (1024 bytes), so a
// frame whose header is garbled ends the stream there: what came before is still returned.
TEST(SoundLoading, AGarbledFrameKeepsTheSoundBeforeIt) {
    std::vector<std::byte> bytes(builtin_sound(1).begin(), builtin_sound(1).end());
    const auto whole = decode_audio_bytes(bytes);
    ASSERT_TRUE(whole.has_value());
    // Garble 400 bytes in the middle: a frame loses its header and part of its data.
    const std::size_t middle = bytes.size() / 2;
    std::fill(bytes.begin() + static_cast<std::ptrdiff_t>(middle),
              bytes.begin() + static_cast<std::ptrdiff_t>(middle + 400), std::byte{0x55});
    auto damaged = decode_audio_bytes(bytes);
    ASSERT_TRUE(damaged.has_value());
    EXPECT_GT(damaged->samples.size(), whole->samples.size() * 4 / 10);
    EXPECT_LT(damaged->samples.size(), whole->samples.size());
}

}  // namespace
}  // namespace qm::audio
