/*
 * Checks the JSON written for effect settings: the starting settings of a new effect, and the
 * general conversion of a list of floats into an object. The conversion pairs specs and values by
 * position, writes choices by key and picks a JSON number kind for the rest. The round-trip test
 * ties this to the reader, so that what is written reads back as the same parameters. Starting
 * values and the reader's fallbacks are separate sets and may differ.
 */
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

#include <quillmarsh/domain/effect_params.hpp>
#include <quillmarsh/domain/effect_settings.hpp>

namespace {

using qm::JsonObject;
using qm::JsonValue;
using qm::domain::default_settings_json;
using qm::domain::EffectId;
using qm::domain::EffectParams;
using qm::domain::values_to_json;
using Kind = EffectId::Kind;

// Integers must stay integers and fractions floats: JsonValue equality checks the kind too.
TEST(DefaultSettings, NewEffectsOfEveryKind) {
    using U = std::uint64_t;
    using I = std::int64_t;
    struct Case {
        Kind kind;
        JsonValue settings;
    };
    // Several values differ from what the reader assumes for a missing member: a new HighPitch
    // starts at pitch 10 while the fallback is 0, and a new Censor at volume 0.5 instead of 0.25.
    // Changing one set does not change the other, and leaving a member out is not the same as
    // writing its starting value.
    const Case cases[] = {
        {Kind::HighPitch, JsonObject{{"pitch", U{10}}, {"algorithm", "signalsmith"}}},
        {Kind::LowPitch, JsonObject{{"pitch", I{-10}}, {"algorithm", "signalsmith"}}},
        {Kind::Tremolo, JsonObject{{"tremolo", U{5}}}},
        {Kind::Censor, JsonObject{{"volume", 0.5}, {"threshold", 0.5}}},
        {Kind::Intergalactic, JsonObject{{"frequency", U{400}}}},
        {Kind::Crunch, JsonObject{{"distortion", 0.8}, {"oversample", "none"}}},
        {Kind::Wobble, JsonObject{{"frequency", U{10}}, {"depth", U{1}}}},
        {Kind::Vintage, JsonObject{{"frequency", U{3000}}}},
        {Kind::Baby, JsonObject{{"pitch", U{470}},
                                {"size", 1.6},
                                {"expression", 1.45},
                                {"breath", 0.2},
                                {"style", "classic"}}},
        {Kind::Giant, JsonObject{{"character", "giant"}, {"size", I{-6}}, {"grit", 0.1}}},
        {Kind::Robot, JsonObject{{"note", U{110}}, {"chord", "single"}, {"mix", U{1}}}},
        {Kind::Radio, JsonObject{{"mode", "walkie"},
                                 {"static", 0.5},
                                 {"squelch", 0.7},
                                 {"threshold", 0.4},
                                 {"feedback", 0.4}}},
        {Kind::Underwater, JsonObject{{"depth", 0.6}, {"bubbles", 0.5}, {"gurgle", 0.5}}},
        {Kind::PitchSnap, JsonObject{{"key", "A"},
                                     {"scale", "minor-pentatonic"},
                                     {"speed", U{0}},
                                     {"amount", U{1}},
                                     {"wobble", 0.3},
                                     {"melody", U{2}},
                                     {"harmony", "off"}}},
        {Kind::Room, JsonObject{{"space", "cave"}, {"mix", 0.45}}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(default_settings_json(c.kind), c.settings) << EffectId(c.kind).as_str();
    }
    // A custom effect has no known parameters, so it starts with an empty object rather than null.
    EXPECT_EQ(default_settings_json(EffectId::from_id("my-fx")), JsonValue(JsonObject{}));
}

TEST(ValuesToJson, ChoicesByKeyNumbersByKind) {
    const auto giant = EffectId(Kind::Giant).param_specs();
    // In spec order: character 0 is the choice giant, size is -6 and grit is 0.1.
    const std::vector<float> values{0.0f, -6.0f, 0.1f};
    EXPECT_EQ(
        values_to_json(giant, values),
        JsonValue(JsonObject{{"character", "giant"}, {"size", std::int64_t{-6}}, {"grit", 0.1}}));
    // No choice has the value 7: the first choice is written.
    const std::vector<float> unknown{7.0f, -6.0f, 0.1f};
    EXPECT_EQ(
        values_to_json(giant, unknown),
        JsonValue(JsonObject{{"character", "giant"}, {"size", std::int64_t{-6}}, {"grit", 0.1}}));

    // Only the positions both lists have are written.
    const std::vector<float> one{2.0f};
    EXPECT_EQ(values_to_json(giant, one), JsonValue(JsonObject{{"character", "demon"}}));
    // An empty list still gives an object, not null.
    EXPECT_EQ(values_to_json(giant, {}), JsonValue(JsonObject{}));
}

TEST(ValuesToJson, NumberForms) {
    // Intergalactic serves here because it has a single parameter, so the one value lands under
    // frequency. The member is returned as a copy, since the object it sits in ends with the call.
    const auto written = [](float value) {
        const std::vector<float> values{value};
        const JsonValue object =
            values_to_json(EffectId(Kind::Intergalactic).param_specs(), values);
        EXPECT_EQ(object.as_object()->size(), 1u);
        return *object.find("frequency");
    };
    EXPECT_EQ(written(470.0f), JsonValue(std::uint64_t{470}));
    EXPECT_EQ(written(-6.0f), JsonValue(std::int64_t{-6}));
    // Negative zero counts as zero and is written unsigned, without its sign.
    EXPECT_EQ(written(-0.0f), JsonValue(std::uint64_t{0}));
    // Widening 1.6f directly to double would give about 1.60000002, so the writer has to find the
    // short decimal that stands for the float.
    EXPECT_EQ(written(1.6f), JsonValue(1.6));
    EXPECT_EQ(written(16777216.0f), JsonValue(std::uint64_t{16777216}));
    EXPECT_EQ(written(1e16f), JsonValue(1e16));  // beyond 2^53 stays a float
    // JSON has no notation for infinity or NaN, so both become null, which the reader treats like
    // a missing member.
    EXPECT_EQ(written(std::numeric_limits<float>::infinity()), JsonValue());
    EXPECT_EQ(written(std::numeric_limits<float>::quiet_NaN()), JsonValue());
}

// Reading the settings written for a kind's values gives those values back, for every kind.
TEST(ValuesToJson, RoundTripsThroughTheReader) {
    for (const Kind kind : EffectId::ALL) {
        const EffectId id(kind);
        SCOPED_TRACE(std::string(id.as_str()));
        const auto specs = id.param_specs();

        // Kinds with a catalogue record are checked against it directly: its defaults must match
        // the starting settings and come back as the same floats. This works for 0.1 because the
        // written decimal narrows to the very float it came from.
        if (const qm::domain::EffectInfo* info = id.info()) {
            const JsonValue written = values_to_json(info->params, info->defaults);
            EXPECT_EQ(written, default_settings_json(id));
            const auto read = EffectParams::from_json(id, written);
            EXPECT_EQ(read, (EffectParams{qm::domain::SpecParams{
                                id, {info->defaults.begin(), info->defaults.end()}}}));
        }

        // Typed kinds: the values read from the defaults, written back and read again.
        const auto params = EffectParams::from_json(id, default_settings_json(id));
        // Collected in spec order, because values_to_json matches by position. The -1 keeps a
        // place filled if a key has no answer, so that later values do not shift to the wrong
        // parameter.
        std::vector<float> values;
        for (const auto& spec : specs) {
            values.push_back(params.get(spec.key).value_or(-1.0f));
        }
        // Whole parameter sets are compared, so a choice that came back as another one would show
        // up here too.
        EXPECT_EQ(EffectParams::from_json(id, values_to_json(specs, values)), params);
    }
}

TEST(DefaultSettings, TypedKindsReadTheirNewEffectValues) {
    const auto high =
        EffectParams::from_json(Kind::HighPitch, default_settings_json(Kind::HighPitch));
    EXPECT_EQ(high.get("pitch"), 10.0f);
    EXPECT_EQ(high.get("formant"), 2.0f);  // not written: the fallback
    const auto censor = EffectParams::from_json(Kind::Censor, default_settings_json(Kind::Censor));
    EXPECT_EQ(censor.get("volume"), 0.5f);
    const auto crunch = EffectParams::from_json(Kind::Crunch, default_settings_json(Kind::Crunch));
    EXPECT_EQ(crunch.get("distortion"), 0.8f);
    // The starting settings write the key "none", which reads as oversampling switched off and
    // therefore as 1.
    EXPECT_EQ(crunch.get("oversample"), 1.0f);
}

}  // namespace
