#pragma once

#include <cmath>
#include <cstdint>
#include <memory>
#include <span>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include <quillmarsh/audio-engine/engine.hpp>
#include <quillmarsh/testing/test_effect.hpp>

namespace qm::engine::testing {

// What a test effect did; written by the effect on the rendering thread, read by the test.
struct EffectLog {
    std::vector<audio::ProcessContext> blocks;
    std::vector<std::pair<std::uint16_t, float>> params;
    std::vector<bool> activations;  // set_active calls in order
    int resets = 0;
    bool destroyed = false;
};

// set_param(0, v) sets the gain; set NaN output through the effect's nan_switch().
struct TestEffectSpec {
    float gain = 1.0f;          // output = input × gain, delayed by `latency`
    std::uint32_t latency = 0;  // a real delay line of this many samples
    std::uint32_t tail = 0;     // reported only
    EffectLog* log = nullptr;   // null: nothing is recorded (and nothing allocates)
};

using qm::testing::TestEffect;

// The shared test effect with a delay line that matches its reported latency, recording into
// `spec.log` when one is given.
inline std::unique_ptr<TestEffect> make_test_effect(TestEffectSpec spec) {
    qm::testing::TestEffectSpec shared{
        .gain = spec.gain, .latency = spec.latency, .delay_line = true, .tail = spec.tail};
    if (EffectLog* log = spec.log) {
        shared.record = [log](const qm::testing::EffectCall& call) {
            using Kind = qm::testing::EffectCall::Kind;
            switch (call.kind) {
                case Kind::Process:
                    log->blocks.push_back(call.context);
                    break;
                case Kind::SetParam:
                    log->params.emplace_back(call.index, call.value);
                    break;
                case Kind::Activate:
                case Kind::Deactivate:
                    log->activations.push_back(call.kind == Kind::Activate);
                    break;
                case Kind::Reset:
                    ++log->resets;
                    break;
                case Kind::Destroy:
                    log->destroyed = true;
                    break;
                case Kind::Prepare:
                    break;
            }
        };
    }
    return std::make_unique<TestEffect>(std::move(shared));
}

inline std::unique_ptr<audio::EffectChain> chain_of_all(const std::vector<TestEffectSpec>& specs) {
    auto chain = std::make_unique<audio::EffectChain>();
    for (const auto& spec : specs) {
        chain->push_back(make_test_effect(spec));
    }
    return chain;
}
inline std::unique_ptr<audio::EffectChain> chain_of(TestEffectSpec spec) {
    return chain_of_all({spec});
}

inline SoundSamples sound_of(std::vector<float> samples) {
    return std::make_shared<const std::vector<float>>(std::move(samples));
}

// Keeps a sample array that the engine may have to leak reachable for the leak checker without
// owning it: a weak reference points at the single allocation of make_shared, so the array is
// still freed (and a free on the audio thread still counted) if its last owner lets go.
inline const SoundSamples& keep_reachable(const SoundSamples& samples) {
    static auto* kept = new std::vector<std::weak_ptr<const std::vector<float>>>();
    kept->push_back(samples);
    return samples;
}

// The ideal equal-power fade-in gain after `c` of `length` steps.
inline double ideal_fade(std::uint32_t c, std::uint32_t length) {
    return std::sin(std::min(1.0, static_cast<double>(c) / length) * 1.5707963267948966);
}

// An engine driven directly through its rings, rendering into owned output buffers.
class Harness {
  public:
    explicit Harness(const EngineConfig& config = {}) : Harness(Engine::create_parts(config)) {}

    void send(EngineCommand command) {
        ASSERT_TRUE(ends.commands.try_push(std::move(command))) << "command ring full";
    }

    // Renders `input` in one call; the outputs hold that call's frames.
    void render(std::span<const float> input) {
        main.assign(input.size(), -99.0f);
        preview.assign(input.size(), -99.0f);
        engine.render(input, main, preview);
    }
    void render_constant(float value, std::size_t frames) {
        const std::vector<float> input(frames, value);
        render(input);
    }
    // Renders `frames` of a constant input in 256-frame calls; the outputs of all calls.
    std::pair<std::vector<float>, std::vector<float>> render_long(float value, std::size_t frames) {
        std::vector<float> all_main, all_preview;
        while (frames > 0) {
            const std::size_t n = std::min<std::size_t>(frames, 256);
            render_constant(value, n);
            all_main.insert(all_main.end(), main.begin(), main.end());
            all_preview.insert(all_preview.end(), preview.begin(), preview.end());
            frames -= n;
        }
        return {std::move(all_main), std::move(all_preview)};
    }

    std::vector<EngineEvent> events() {
        std::vector<EngineEvent> out;
        while (auto event = ends.events.try_pop()) {
            out.push_back(*event);
        }
        return out;
    }

    // Takes everything from the collector ring (it is destroyed when the vector is).
    std::vector<CollectorItem> collected() {
        std::vector<CollectorItem> out;
        while (auto item = ends.collector.try_pop()) {
            out.push_back(std::move(*item));
        }
        return out;
    }

    EngineStatus& status() { return *ends.status; }

    Engine engine;
    EngineEnds ends;
    std::vector<float> main;
    std::vector<float> preview;

  private:
    explicit Harness(EngineParts&& created)
        : engine(std::move(created.engine)), ends(std::move(created.ends)) {}
};

}  // namespace qm::engine::testing
