#pragma once

#include <cmath>
#include <cstdint>
#include <expected>
#include <variant>

#include <quillmarsh/audio-core/audio_core_error.hpp>
#include <quillmarsh/domain/effect_id.hpp>
#include <quillmarsh/domain/effect_params.hpp>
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

// The typed parameters of kind `K` read from a settings object; a record of another kind (which
// the catalogue never gives) leaves every field at `fallback`.
template <class P>
P read_typed_params(domain::EffectId::Kind kind, const JsonValue& settings, P fallback) {
    const domain::EffectParams params = domain::EffectParams::from_json(kind, settings);
    if (const P* typed = std::get_if<P>(&params.value)) {
        return *typed;
    }
    return fallback;
}

// A parameter value as the constructors take it: `fallback` when not finite, else clamped.
inline float finite_clamped(float value, float fallback, float lo, float hi) noexcept {
    if (!std::isfinite(value)) {
        return fallback;
    }
    return value < lo ? lo : (value > hi ? hi : value);
}

}  // namespace qm::effects
