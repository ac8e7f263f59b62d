#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include <quillmarsh/domain/effect_id.hpp>

namespace qm::domain {

struct EffectParams;

// One option of a choice parameter. `value` stands for the choice wherever parameters are
// handled as numbers; the values of one list are distinct.
struct ParamChoice {
    std::string_view key;    // as written in the settings object
    std::string_view label;  // as shown in the pick list
    float value = 0.0f;
};

// A number parameter: the on-screen control works in display units (`ui_*`, `step`), the
// settings object stores `value_*`.
struct RangeParam {
    float ui_min = 0.0f;
    float ui_max = 0.0f;
    float step = 0.0f;
    float value_min = 0.0f;
    float value_max = 0.0f;
};

struct ChoiceParam {
    std::span<const ParamChoice> choices;  // never empty in the tables
};

using ParamKind = std::variant<RangeParam, ChoiceParam>;

// The parameter matters only while the choice parameter `key` holds one of `allowed`.
struct OnlyWith {
    std::string_view key;
    std::span<const std::string_view> allowed;
};

// How format_value writes a value (codes 0 to 8).
enum class ParamUnit : std::uint8_t {
    Level,
    Decibels,
    Hertz,
    Percent,
    Wobbles,
    Number,
    Semitones,
    Ratio,
    Milliseconds,
};

// The static description of one parameter of an effect kind.
struct ParamSpec {
    ParamKind kind;
    std::string_view key;
    std::string_view label;
    std::optional<OnlyWith> only_with;
    bool negate = false;      // the control shows the negated stored value
    bool structural = false;  // a change rebuilds the effect instead of updating it live
    ParamUnit unit = ParamUnit::Number;

    constexpr const RangeParam* range() const noexcept { return std::get_if<RangeParam>(&kind); }
    constexpr const ChoiceParam* choice() const noexcept { return std::get_if<ChoiceParam>(&kind); }

    // Stored value → control position (negated when `negate`, clamped to the control range).
    float to_display(float stored) const noexcept;
    // Control position → stored value (negated when `negate`, clamped to the stored range).
    float from_display(float position) const noexcept;
    // The value as shown next to the control: "Level 20", "-6.0 dB", "+6.0 st", "×1.60", a
    // choice's label. Number and unit are separated by a no-break space.
    std::string format_value(float stored) const;

    // "Only with " and the labels of the allowed choices joined by " or "; nothing when the
    // parameter does not depend on another. `effect` is the kind whose list holds this spec.
    std::optional<std::string> only_with_text(const EffectId& effect) const;
    // Whether the parameter currently matters for an effect of kind `effect` with `params`.
    bool is_enabled(const EffectId& effect, const EffectParams& params) const;
};

// The catalogue record of the kinds Baby to Room.
struct EffectInfo {
    std::string_view name;
    std::string_view description;
    std::span<const ParamSpec> params;
    std::span<const float> defaults;  // per entry of `params`; a choice's value for a choice
};

}  // namespace qm::domain
