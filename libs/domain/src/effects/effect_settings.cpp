/*
 * Writes effect settings as JSON objects. values_to_json pairs specs with values, turning choices
 * into their key text and ranges into numbers, which is the form EffectParams::from_json reads.
 * default_settings_json gives the settings of a new effect, from literals for some kinds and from
 * the catalogue defaults through values_to_json for the rest.
 */
#include <algorithm>
#include <cmath>
#include <cstdint>

#include <quillmarsh/domain/effect_settings.hpp>
#include <quillmarsh/domain/number_text.hpp>

namespace qm::domain {
namespace {

using Kind = EffectId::Kind;

// A value that equals no choice is written as the first choice's key, and an empty list gives
// null.
JsonValue choice_member(const ChoiceParam& choice, float value) {
    if (choice.choices.empty()) {
        return nullptr;
    }
    for (const ParamChoice& c : choice.choices) {
        if (c.value == value) {
            return c.key;
        }
    }
    return choice.choices.front().key;
}

// Whole numbers as integers so that 470 stays 470 and not 470.0 in the stored object.
JsonValue number_member(float value) {
    // Widening through the shortest text keeps a float 0.1 as 0.1, where a plain cast would store
    // 0.10000000149011612.
    const double w = widen_shortest(value);
    // Below 2^53 the casts to 64-bit integers are exact. Minus zero is not below zero, so it is
    // stored as plain 0.
    if (std::fabs(w) < 9007199254740992.0 && std::trunc(w) == w) {
        return w < 0 ? JsonValue(static_cast<std::int64_t>(w))
                     : JsonValue(static_cast<std::uint64_t>(w));
    }
    if (std::isfinite(w)) {
        return w;
    }
    return nullptr;
}

}  // namespace

JsonValue values_to_json(std::span<const ParamSpec> specs, std::span<const float> values) {
    JsonObject object;
    // The shorter span decides, so surplus specs or values are left out.
    const std::size_t count = std::min(specs.size(), values.size());
    for (std::size_t i = 0; i < count; ++i) {
        const ParamSpec& spec = specs[i];
        const ChoiceParam* choice = spec.choice();
        object.insert_or_assign(std::string(spec.key), choice ? choice_member(*choice, values[i])
                                                              : number_member(values[i]));
    }
    return object;
}

// Members left out here, such as the formant of the pitch kinds, take the parameter list's default
// when the object is read.
JsonValue default_settings_json(const EffectId& effect) {
    switch (effect.kind()) {
        case Kind::HighPitch:
            return JsonObject{{"pitch", 10}, {"algorithm", "signalsmith"}};
        case Kind::LowPitch:
            return JsonObject{{"pitch", -10}, {"algorithm", "signalsmith"}};
        case Kind::Tremolo:
            return JsonObject{{"tremolo", 5}};
        case Kind::Censor:
            return JsonObject{{"volume", 0.5}, {"threshold", 0.5}};
        case Kind::Intergalactic:
            return JsonObject{{"frequency", 400}};
        case Kind::Crunch:
            return JsonObject{{"distortion", 0.8}, {"oversample", "none"}};
        case Kind::Wobble:
            return JsonObject{{"frequency", 10}, {"depth", 1}};
        case Kind::Vintage:
            return JsonObject{{"frequency", 3000}};
        case Kind::Custom:
            return JsonObject{};
        default: {
            const EffectInfo& info = *effect.info();
            return values_to_json(info.params, info.defaults);
        }
    }
}

}  // namespace qm::domain
