#pragma once

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <limits>
#include <memory>
#include <numbers>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include <quillmarsh/audio-core/effect.hpp>
#include <quillmarsh/effects/effect_registry.hpp>
#include <quillmarsh/json/json_reader.hpp>

namespace qm::effects::bench {

// The rate and block size the effect tests run at, unless a test says otherwise.
inline constexpr float kRate = 48000.0f;
inline const audio::ProcessConfig kConfig{.max_block = 128, .sample_rate = kRate};
inline constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// The settings object written as JSON text; the test fails on text that does not parse.
inline JsonValue settings(std::string_view text) {
    auto parsed = read_json(text);
    EXPECT_TRUE(parsed) << text;
    return parsed ? *parsed : JsonValue(JsonObject{});
}

// The registry of the built-in effects, built once for the test program.
inline const EffectRegistry& builtin_registry() {
    static const EffectRegistry registry = EffectRegistry::with_builtin_effects();
    return registry;
}

// A prepared effect of kind `id` from the built-in registry.
inline std::unique_ptr<audio::Effect> make_effect(std::string_view id, const JsonValue& params,
                                                  const audio::ProcessConfig& config) {
    const EffectFactory* factory = builtin_registry().find(id);
    EXPECT_NE(factory, nullptr) << id;
    if (factory == nullptr) {
        return nullptr;
    }
    auto created = factory->create(params, config);
    EXPECT_TRUE(created) << id;
    return created ? std::move(*created) : nullptr;
}

// Runs `samples` through the effect in place, in blocks of `block` frames from `position` on.
inline void render(audio::Effect& effect, std::span<float> samples, std::size_t block,
                   std::uint64_t position = 0, float rate = 48000.0f) {
    for (std::size_t start = 0; start < samples.size(); start += block) {
        const std::size_t n = std::min(block, samples.size() - start);
        effect.process({.position = position + start, .frames = n, .sample_rate = rate},
                       samples.subspan(start, n));
    }
}

// Uniform white noise in [-amplitude, amplitude] from a fixed seed (xorshift32).
inline std::vector<float> noise(std::size_t count, float amplitude, std::uint32_t seed = 1) {
    std::vector<float> out(count);
    std::uint32_t state = seed ? seed : 1;
    for (float& x : out) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        x = amplitude * (2.0f * static_cast<float>(state >> 8) * 0x1.0p-24f - 1.0f);
    }
    return out;
}

inline float peak(std::span<const float> samples) {
    float p = 0.0f;
    for (float x : samples) {
        p = std::max(p, std::fabs(x));
    }
    return p;
}

// In-place radix-2 transform of `x` (its size a power of two); `inverse` runs it backwards
// without the 1 / n.
inline void fft(std::vector<std::complex<double>>& x, bool inverse) {
    const std::size_t n = x.size();
    for (std::size_t i = 1, j = 0; i < n; ++i) {
        std::size_t bit = n >> 1;
        for (; j & bit; bit >>= 1) {
            j ^= bit;
        }
        j ^= bit;
        if (i < j) {
            std::swap(x[i], x[j]);
        }
    }
    for (std::size_t length = 2; length <= n; length <<= 1) {
        const double angle =
            (inverse ? 2.0 : -2.0) * std::numbers::pi / static_cast<double>(length);
        const std::complex<double> step = std::polar(1.0, angle);
        for (std::size_t start = 0; start < n; start += length) {
            std::complex<double> w = 1.0;
            for (std::size_t k = 0; k < length / 2; ++k) {
                const std::complex<double> a = x[start + k];
                const std::complex<double> b = w * x[start + k + length / 2];
                x[start + k] = a + b;
                x[start + k + length / 2] = a - b;
                w *= step;
            }
        }
    }
}

// The lag (0..max_lag) at which the output correlates most strongly with the input (the sum
// of output[n + lag] × input[n], computed through the transform).
inline std::size_t correlation_lag(std::span<const float> input, std::span<const float> output,
                                   std::size_t max_lag) {
    std::size_t size = 1;
    while (size < input.size() + output.size()) {
        size <<= 1;
    }
    std::vector<std::complex<double>> in(size);
    std::vector<std::complex<double>> out(size);
    std::copy(input.begin(), input.end(), in.begin());
    std::copy(output.begin(), output.end(), out.begin());
    fft(in, false);
    fft(out, false);
    for (std::size_t k = 0; k < size; ++k) {
        out[k] *= std::conj(in[k]);
    }
    fft(out, true);
    std::size_t best_lag = 0;
    double best = -1.0;
    for (std::size_t lag = 0; lag <= max_lag && lag < output.size(); ++lag) {
        if (std::fabs(out[lag].real()) > best) {
            best = std::fabs(out[lag].real());
            best_lag = lag;
        }
    }
    return best_lag;
}

// Where the effect puts its input: the lag of the strongest correlation between speech-level
// noise in and the effect's output, searched up to twice the reported latency.
inline std::size_t measured_delay(audio::Effect& effect) {
    const std::vector<float> input = noise(16384, 0.25f);
    std::vector<float> output = input;
    render(effect, output, 128);
    return correlation_lag(input, output, 2 * static_cast<std::size_t>(effect.latency()) + 64);
}

}  // namespace qm::effects::bench
