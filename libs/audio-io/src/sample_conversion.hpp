#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include <quillmarsh/audio-io/sample_format.hpp>

namespace qm::audio {

// Conversions between device samples and f32 (x is f32, s the device sample):
//   I32: s × 2^-31, back x × 2^31 saturated, fraction dropped
//   I16: s × 2^-15, back x × 32768 clamped to [−32768, 32767], fraction dropped
//   U16: (s − 32768) × 2^-15, back the I16 value with its top bit flipped
// Towards the device a NaN or infinite x is 0 in every format, F32 included.
//
//     std::int16_t s = f32_to_i16(1.0f);  // 32767
std::int32_t f32_to_i32(float x) noexcept;
std::int16_t f32_to_i16(float x) noexcept;
std::uint16_t f32_to_u16(float x) noexcept;
inline float i32_to_f32(std::int32_t s) noexcept {
    return static_cast<float>(s) * 0x1p-31f;
}
inline float i16_to_f32(std::int16_t s) noexcept {
    return static_cast<float>(s) * 0x1p-15f;
}
inline float u16_to_f32(std::uint16_t s) noexcept {
    return static_cast<float>(static_cast<int>(s) - 32768) * 0x1p-15f;
}

// Block conversions of `out.size()` samples; `device` points at as many samples of `format`.
// F32 is copied (towards the device with non-finite samples as 0). [audio thread]
void device_to_f32(SampleFormat format, const void* device, std::span<float> out) noexcept;
void f32_to_device(SampleFormat format, std::span<const float> in, void* device) noexcept;

// Sets every NaN or infinite sample of a block bound for a device to 0, in place. [audio thread]
void clean_for_device(std::span<float> block) noexcept;

// Bytes of one sample of a format (0 for Unsupported).
std::size_t sample_bytes(SampleFormat format) noexcept;

}  // namespace qm::audio
