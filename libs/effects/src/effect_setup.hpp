#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <variant>

#include <quillmarsh/audio-core/audio_core_error.hpp>
#include <quillmarsh/domain/effect_id.hpp>
#include <quillmarsh/domain/effect_params.hpp>
#include <quillmarsh/domain/param_list.hpp>
#include <quillmarsh/domain/param_spec.hpp>
#include <quillmarsh/dsp/time_units.hpp>
#include <quillmarsh/json/json_value.hpp>

namespace qm::effects {

// Every built-in effect glides its live parameters over 20 ms.
inline constexpr double kParamGlideMs = 20.0;

// The first step of every preparation: a rate that is not positive and finite is refused.
//
//     if (auto ok = check_sample_rate(config.sample_rate); !ok) return ok;
inline std::expected<void, audio::AudioCoreError> check_sample_rate(float rate) {
    if (!std::isfinite(rate) || rate <= 0.0f) {
        return std::unexpected(audio::AudioCoreError(audio::UnsupportedSampleRate{rate}));
    }
    return {};
}

// The length of a parameter glide at `rate`: round(20 ms × rate), saturated to 32 bits.
inline std::uint32_t param_ramp_samples(double rate) noexcept {
    return dsp::ms_to_samples<std::uint32_t>(kParamGlideMs, rate);
}

// Control-rate work (oscillator increments, filter redesigns) runs on these positions only, so
// the output never depends on how the input is cut into blocks.
constexpr bool is_control_position(std::uint64_t position) noexcept {
    return position % 16 == 0;
}

// The typed parameters of kind `kind` read from a settings object (the catalogue always gives
// `P` for its kind; anything else would read as `P{}`).
template <class P>
P read_typed_params(domain::EffectId::Kind kind, const JsonValue& settings) {
    const domain::EffectParams params = domain::EffectParams::from_json(kind, settings);
    if (const P* typed = std::get_if<P>(&params.value)) {
        return *typed;
    }
    return P{};
}

// One parameter of a Baby to Room kind as a number (a choice gives its choice's value), read
// from `params` by the list's key; the list's default when the parameters lack it.
//
//     const float mix = spec_value(params, domain::kRoomParams, domain::RoomParam::Mix);
template <class E, std::size_t N>
float spec_value(const domain::EffectParams& params, const domain::ParamList<E, N>& list, E param) {
    return params.get(list.spec(param).key).value_or(list.default_value(param));
}

// A parameter value as the constructors take it: `fallback` when not finite, else clamped.
inline float finite_clamped(float value, float fallback, float lo, float hi) noexcept {
    if (!std::isfinite(value)) {
        return fallback;
    }
    return value < lo ? lo : (value > hi ? hi : value);
}

// The same within a parameter's stored range.
inline float finite_clamped(float value, float fallback, const domain::RangeParam& range) noexcept {
    return finite_clamped(value, fallback, range.value_min, range.value_max);
}

// A finite value clamped to a parameter's stored range, as set_param takes it.
inline float clamp_to(const domain::RangeParam& range, float value) noexcept {
    return std::clamp(value, range.value_min, range.value_max);
}

}  // namespace qm::effects
