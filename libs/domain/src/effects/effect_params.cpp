/*
 * Turns a stored JSON settings object into typed parameter values for one effect kind, and looks
 * values up again by parameter key. EffectParams::from_json switches on the kind: kinds with their
 * own struct read members through TypedReader, Custom keeps the JSON, and the remaining kinds get
 * one float per catalogue parameter from values_from_json. A bad member does not fail the read,
 * since it falls back to a default and an out-of-range number is clamped. EffectParams::get visits
 * the held struct with Get, which gives enum values back as the numbers the choice lists use.
 */
#include <cmath>

#include <quillmarsh/domain/effect_params.hpp>
#include <quillmarsh/domain/param_tables.hpp>

namespace qm::domain {
namespace {

using Kind = EffectId::Kind;

// A settings member read as a stored number: clamped to the stored range in 64 bits, then
// narrowed. Nothing for a member that is not a number, or is NaN (no range can hold it; the
// caller's fallback or default is the safe answer).
std::optional<float> stored_number(const RangeParam& range, const JsonValue* member) {
    // A null member is allowed, so callers pass the result of find() straight in and a missing key
    // reads like a wrong type.
    const std::optional<double> number = member ? member->number() : std::nullopt;
    if (!number || std::isnan(*number)) {
        return std::nullopt;
    }
    double v = *number;
    // The comparison happens before narrowing because a double such as 1e300 does not fit a float.
    // With a maximum of 10 it becomes 10 here, and an infinity ends at the nearer limit in the
    // same way.
    if (v < static_cast<double>(range.value_min)) {
        v = range.value_min;
    } else if (v > static_cast<double>(range.value_max)) {
        v = range.value_max;
    }
    return static_cast<float>(v);
}

// The value of the choice whose key a settings member holds; nothing for a member that is not
// a text or names no choice of the list.
std::optional<float> choice_value(const ChoiceParam& choice, const JsonValue* member) {
    // The key stays null for a missing or non-text member, so the loop below matches nothing. The
    // match is exact, so a key in another letter case counts as unknown.
    const std::string* key = member ? member->as_string() : nullptr;
    for (const ParamChoice& c : choice.choices) {
        if (key && *key == c.key) {
            return c.value;
        }
    }
    return std::nullopt;
}

// Reads the typed kinds' members through their parameter lists. A member that is missing or
// cannot be read takes the list's default, which for these kinds is not the new-effect value.
class TypedReader {
  public:
    explicit TypedReader(const JsonValue& settings) : settings_(settings) {}

    // Falls back to the list default in three cases: the member is missing, it is unreadable, or
    // the parameter is not a range at all.
    template <class E, std::size_t N>
    float number(const ParamList<E, N>& list, E param) const {
        const ParamSpec& spec = list.spec(param);
        const RangeParam* range = spec.range();
        const std::optional<float> value =
            range ? stored_number(*range, settings_.find(spec.key)) : std::nullopt;
        return value.value_or(list.default_value(param));
    }

    template <class E, std::size_t N>
    float choice(const ParamList<E, N>& list, E param) const {
        const ParamSpec& spec = list.spec(param);
        const ChoiceParam* choice = spec.choice();
        const std::optional<float> value =
            choice ? choice_value(*choice, settings_.find(spec.key)) : std::nullopt;
        return value.value_or(list.default_value(param));
    }

    // Choice values are floats that carry enumerator numbers, so a value of 1 becomes the
    // enumerator numbered 1. The values in the parameter list must therefore stay equal to the
    // enumerators; as_number makes the opposite conversion for get.
    template <class E, std::size_t N>
    PitchAlgorithm algorithm(const ParamList<E, N>& list, E param) const {
        return static_cast<PitchAlgorithm>(static_cast<int>(choice(list, param)));
    }

    template <class E, std::size_t N>
    OversampleMode oversample(const ParamList<E, N>& list, E param) const {
        return static_cast<OversampleMode>(static_cast<int>(choice(list, param)));
    }

  private:
    // Held by reference, so the settings must outlive the reader. In from_json it is a local that
    // ends with the call.
    const JsonValue& settings_;
};

// One value per parameter of a catalogue record, starting from its defaults.
std::vector<float> values_from_json(const EffectInfo& info, const JsonValue& settings) {
    // Sized by the parameters and not by the defaults, so index i means the same parameter in
    // both; one without a default starts at 0.
    std::vector<float> values(info.params.size(), 0.0f);
    for (std::size_t i = 0; i < info.params.size(); ++i) {
        const ParamSpec& spec = info.params[i];
        if (i < info.defaults.size()) {
            values[i] = info.defaults[i];
        }
        const JsonValue* member = settings.find(spec.key);
        if (member == nullptr) {
            continue;
        }
        if (const ChoiceParam* choice = spec.choice()) {
            // The fallback is the default stored a few lines up, so an unknown key leaves the
            // value as it was.
            values[i] = choice_value(*choice, member).value_or(values[i]);
        } else if (const std::optional<float> v = stored_number(*spec.range(), member)) {
            // The range is dereferenced without a check, which relies on a spec that is no choice
            // being a range.
            values[i] = *v;
        }
    }
    return values;
}

float as_number(PitchAlgorithm algorithm) {
    return static_cast<float>(static_cast<int>(algorithm));
}
float as_number(OversampleMode mode) {
    return static_cast<float>(static_cast<int>(mode));
}

// Gives the value only when the key matches. The visitors below end in this call so that an
// unknown key yields nothing and not the last field's value.
std::optional<float> answer(std::string_view key, std::string_view name, float value) {
    return key == name ? std::optional<float>(value) : std::nullopt;
}

// Visitor for the variant in EffectParams, with an overload for each struct it can hold;
// std::visit does not compile when one is missing. The names compared here must equal the spec
// keys, because ParamSpec::is_enabled looks up its controlling parameter by such a key.
struct Get {
    std::string_view key;

    template <Kind K>
    std::optional<float> operator()(const PitchShiftParams<K>& p) const {
        if (key == "algorithm") {
            return as_number(p.algorithm);
        }
        // Asked for "size", for example, this takes the second branch, compares "size" with
        // "pitch" and returns nothing.
        return key == "formant" ? answer(key, "formant", p.formant) : answer(key, "pitch", p.pitch);
    }
    std::optional<float> operator()(const TremoloParams& p) const {
        return answer(key, "tremolo", p.tremolo);
    }
    std::optional<float> operator()(const CensorParams& p) const {
        return key == "volume" ? answer(key, "volume", p.volume)
                               : answer(key, "threshold", p.threshold);
    }
    std::optional<float> operator()(const IntergalacticParams& p) const {
        return answer(key, "frequency", p.frequency);
    }
    std::optional<float> operator()(const CrunchParams& p) const {
        return key == "oversample" ? as_number(p.oversample)
                                   : answer(key, "distortion", p.distortion);
    }
    std::optional<float> operator()(const WobbleParams& p) const {
        return key == "depth" ? answer(key, "depth", p.depth)
                              : answer(key, "frequency", p.frequency);
    }
    std::optional<float> operator()(const VintageParams& p) const {
        return answer(key, "frequency", p.frequency);
    }
    std::optional<float> operator()(const SpecParams& p) const {
        // These kinds have no named fields, so the position of the key among the specs picks the
        // value. It is the same order in which values_from_json filled the vector.
        const std::span<const ParamSpec> specs = p.effect.param_specs();
        for (std::size_t i = 0; i < specs.size(); ++i) {
            if (specs[i].key == key) {
                return i < p.values.size() ? std::optional<float>(p.values[i]) : std::nullopt;
            }
        }
        return std::nullopt;
    }
    std::optional<float> operator()(const CustomParams&) const { return std::nullopt; }
};

}  // namespace

// Each kind reads with its own list, so the limits and fallbacks for a pitch, say, come from the
// high or the low list and are not shared.
EffectParams EffectParams::from_json(const EffectId& effect, const JsonValue& settings) {
    const TypedReader read(settings);
    switch (effect.kind()) {
        case Kind::HighPitch: {
            const auto& list = kHighPitchParams;
            return {HighPitchParams{read.number(list, PitchShiftParam::Pitch),
                                    read.algorithm(list, PitchShiftParam::Algorithm),
                                    read.number(list, PitchShiftParam::Formant)}};
        }
        case Kind::LowPitch: {
            const auto& list = kLowPitchParams;
            return {LowPitchParams{read.number(list, PitchShiftParam::Pitch),
                                   read.algorithm(list, PitchShiftParam::Algorithm),
                                   read.number(list, PitchShiftParam::Formant)}};
        }
        case Kind::Tremolo:
            return {TremoloParams{read.number(kTremoloParams, TremoloParam::Rate)}};
        case Kind::Censor:
            return {CensorParams{read.number(kCensorParams, CensorParam::Volume),
                                 read.number(kCensorParams, CensorParam::Threshold)}};
        case Kind::Intergalactic:
            return {IntergalacticParams{
                read.number(kIntergalacticParams, IntergalacticParam::Frequency)}};
        case Kind::Crunch:
            return {CrunchParams{read.number(kCrunchParams, CrunchParam::Distortion),
                                 read.oversample(kCrunchParams, CrunchParam::Oversample)}};
        case Kind::Wobble:
            return {WobbleParams{read.number(kWobbleParams, WobbleParam::Frequency),
                                 read.number(kWobbleParams, WobbleParam::Depth)}};
        case Kind::Vintage:
            return {VintageParams{read.number(kVintageParams, VintageParam::Frequency)}};
        case Kind::Custom:
            // The settings go in whole, with no clamping or defaults, and get answers nothing for
            // this kind.
            return {CustomParams{settings}};
        default:
            // Kinds that land here need a catalogue record, because info() is dereferenced
            // directly. A new kind without a record needs its own case above.
            return {SpecParams{effect, values_from_json(*effect.info(), settings)}};
    }
}

std::optional<float> EffectParams::get(std::string_view key) const {
    return std::visit(Get{key}, value);
}

}  // namespace qm::domain
