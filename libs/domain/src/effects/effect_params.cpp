#include <cmath>
#include <initializer_list>
#include <utility>

#include <quillmarsh/domain/effect_params.hpp>

#include "catalogue.hpp"

namespace qm::domain {
namespace {

using Kind = EffectId::Kind;

// A settings member read as a stored number: clamped to the stored range in 64 bits, then
// narrowed. Nothing for a member that is not a number, or is NaN (no range can hold it; the
// caller's fallback or default is the safe answer).
std::optional<float> stored_number(const RangeParam& range, const JsonValue* member) {
    const std::optional<double> number = member ? member->number() : std::nullopt;
    if (!number || std::isnan(*number)) {
        return std::nullopt;
    }
    double v = *number;
    if (v < static_cast<double>(range.value_min)) {
        v = range.value_min;
    } else if (v > static_cast<double>(range.value_max)) {
        v = range.value_max;
    }
    return static_cast<float>(v);
}

// The value listed for `key`, or `otherwise` when the key is absent or not listed.
template <class E>
E keyed(const std::string* key, std::initializer_list<std::pair<std::string_view, E>> table,
        E otherwise) {
    for (const auto& [listed, value] : table) {
        if (key && *key == listed) {
            return value;
        }
    }
    return otherwise;
}

// Reads the typed kinds' number members. A member that is missing, not a number or not a range
// parameter of the kind takes the kind's fallback, which is not the new-effect default.
class TypedReader {
  public:
    TypedReader(const EffectId& effect, const JsonValue& settings)
        : specs_(effect.param_specs()), settings_(settings) {}

    float number(std::string_view key, float fallback) const {
        for (const ParamSpec& spec : specs_) {
            if (spec.key == key) {
                const RangeParam* range = spec.range();
                const std::optional<float> value =
                    range ? stored_number(*range, settings_.find(key)) : std::nullopt;
                return value.value_or(fallback);
            }
        }
        return fallback;
    }

    const std::string* text(std::string_view key) const {
        const JsonValue* member = settings_.find(key);
        return member ? member->as_string() : nullptr;
    }

    PitchAlgorithm algorithm() const {
        return keyed(
            text("algorithm"),
            {{"natural", PitchAlgorithm::Natural}, {"tone-compat", PitchAlgorithm::ToneCompat}},
            PitchAlgorithm::Signalsmith);
    }

    OversampleMode oversample() const {
        return keyed(text("oversample"), {{"2x", OversampleMode::X2}, {"4x", OversampleMode::X4}},
                     OversampleMode::Off);
    }

  private:
    std::span<const ParamSpec> specs_;
    const JsonValue& settings_;
};

// One value per parameter of a catalogue record, starting from its defaults.
std::vector<float> values_from_json(const EffectInfo& info, const JsonValue& settings) {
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
            const std::string* key = member->as_string();
            for (const ParamChoice& c : choice->choices) {
                if (key && *key == c.key) {
                    values[i] = c.value;
                    break;
                }
            }
        } else if (const std::optional<float> v = stored_number(*spec.range(), member)) {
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

std::optional<float> answer(std::string_view key, std::string_view name, float value) {
    return key == name ? std::optional<float>(value) : std::nullopt;
}

struct Get {
    std::string_view key;

    template <Kind K>
    std::optional<float> operator()(const PitchShiftParams<K>& p) const {
        if (key == "algorithm") {
            return as_number(p.algorithm);
        }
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

EffectParams EffectParams::from_json(const EffectId& effect, const JsonValue& settings) {
    const TypedReader read(effect, settings);
    switch (effect.kind()) {
        case Kind::HighPitch:
            return {HighPitchParams{read.number("pitch", 0.0f), read.algorithm(),
                                    read.number("formant", 2.0f)}};
        case Kind::LowPitch:
            return {LowPitchParams{read.number("pitch", 0.0f), read.algorithm(),
                                   read.number("formant", -2.0f)}};
        case Kind::Tremolo:
            return {TremoloParams{read.number("tremolo", 5.0f)}};
        case Kind::Censor:
            return {CensorParams{read.number("volume", 0.25f), read.number("threshold", 0.5f)}};
        case Kind::Intergalactic:
            return {IntergalacticParams{read.number("frequency", 750.0f)}};
        case Kind::Crunch:
            return {CrunchParams{read.number("distortion", 0.5f), read.oversample()}};
        case Kind::Wobble:
            return {WobbleParams{read.number("frequency", 10.0f), read.number("depth", 1.0f)}};
        case Kind::Vintage:
            return {VintageParams{read.number("frequency", 3000.0f)}};
        case Kind::Custom:
            return {CustomParams{settings}};
        default:
            return {SpecParams{effect, values_from_json(*effect.info(), settings)}};
    }
}

std::optional<float> EffectParams::get(std::string_view key) const {
    return std::visit(Get{key}, value);
}

}  // namespace qm::domain
