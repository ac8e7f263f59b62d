#pragma once

#include <quillmarsh/audio-core/effect.hpp>

namespace qm::effects {

// The effect of a lane whose effect id is unknown: it leaves every block as it came.
class PassThrough final : public audio::Effect {
  public:
    std::expected<void, audio::AudioCoreError> prepare(const audio::ProcessConfig&) override {
        return {};
    }
    void reset() noexcept override {}
    void set_param(std::uint16_t, float) noexcept override {}
    void process(const audio::ProcessContext&, std::span<float>) noexcept override {}
};

}  // namespace qm::effects
