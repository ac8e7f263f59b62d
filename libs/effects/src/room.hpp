#pragma once

#include <cstdint>

#include <quillmarsh/audio-core/effect.hpp>
#include <quillmarsh/dsp/linear_ramp.hpp>
#include <quillmarsh/json/json_value.hpp>

#include "room_reverb.hpp"

namespace qm::effects {

// "room": the voice in a cave, a stadium, a cathedral or a bathroom. Parameters
// (domain::RoomParam): the space (structural) and the mix (0..1, the wet share, gliding over
// 20 ms).
class RoomEffect final : public audio::Effect {
  public:
    RoomEffect(RoomSpace space, float mix);
    static RoomEffect from_settings(const JsonValue& settings);

    std::expected<void, audio::AudioCoreError> prepare(const audio::ProcessConfig& config) override;
    void reset() noexcept override;                                      // [audio thread]
    void set_param(std::uint16_t index, float value) noexcept override;  // [audio thread]
    void process(const audio::ProcessContext& context, std::span<float> samples) noexcept override;
    std::uint32_t tail() const noexcept override { return tail_; }

    RoomSpace space() const noexcept { return space_; }
    float mix_target() const noexcept { return mix_.target; }
    const RoomReverb& room() const noexcept { return room_; }

  private:
    RoomSpace space_;
    RoomReverb room_;
    dsp::LinearRamp mix_;
    std::uint32_t ramp_samples_ = 0;
    std::uint32_t tail_ = 0;
};

}  // namespace qm::effects
