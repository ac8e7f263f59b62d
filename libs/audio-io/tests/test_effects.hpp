#pragma once

// A small effect for the host's tests: scales the voice by a fixed gain and declares a latency,
// so a lane's activation shows as a level change after that latency.
#include <memory>
#include <string>

#include <quillmarsh/audio-core/effect.hpp>
#include <quillmarsh/effects/effect_factory.hpp>
#include <quillmarsh/effects/effect_registry.hpp>

namespace qm::audio::testing {

class ScaleEffect final : public audio::Effect {
  public:
    ScaleEffect(float gain, std::uint32_t latency_samples)
        : gain_(gain), latency_(latency_samples) {}
    std::expected<void, AudioCoreError> prepare(const ProcessConfig&) override { return {}; }
    void reset() noexcept override {}
    void set_param(std::uint16_t, float) noexcept override {}
    void process(const ProcessContext&, std::span<float> samples) noexcept override {
        for (float& s : samples) {
            s *= gain_;
        }
    }
    std::uint32_t latency() const noexcept override { return latency_; }

  private:
    float gain_;
    std::uint32_t latency_;
};

// "scale": the voice at half its level, declared 100 ms late at the stream's rate.
class ScaleFactory final : public effects::EffectFactory {
  public:
    std::string_view id() const override { return "scale"; }
    std::expected<std::unique_ptr<audio::Effect>, audio::AudioCoreError> create(
        const JsonValue&, const audio::ProcessConfig& config) const override {
        return std::make_unique<ScaleEffect>(0.5f,
                                             static_cast<std::uint32_t>(config.sample_rate / 10));
    }
    effects::ParamValues param_values(const JsonValue&) const override { return {}; }
    bool needs_rebuild(const JsonValue&, const JsonValue&) const override { return false; }
};

inline std::shared_ptr<const effects::EffectRegistry> scale_registry() {
    auto registry = std::make_shared<effects::EffectRegistry>();
    registry->register_factory(std::make_unique<ScaleFactory>());
    return registry;
}

}  // namespace qm::audio::testing
