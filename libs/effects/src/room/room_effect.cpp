/*
 * Turns settings into a running room: the value lookup gives a space and a mix, the constructor
 * builds a RoomReverb from them, and process sends each sample through it with the mix gliding.
 * The constructor only knows a provisional rate, so prepare has to run before process to rebuild
 * the room and set the ramp length and tail for the real one. Only the mix can change afterwards;
 * the space is fixed for the life of the effect.
 */
#include <algorithm>
#include <cmath>

#include <quillmarsh/base/numeric.hpp>
#include <quillmarsh/domain/effect_params.hpp>
#include <quillmarsh/domain/param_tables.hpp>

#include "effect_setup.hpp"
#include "room.hpp"

namespace qm::effects {
namespace {

constexpr float kDesignRate = 48000.0f;
using Param = domain::RoomParam;
constexpr const auto& kParams = domain::kRoomParams;
constexpr float kDefaultMix = kParams.default_value(Param::Mix);
constexpr domain::RangeParam kMixRange = kParams.range(Param::Mix);

// The space choice's value rounded; anything outside the four spaces is the cave.
RoomSpace space_from(float value) noexcept {
    // Converting NaN or infinity to int is undefined, so they are caught before the cast.
    if (!std::isfinite(value)) {
        return RoomSpace::Cave;
    }
    const float rounded = std::round(value);
    // The range is checked after rounding: 3.4 becomes 3, the bathroom, while 3.5 becomes 4 and
    // falls back to the cave.
    return rounded >= 0.0f && rounded <= 3.0f ? static_cast<RoomSpace>(static_cast<int>(rounded))
                                              : RoomSpace::Cave;
}

}  // namespace

RoomEffect::RoomEffect(RoomSpace space, float mix)
    : space_(space),
      room_(space, kDesignRate),
      mix_(dsp::LinearRamp::at_rest(finite_clamped(mix, kDefaultMix, kMixRange))) {}

RoomEffect RoomEffect::from_settings(const JsonValue& settings) {
    const domain::EffectParams params =
        domain::EffectParams::from_json(domain::EffectId::Room, settings);
    return RoomEffect(space_from(spec_value(params, kParams, Param::Space)),
                      spec_value(params, kParams, Param::Mix));
}

std::expected<void, audio::AudioCoreError> RoomEffect::prepare(const audio::ProcessConfig& config) {
    if (auto ok = check_sample_rate(config.sample_rate); !ok) {
        return ok;
    }
    const float rate = config.sample_rate;
    ramp_samples_ = param_ramp_samples(rate);
    mix_.snap();
    // Delays, filter coefficients and buffer sizes all depend on the rate, so the room is replaced
    // whole. This allocates, which is why it happens here and not in process.
    room_ = RoomReverb(space_, rate);
    // The tail follows the low decay, the longest in each preset: the cathedral's 5.5 s at 48000
    // Hz gives 264000 samples.
    tail_ = round_to<std::uint32_t>(static_cast<double>(rate) * room_preset(space_).low_decay_s);
    return {};
}

void RoomEffect::reset() noexcept {
    mix_.snap();
    room_.reset();
}

void RoomEffect::set_param(std::uint16_t index, float value) noexcept {
    if (!std::isfinite(value)) {
        return;
    }
    switch (static_cast<Param>(index)) {
        case Param::Space:  // structural: a new effect is built instead
            break;
        case Param::Mix:
            mix_.glide_to(clamp_to(kMixRange, value), ramp_samples_);
            break;
    }
}

void RoomEffect::process(const audio::ProcessContext&, std::span<float> samples) noexcept {
    for (float& x : samples) {
        x = room_.process(x, mix_.step());
    }
}

}  // namespace qm::effects
