/*
 * Checks how the JSON settings of an effect become typed parameters, and how those are read back
 * by key as floats. Reading does not fail: numbers are clamped to their range, and missing or
 * unusable values take a fallback. Some kinds fill a struct of their own, others a list of floats
 * in the order of their parameter specs, and custom effects keep the raw JSON. The final test
 * crosses every listed kind and parameter with a set of awkward values to show that the result
 * stays usable.
 */
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <quillmarsh/domain/effect_params.hpp>

#include "catalogue_lookup.hpp"

namespace {

using qm::JsonArray;
using qm::JsonObject;
using qm::JsonValue;
using qm::domain::EffectId;
using qm::domain::EffectParams;
using qm::domain::OversampleMode;
using qm::domain::PitchAlgorithm;
using Kind = EffectId::Kind;

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Reads one key through the same two steps as a caller would, from_json and then get. A missing
// value is reported with ADD_FAILURE because the ASSERT macros cannot be used in a function that
// returns a value; the NaN then equals no expected number, so the caller's comparison fails as
// well.
float read(Kind kind, const JsonValue& settings, const char* key) {
    const std::optional<float> value = EffectParams::from_json(kind, settings).get(key);
    if (!value) {
        ADD_FAILURE() << "no value for " << key;
        return kNaN;
    }
    return *value;
}

TEST(EffectParams, NumbersAreClampedAndMissingOnesTakeTheFallback) {
    struct Case {
        Kind kind;
        JsonValue settings;
        const char* key;
        float expected;
    };
    // Clamping and fallback give different results, so the rows tell them apart: for HighPitch a
    // pitch of 30 becomes the upper limit 24, while the text "12" is not parsed and gives the
    // fallback 0. Choices match by exact key: "child" is listed and reads as 0, whereas "Child"
    // and the number 0 are not keys and give the fallback 1. In the same way "C#" is 1, but "c#"
    // falls back to 9.
    const Case cases[] = {
        {Kind::HighPitch, JsonObject{{"pitch", 30}}, "pitch", 24.0f},
        {Kind::HighPitch, JsonObject{{"pitch", -5}}, "pitch", 0.0f},
        {Kind::HighPitch, JsonObject{{"pitch", "12"}}, "pitch", 0.0f},
        {Kind::HighPitch, JsonObject{}, "pitch", 0.0f},
        {Kind::HighPitch, JsonObject{{"pitch", 12.5}}, "pitch", 12.5f},
        {Kind::HighPitch, JsonObject{}, "formant", 2.0f},
        {Kind::LowPitch, JsonObject{{"pitch", 5}}, "pitch", 0.0f},
        {Kind::LowPitch, JsonObject{{"pitch", -30}}, "pitch", -24.0f},
        {Kind::LowPitch, JsonObject{}, "formant", -2.0f},
        {Kind::LowPitch, JsonObject{{"formant", 99}}, "formant", 12.0f},
        {Kind::Tremolo, JsonObject{}, "tremolo", 5.0f},
        {Kind::Tremolo, JsonObject{{"tremolo", 0}}, "tremolo", 0.1f},
        {Kind::Censor, JsonObject{}, "volume", 0.25f},
        {Kind::Censor, JsonObject{}, "threshold", 0.5f},
        {Kind::Intergalactic, JsonObject{}, "frequency", 750.0f},
        {Kind::Intergalactic, JsonObject{{"frequency", -2000}}, "frequency", -1000.0f},
        {Kind::Crunch, JsonObject{}, "distortion", 0.5f},
        {Kind::Crunch, JsonObject{{"distortion", 150}}, "distortion", 100.0f},
        {Kind::Wobble, JsonObject{}, "frequency", 10.0f},
        {Kind::Wobble, JsonObject{}, "depth", 1.0f},
        {Kind::Vintage, JsonObject{}, "frequency", 3000.0f},
        {Kind::Vintage, JsonObject{{"frequency", 20000}}, "frequency", 20000.0f},
        // Integers beyond 2^53 and infinities clamp like any other number.
        {Kind::Vintage, JsonObject{{"frequency", std::numeric_limits<std::uint64_t>::max()}},
         "frequency", 20000.0f},
        {Kind::Vintage, JsonObject{{"frequency", std::numeric_limits<std::int64_t>::min()}},
         "frequency", 20.0f},
        {Kind::Tremolo, JsonObject{{"tremolo", kInf}}, "tremolo", 30.0f},
        {Kind::Tremolo, JsonObject{{"tremolo", -kInf}}, "tremolo", 0.1f},
        // A NaN cannot be clamped into the range: it reads as missing.
        {Kind::Tremolo, JsonObject{{"tremolo", kNaN}}, "tremolo", 5.0f},
        {Kind::Baby, JsonObject{{"pitch", 100}}, "pitch", 250.0f},
        {Kind::Baby, JsonObject{{"pitch", 1e9}}, "pitch", 600.0f},
        {Kind::Baby, JsonObject{{"pitch", kNaN}}, "pitch", 470.0f},
        {Kind::Baby, JsonObject{{"style", "Child"}}, "style", 1.0f},
        {Kind::Baby, JsonObject{{"style", "child"}}, "style", 0.0f},
        {Kind::Baby, JsonObject{{"style", 0}}, "style", 1.0f},
        {Kind::Giant, JsonObject{{"size", 0}}, "size", -3.0f},
        {Kind::Radio, JsonObject{{"mode", "megaphone"}}, "mode", 2.0f},
        {Kind::PitchSnap, JsonObject{{"key", "C#"}}, "key", 1.0f},
        {Kind::PitchSnap, JsonObject{{"key", "c#"}}, "key", 9.0f},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(read(c.kind, c.settings, c.key), c.expected)
            << EffectId(c.kind).as_str() << " " << c.key;
    }
}

TEST(EffectParams, ChoicesOfTheTypedKinds) {
    // Looks at the typed field itself rather than the float from get. std::get throws if from_json
    // filled another alternative, so a wrong kind cannot pass unnoticed.
    const auto algorithm = [](JsonValue settings) {
        const auto params = EffectParams::from_json(Kind::LowPitch, settings);
        return std::get<qm::domain::LowPitchParams>(params.value).algorithm;
    };
    EXPECT_EQ(algorithm(JsonObject{{"algorithm", "natural"}}), PitchAlgorithm::Natural);
    EXPECT_EQ(algorithm(JsonObject{{"algorithm", "tone-compat"}}), PitchAlgorithm::ToneCompat);
    EXPECT_EQ(algorithm(JsonObject{{"algorithm", "signalsmith"}}), PitchAlgorithm::Signalsmith);
    EXPECT_EQ(algorithm(JsonObject{{"algorithm", "Natural"}}), PitchAlgorithm::Signalsmith);
    // A choice is written as its key, so a number is treated like an unknown key, even if it would
    // equal some choice's float.
    EXPECT_EQ(algorithm(JsonObject{{"algorithm", 2}}), PitchAlgorithm::Signalsmith);
    EXPECT_EQ(algorithm(JsonObject{}), PitchAlgorithm::Signalsmith);
    // Through get a choice is a float: the unknown "Natural" has become Signalsmith, which reads
    // as 1, and ToneCompat reads as 0.
    EXPECT_EQ(read(Kind::HighPitch, JsonObject{{"algorithm", "Natural"}}, "algorithm"), 1.0f);
    EXPECT_EQ(read(Kind::HighPitch, JsonObject{{"algorithm", "tone-compat"}}, "algorithm"), 0.0f);

    const auto oversample = [](JsonValue settings) {
        const auto params = EffectParams::from_json(Kind::Crunch, settings);
        return std::get<qm::domain::CrunchParams>(params.value).oversample;
    };
    EXPECT_EQ(oversample(JsonObject{{"oversample", "2x"}}), OversampleMode::X2);
    EXPECT_EQ(oversample(JsonObject{{"oversample", "4x"}}), OversampleMode::X4);
    EXPECT_EQ(oversample(JsonObject{{"oversample", "8x"}}), OversampleMode::Off);
    EXPECT_EQ(oversample(JsonObject{{"oversample", 4}}), OversampleMode::Off);
    // Off reads as 1 and 4x as 4, so the unknown 8x, having fallen back to Off, gives 1.
    EXPECT_EQ(read(Kind::Crunch, JsonObject{{"oversample", "8x"}}, "oversample"), 1.0f);
    EXPECT_EQ(read(Kind::Crunch, JsonObject{{"oversample", "4x"}}, "oversample"), 4.0f);
}

TEST(EffectParams, EmptyBabyObjectReadsTheDefaults) {
    // Members that the kind does not know are ignored. The expected floats stand in spec order:
    // pitch, size, expression, breath, style.
    const auto params = EffectParams::from_json(Kind::Baby, JsonObject{{"extra", "ignored"}});
    EXPECT_EQ(
        params,
        (EffectParams{qm::domain::SpecParams{Kind::Baby, {470.0f, 1.6f, 1.45f, 0.2f, 1.0f}}}));
}

TEST(EffectParams, SettingsThatAreNoObjectReadAsEmpty) {
    // The last entry is an array holding an object with a pitch of 20. The reader does not look
    // inside it, so pitch still comes out as 0.
    const JsonValue not_objects[] = {JsonValue(), JsonValue(true), JsonValue(12),
                                     JsonValue("pitch"), JsonArray{JsonObject{{"pitch", 20}}}};
    for (const JsonValue& settings : not_objects) {
        EXPECT_EQ(
            EffectParams::from_json(Kind::HighPitch, settings),
            (EffectParams{qm::domain::HighPitchParams{0.0f, PitchAlgorithm::Signalsmith, 2.0f}}));
        EXPECT_EQ(EffectParams::from_json(Kind::Censor, settings),
                  (EffectParams{qm::domain::CensorParams{0.25f, 0.5f}}));
        EXPECT_EQ(EffectParams::from_json(Kind::Room, settings),
                  (EffectParams{qm::domain::SpecParams{Kind::Room, {0.0f, 0.45f}}}));
    }
}

TEST(EffectParams, CustomEffectsKeepTheirSettingsAndAnswerNothing) {
    // The settings are not even an object here, yet they must survive unchanged, since nothing is
    // known about what a custom effect expects.
    const JsonValue settings = JsonArray{1, "two", JsonObject{{"pitch", 3}}};
    const auto params = EffectParams::from_json(EffectId::from_id("my-fx"), settings);
    ASSERT_TRUE(std::holds_alternative<qm::domain::CustomParams>(params.value));
    EXPECT_EQ(std::get<qm::domain::CustomParams>(params.value).settings, settings);
    EXPECT_EQ(params.get("pitch"), std::nullopt);
    EXPECT_EQ(params.get(""), std::nullopt);
}

TEST(EffectParams, GetAnswersOnlyTheKindsOwnKeysExactly) {
    const auto censor = EffectParams::from_json(Kind::Censor, JsonObject{});
    EXPECT_EQ(censor.get("volume"), 0.25f);
    EXPECT_EQ(censor.get("threshold"), 0.5f);
    EXPECT_EQ(censor.get("Volume"), std::nullopt);
    EXPECT_EQ(censor.get("pitch"), std::nullopt);
    const auto wobble = EffectParams::from_json(Kind::Wobble, JsonObject{});
    EXPECT_EQ(wobble.get("depth"), 1.0f);
    EXPECT_EQ(wobble.get("tremolo"), std::nullopt);
    const auto crunch = EffectParams::from_json(Kind::Crunch, JsonObject{});
    EXPECT_EQ(crunch.get("frequency"), std::nullopt);

    // A hand-made record with too few values answers nothing past its end.
    const EffectParams short_room{qm::domain::SpecParams{Kind::Room, {2.0f}}};
    EXPECT_EQ(short_room.get("space"), 2.0f);
    EXPECT_EQ(short_room.get("mix"), std::nullopt);
}

// Whatever a settings member holds, every parameter reads as a value of its range or choices.
TEST(EffectParams, AnyMemberValueYieldsAUsableParameter) {
    // Besides wrong JSON types, the list holds numbers that a float cannot represent: 1e308 is far
    // above the float maximum of about 3.4e38, so it has to be brought into range rather than
    // simply narrowed.
    const JsonValue bad_values[] = {
        JsonValue(kNaN),
        JsonValue(kInf),
        JsonValue(-kInf),
        JsonValue(1e308),
        JsonValue(-1e308),
        JsonValue(std::numeric_limits<std::uint64_t>::max()),
        JsonValue(std::numeric_limits<std::int64_t>::min()),
        JsonValue(-0.0),
        JsonValue("12"),
        JsonValue(""),
        JsonValue(true),
        JsonValue(),
        JsonArray{5},
        JsonObject{{"value", 5}},
    };
    for (const Kind kind : EffectId::ALL) {
        // The id is a temporary, so the specs must live in storage that outlasts it.
        for (const qm::domain::ParamSpec& target : EffectId(kind).param_specs()) {
            for (const JsonValue& bad : bad_values) {
                JsonObject settings;
                for (const qm::domain::ParamSpec& spec : EffectId(kind).param_specs()) {
                    // Only the target gets the bad value; its siblings are null and must still
                    // read as usable. The target is recognised by address, which works only while
                    // param_specs returns the same storage on each call. If it returned copies, no
                    // parameter would receive the bad value and the test would pass without
                    // testing anything.
                    settings.emplace(std::string(spec.key), &spec == &target ? bad : JsonValue());
                }
                const auto params = EffectParams::from_json(kind, settings);
                for (const qm::domain::ParamSpec& spec : EffectId(kind).param_specs()) {
                    SCOPED_TRACE(std::string(EffectId(kind).as_str()) + "." +
                                 std::string(spec.key));
                    const std::optional<float> value = params.get(spec.key);
                    // Must be an ASSERT, because the checks below dereference the value.
                    ASSERT_TRUE(value.has_value());
                    if (const auto* range = spec.range()) {
                        EXPECT_GE(*value, range->value_min);
                        EXPECT_LE(*value, range->value_max);
                    } else {
                        bool listed = false;
                        // A spec without a range is taken to have choices. The value has to equal
                        // one of them exactly, as a float between two choices would stand for
                        // neither.
                        for (const auto& choice : spec.choice()->choices) {
                            listed = listed || choice.value == *value;
                        }
                        EXPECT_TRUE(listed) << *value;
                    }
                }
            }
        }
    }
}

}  // namespace
