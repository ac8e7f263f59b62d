#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include <quillmarsh/audio-core/effect.hpp>
#include <quillmarsh/effects/effect_registry.hpp>
#include <quillmarsh/json/json_reader.hpp>

namespace qm::effects::bench {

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

// The lag (0..max_lag) at which the output correlates most strongly with the input.
inline std::size_t correlation_lag(std::span<const float> input, std::span<const float> output,
                                   std::size_t max_lag) {
    std::size_t best_lag = 0;
    double best = -1.0;
    for (std::size_t lag = 0; lag <= max_lag && lag < output.size(); ++lag) {
        double sum = 0.0;
        for (std::size_t n = 0; n + lag < output.size() && n < input.size(); ++n) {
            sum += static_cast<double>(output[n + lag]) * input[n];
        }
        if (std::fabs(sum) > best) {
            best = std::fabs(sum);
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
