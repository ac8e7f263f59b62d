#include <algorithm>
#include <cmath>
#include <optional>

#include <quillmarsh/base/numeric.hpp>
#include <quillmarsh/domain/effect_params.hpp>
#include <quillmarsh/effects/effect_setup.hpp>
#include <quillmarsh/effects/room.hpp>

namespace qm::effects {
namespace {

constexpr float kDesignRate = 48000.0f;
constexpr float kDefaultMix = 0.45f;

// The space choice's value rounded; anything outside the four spaces is the cave.
RoomSpace space_from(std::optional<float> value) noexcept {
    if (!value || !std::isfinite(*value)) {
        return RoomSpace::Cave;
    }
    const float rounded = std::round(*value);
    return rounded >= 0.0f && rounded <= 3.0f ? static_cast<RoomSpace>(static_cast<int>(rounded))
                                              : RoomSpace::Cave;
}

}  // namespace

RoomEffect::RoomEffect(RoomSpace space, float mix)
    : space_(space),
      room_(space, kDesignRate),
      mix_(dsp::LinearRamp::at_rest(finite_clamped(mix, kDefaultMix, 0.0f, 1.0f))) {}

RoomEffect RoomEffect::from_settings(const JsonValue& settings) {
    const domain::EffectParams params =
        domain::EffectParams::from_json(domain::EffectId::Room, settings);
    return RoomEffect(space_from(params.get("space")), params.get("mix").value_or(kDefaultMix));
}

std::expected<void, audio::AudioCoreError> RoomEffect::prepare(const audio::ProcessConfig& config) {
    if (auto ok = check_sample_rate(config.sample_rate); !ok) {
        return ok;
    }
    const float rate = config.sample_rate;
    ramp_samples_ = param_ramp_samples(rate);
    mix_.snap();
    room_ = RoomReverb(space_, rate);
    tail_ = round_to<std::uint32_t>(static_cast<double>(rate) * room_preset(space_).low_decay_s);
    return {};
}

void RoomEffect::reset() noexcept {
    mix_.snap();
    room_.reset();
}

void RoomEffect::set_param(std::uint16_t index, float value) noexcept {
    if (index != 1 || !std::isfinite(value)) {
        return;
    }
    mix_.glide_to(std::clamp(value, 0.0f, 1.0f), ramp_samples_);
}

void RoomEffect::process(const audio::ProcessContext&, std::span<float> samples) noexcept {
    for (float& x : samples) {
        x = room_.process(x, mix_.step());
    }
}

}  // namespace qm::effects
