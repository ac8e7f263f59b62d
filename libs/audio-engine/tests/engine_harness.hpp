#pragma once

#include <cmath>
#include <cstdint>
#include <memory>
#include <span>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include <quillmarsh/audio-engine/engine.hpp>

namespace qm::engine::testing {

// What a test effect did; written by the effect on the rendering thread, read by the test.
struct EffectLog {
    std::vector<audio::ProcessContext> blocks;
    std::vector<std::pair<std::uint16_t, float>> params;
    std::vector<bool> activations;  // set_active calls in order
    int resets = 0;
    bool destroyed = false;
};

struct TestEffectSpec {
    float gain = 1.0f;          // output = input × gain, delayed by `latency`
    std::uint32_t latency = 0;  // a real delay line of this many samples
    std::uint32_t tail = 0;     // reported only
    EffectLog* log = nullptr;   // null: nothing is recorded (and nothing allocates)
};

// A small effect for the engine tests: gain, a delay line that matches its reported latency, a
// reported tail, and, when told, NaN output. set_param(0, v) sets the gain.
class TestEffect : public audio::Effect {
  public:
    explicit TestEffect(TestEffectSpec spec)
        : spec_(spec), delay_(spec.latency, 0.0f), emit_nan_(std::make_shared<bool>(false)) {}
    ~TestEffect() override {
        if (spec_.log) {
            spec_.log->destroyed = true;
        }
    }

    std::expected<void, audio::AudioCoreError> prepare(const audio::ProcessConfig&) override {
        return {};
    }
    void reset() override {
        std::fill(delay_.begin(), delay_.end(), 0.0f);
        if (spec_.log) {
            ++spec_.log->resets;
        }
    }
    void set_active(bool active) override {
        if (spec_.log) {
            spec_.log->activations.push_back(active);
        }
    }
    void set_param(std::uint16_t index, float value) override {
        if (spec_.log) {
            spec_.log->params.emplace_back(index, value);
        }
        if (index == 0 && std::isfinite(value)) {
            spec_.gain = value;
        }
    }
    void process(const audio::ProcessContext& context, std::span<float> samples) override {
        if (spec_.log) {
            spec_.log->blocks.push_back(context);
        }
        for (float& s : samples) {
            float out = s;
            if (!delay_.empty()) {
                out = delay_[head_];
                delay_[head_] = s;
                head_ = (head_ + 1) % delay_.size();
            }
            s = *emit_nan_ ? std::nanf("") : out * spec_.gain;
        }
    }
    std::uint32_t latency() const override { return spec_.latency; }
    std::uint32_t tail() const override { return spec_.tail; }

    // While set, every output sample is NaN.
    std::shared_ptr<bool> nan_switch() const { return emit_nan_; }

  private:
    TestEffectSpec spec_;
    std::vector<float> delay_;
    std::size_t head_ = 0;
    std::shared_ptr<bool> emit_nan_;
};

inline std::unique_ptr<audio::EffectChain> chain_of_all(const std::vector<TestEffectSpec>& specs) {
    auto chain = std::make_unique<audio::EffectChain>();
    for (const auto& spec : specs) {
        chain->push_back(std::make_unique<TestEffect>(spec));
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
