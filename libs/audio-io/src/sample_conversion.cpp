/*
 * Converts single samples and whole blocks between f32 and the device's sample formats. The two
 * block functions choose the format once, then run a template loop with the matching scalar
 * conversion passed in, so no format test is made per sample. Each path towards a device passes
 * its samples through the same finite check before scaling, which keeps NaN out of the integer
 * casts.
 */
#include "sample_conversion.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>

#include <quillmarsh/base/numeric.hpp>

namespace qm::audio {

namespace {

// What leaves for a device is never NaN or infinite: a sample that overflowed is silence, not a
// full-scale click or a value the driver may choke on.
float device_sample(float x) noexcept {
    return std::isfinite(x) ? x : 0.0f;
}

}  // namespace

std::int32_t f32_to_i32(float x) noexcept {
    // The product is taken in double, which holds both ends of the int32 range exactly; float
    // cannot hold 2147483647. An x of 1.0 gives 2147483648, one too many, and saturates to
    // 2147483647, while −1.0 fits exactly.
    return saturating_cast<std::int32_t>(static_cast<double>(device_sample(x)) * 0x1p31);
}

std::int16_t f32_to_i16(float x) noexcept {
    // The saturating cast truncates and clamps to [−32768, 32767].
    return saturating_cast<std::int16_t>(device_sample(x) * 32768.0f);
}

void clean_for_device(std::span<float> block) noexcept {
    for (float& x : block) {
        x = device_sample(x);
    }
}

std::uint16_t f32_to_u16(float x) noexcept {
    // Flipping the top bit adds 32768 modulo 65536: −32768 becomes 0, 0 becomes 32768 and 32767
    // becomes 65535.
    return static_cast<std::uint16_t>(static_cast<std::uint16_t>(f32_to_i16(x)) ^ 0x8000u);
}

std::size_t sample_bytes(SampleFormat format) noexcept {
    switch (format) {
        case SampleFormat::F32:
        case SampleFormat::I32:
            return 4;
        case SampleFormat::I16:
        case SampleFormat::U16:
            return 2;
        case SampleFormat::Unsupported:
            return 0;
    }
    // Reached only by a value that is none of the enumerators.
    return 0;
}

namespace {

template <class S, class Convert>
void from_device(const void* device, std::span<float> out, Convert convert) noexcept {
    const auto* samples = static_cast<const S*>(device);
    for (std::size_t i = 0; i < out.size(); ++i) {
        out[i] = convert(samples[i]);
    }
}

template <class S, class Convert>
void to_device(std::span<const float> in, void* device, Convert convert) noexcept {
    auto* samples = static_cast<S*>(device);
    for (std::size_t i = 0; i < in.size(); ++i) {
        samples[i] = convert(in[i]);
    }
}

}  // namespace

void device_to_f32(SampleFormat format, const void* device, std::span<float> out) noexcept {
    switch (format) {
        case SampleFormat::F32:
            // An empty span may have a null data pointer, which memcpy must not be given even for
            // zero bytes.
            if (!out.empty()) {
                std::memcpy(out.data(), device, out.size() * sizeof(float));
            }
            return;
        case SampleFormat::I32:
            return from_device<std::int32_t>(device, out, i32_to_f32);
        case SampleFormat::I16:
            return from_device<std::int16_t>(device, out, i16_to_f32);
        case SampleFormat::U16:
            return from_device<std::uint16_t>(device, out, u16_to_f32);
        case SampleFormat::Unsupported:
            // Unsupported input reads as silence, so the caller never processes stale samples.
            std::fill(out.begin(), out.end(), 0.0f);
            return;
    }
}

void f32_to_device(SampleFormat format, std::span<const float> in, void* device) noexcept {
    switch (format) {
        case SampleFormat::F32:
            // Not a memcpy as in the other direction, because each sample still needs the finite
            // check.
            return to_device<float>(in, device, device_sample);
        case SampleFormat::I32:
            return to_device<std::int32_t>(in, device, f32_to_i32);
        case SampleFormat::I16:
            return to_device<std::int16_t>(in, device, f32_to_i16);
        case SampleFormat::U16:
            return to_device<std::uint16_t>(in, device, f32_to_u16);
        case SampleFormat::Unsupported:
            return;
    }
}

}  // namespace qm::audio
