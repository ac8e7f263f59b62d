#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <variant>
#include <vector>

#include <quillmarsh/domain/effect_id.hpp>
#include <quillmarsh/json/json_value.hpp>

namespace qm::domain {

// The numbers are the values of the matching choices ("tone-compat" 0, "signalsmith" 1,
// "natural" 2).
enum class PitchAlgorithm : std::uint8_t { ToneCompat = 0, Signalsmith = 1, Natural = 2 };
// The oversampling factor ("none" 1, "2x" 2, "4x" 4).
enum class OversampleMode : std::uint8_t { Off = 1, X2 = 2, X4 = 4 };

// High and low pitch share their fields; the kind keeps them apart as distinct types.
template <EffectId::Kind K>
struct PitchShiftParams {
    float pitch = 0.0f;
    PitchAlgorithm algorithm = PitchAlgorithm::Signalsmith;
    float formant = 0.0f;
    friend bool operator==(const PitchShiftParams&, const PitchShiftParams&) = default;
};
using HighPitchParams = PitchShiftParams<EffectId::HighPitch>;
using LowPitchParams = PitchShiftParams<EffectId::LowPitch>;

struct TremoloParams {
    float tremolo = 0.0f;  // rate in Hz
    friend bool operator==(const TremoloParams&, const TremoloParams&) = default;
};
struct CensorParams {
    float volume = 0.0f;
    float threshold = 0.0f;
    friend bool operator==(const CensorParams&, const CensorParams&) = default;
};
struct IntergalacticParams {
    float frequency = 0.0f;
    friend bool operator==(const IntergalacticParams&, const IntergalacticParams&) = default;
};
struct CrunchParams {
    float distortion = 0.0f;
    OversampleMode oversample = OversampleMode::Off;
    friend bool operator==(const CrunchParams&, const CrunchParams&) = default;
};
struct WobbleParams {
    float frequency = 0.0f;
    float depth = 0.0f;
    friend bool operator==(const WobbleParams&, const WobbleParams&) = default;
};
struct VintageParams {
    float frequency = 0.0f;
    friend bool operator==(const VintageParams&, const VintageParams&) = default;
};
// The kinds Baby to Room: one value per entry of the kind's parameter list, in list order; a
// choice parameter holds its choice's value.
struct SpecParams {
    EffectId effect;
    std::vector<float> values;
    friend bool operator==(const SpecParams&, const SpecParams&) = default;
};
// A custom effect's settings, kept as they came.
struct CustomParams {
    JsonValue settings;
    friend bool operator==(const CustomParams&, const CustomParams&) = default;
};

// An effect's typed, clamped parameters read from its settings object. Plain owned data.
struct EffectParams {
    using Variant = std::variant<HighPitchParams, LowPitchParams, TremoloParams, CensorParams,
                                 IntergalacticParams, CrunchParams, WobbleParams, VintageParams,
                                 SpecParams, CustomParams>;

    // Never fails: missing, mistyped or unknown members take fallbacks or defaults, numbers are
    // clamped to the stored range.
    static EffectParams from_json(const EffectId& effect, const JsonValue& settings);

    // One parameter's current value as a number (a choice gives its choice's value); nothing
    // for a key the parameters do not hold.
    std::optional<float> get(std::string_view key) const;

    friend bool operator==(const EffectParams&, const EffectParams&) = default;

    Variant value;
};

}  // namespace qm::domain
