/*
 * Converts parameter values between their stored and displayed forms, formats them as text with a
 * unit, and decides whether a parameter applies given another one's current choice. format_value
 * goes through to_display first, so the text shows the displayed number and not the stored one.
 * only_with_text and is_enabled both resolve the controlling parameter by key through choice_spec,
 * one for its labels and the other for its current value.
 */
#include <algorithm>
#include <charconv>
#include <cmath>

#include <quillmarsh/base/float_text.hpp>
#include <quillmarsh/domain/effect_params.hpp>
#include <quillmarsh/domain/number_text.hpp>
#include <quillmarsh/domain/param_spec.hpp>

namespace qm::domain {
namespace {

constexpr std::string_view kNbsp = "\u00A0";  // the only separator between number and unit

// Negates when asked, then clamps; NaN passes through. Adding zero turns -0 into +0.
float negate_and_clamp(float value, bool negate, float low, float high) {
    // The limits belong to the target side, so the sign must change before clamping. With limits 0
    // to 60, a stored -20 becomes 20, while a stored 5 becomes -5 and then 0.
    float v = negate ? -value : value;
    if (v < low) {
        v = low;
    } else if (v > high) {
        v = high;
    }
    return v + 0.0f;
}

// Exact float comparison works because a value read from settings is copied from this same list. A
// value from elsewhere may match nothing, and the caller then handles the null.
const ParamChoice* choice_with_value(const ChoiceParam& choice, float value) {
    const auto it = std::ranges::find_if(
        choice.choices, [value](const ParamChoice& c) { return c.value == value; });
    return it == choice.choices.end() ? nullptr : &*it;
}

// The first choice parameter of the kind's list named `key`.
const ChoiceParam* choice_spec(const EffectId& effect, std::string_view key) {
    for (const ParamSpec& spec : effect.param_specs()) {
        if (spec.key == key) {
            if (const ChoiceParam* choice = spec.choice()) {
                return choice;
            }
        }
    }
    return nullptr;
}

// Judges the rounded text and not the value: 0.04 semitones is printed as "0.0" and so gets no
// plus sign, while 3 becomes "+3.0".
bool reads_above_zero(std::string_view number) {
    double value = 0.0;
    read_double(number.data(), number.data() + number.size(), value);
    return value > 0.0;
}

std::string format_range(ParamUnit unit, double d) {
    const auto with_unit = [](std::string number, std::string_view unit_text) {
        return number.append(kNbsp).append(unit_text);
    };
    switch (unit) {
        case ParamUnit::Level:
            return std::string("Level").append(kNbsp).append(plain_number_text(d));
        case ParamUnit::Decibels:
            // The stored value is a linear factor: 1 gives 0.0 dB and 0.5 gives -6.0 dB. Zero
            // gives minus infinity, which fixed_text spells out as "-Infinity".
            return with_unit(fixed_text(20.0 * std::log10(d), 1), "dB");
        case ParamUnit::Hertz:
            return with_unit(plain_number_text(d), "Hz");
        case ParamUnit::Percent:
            // Rounding to no decimals also removes noise from the multiplication, so 0.55 shows as
            // 55.
            return with_unit(fixed_text(d * 100.0, 0), "%");
        case ParamUnit::Wobbles:
            return with_unit(fixed_text(d, 1), "Wobbles");
        case ParamUnit::Number:
            return plain_number_text(d);
        case ParamUnit::Semitones: {
            const std::string number = fixed_text(d, 1);
            // A negative value carries its own "-"; one that rounds to zero gets no sign.
            return with_unit((reads_above_zero(number) ? "+" : "") + number, "st");
        }
        case ParamUnit::Ratio:
            return "\u00D7" + fixed_text(d, 2);
        case ParamUnit::Milliseconds:
            return with_unit(plain_number_text(d), "ms");
    }
    return plain_number_text(d);
}

}  // namespace

float ParamSpec::to_display(float stored) const noexcept {
    const RangeParam* r = range();
    return r ? negate_and_clamp(stored, negate, r->ui_min, r->ui_max) : stored;
}

// Negating again undoes to_display, but the clamp now uses the stored limits. Choices have no
// range and pass through unchanged in both directions.
float ParamSpec::from_display(float position) const noexcept {
    const RangeParam* r = range();
    return r ? negate_and_clamp(position, negate, r->value_min, r->value_max) : position;
}

std::string ParamSpec::format_value(float stored) const {
    if (const ChoiceParam* c = choice()) {
        if (c->choices.empty()) {
            return {};
        }
        // An unknown value shows the first choice's label, the same choice that choice_member
        // writes for it.
        const ParamChoice* match = choice_with_value(*c, stored);
        return std::string(match ? match->label : c->choices.front().label);
    }
    return format_range(unit, widen_shortest(to_display(stored)));
}

std::optional<std::string> ParamSpec::only_with_text(const EffectId& effect) const {
    if (!only_with) {
        return std::nullopt;
    }
    const ChoiceParam* controller = choice_spec(effect, only_with->key);
    std::string text = "Only with ";
    bool first = true;
    for (const std::string_view allowed : only_with->allowed) {
        // The raw key stands in when the controller or the choice cannot be found, so the text
        // still names each allowed value. Two values with labels A and B read "Only with A or B".
        std::string_view label = allowed;
        if (controller) {
            const auto it = std::ranges::find(controller->choices, allowed, &ParamChoice::key);
            if (it != controller->choices.end()) {
                label = it->label;
            }
        }
        text.append(first ? "" : " or ").append(label);
        first = false;
    }
    return text;
}

bool ParamSpec::is_enabled(const EffectId& effect, const EffectParams& params) const {
    if (!only_with) {
        return true;
    }
    const ChoiceParam* controller = choice_spec(effect, only_with->key);
    const std::optional<float> value = params.get(only_with->key);
    // When the controller or its value is unknown the parameter stays enabled. A known value that
    // matches no choice disables it instead.
    if (!controller || !value) {
        return true;
    }
    const ParamChoice* current = choice_with_value(*controller, *value);
    return current &&
           std::ranges::find(only_with->allowed, current->key) != only_with->allowed.end();
}

}  // namespace qm::domain
