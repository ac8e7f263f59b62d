// How the baby voice reads its settings object: user parameters, style, the "lab" tuning and
// the stored speaker pitch; and what its factory makes live or rebuilds.
#include "baby/baby_settings.hpp"

#include <cmath>
#include <limits>
#include <optional>

#include <gtest/gtest.h>

#include "effect_bench.hpp"

namespace qm::effects::baby {
namespace {

using bench::settings;

// Numbers outside a range go to its nearest bound, so a pitch of 1000 becomes 600, while a value
// of the wrong type, such as the string for expression, counts as missing and gives the default
// 1.45. Rounding works to the nearest hundredth: 0.006 becomes 0.01, not 0.
TEST(BabySettings, UserParametersAreClampedDefaultedAndRoundedToHundredths) {
    struct Case {
        const char* text;
        BabyParams expected;
    };
    const Case cases[] = {
        {"{}", {.pitch = 470.0, .expression = 1.45, .size = 1.6, .breath = 0.2}},
        {R"({"pitch": 333.333, "size": 1.234, "expression": 0.5, "breath": 0.006})",
         {.pitch = 333.33, .expression = 0.5, .size = 1.23, .breath = 0.01}},
        {R"({"pitch": 1000, "size": 0, "expression": "fast", "breath": -1})",
         {.pitch = 600.0, .expression = 1.45, .size = 1.0, .breath = 0.0}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(BabyParams::from_settings(settings(c.text)), c.expected) << c.text;
    }
}

TEST(BabySettings, LabTuningIsReadThenClampedAndSorted) {
    struct Case {
        const char* lab;
        // A pointer to member lets each row check one field of the result, so a pair that gets
        // swapped takes two rows with the same text.
        double BabyTuning::*member;
        double expected;
    };
    // Out-of-range numbers move to the bound, as 30000 does to 24000 for warpHiHz, but ignored
    // ones keep the default: null and a string leave sizeK at 0.23, and true does not count as 1
    // for nasal. Keys match by case, so SIZEK sets nothing.
    const Case cases[] = {
        // The pairs come out in ascending order.
        {R"({"alphaMin": 2.5, "alphaMax": 1.0})", &BabyTuning::alpha_min, 1.0},
        {R"({"alphaMin": 2.5, "alphaMax": 1.0})", &BabyTuning::alpha_max, 2.5},
        {R"({"warpLoHz": 9000, "warpHiHz": 2000})", &BabyTuning::warp_lo_hz, 2000.0},
        {R"({"warpLoHz": 9000, "warpHiHz": 2000})", &BabyTuning::warp_hi_hz, 9000.0},
        // Ranges on both sides; the values at the edges stay.
        {R"({"warpHiHz": 30000})", &BabyTuning::warp_hi_hz, 24000.0},
        {R"({"slowHz": 0})", &BabyTuning::slow_hz, 0.1},
        {R"({"slowHz": 50})", &BabyTuning::slow_hz, 50.0},
        {R"({"medianRefHz": 49.9})", &BabyTuning::median_ref_hz, 50.0},
        {R"({"medianRefHz": 400.1})", &BabyTuning::median_ref_hz, 400.0},
        {R"({"trimDb": -100})", &BabyTuning::trim_db, -24.0},
        {R"({"p15StartSt": 3})", &BabyTuning::p15_start_st, 0.0},
        {R"({"liftSt": -13})", &BabyTuning::lift_st, -12.0},
        // Integers of both signs are numbers too; anything else is ignored.
        {R"({"onsetMs": 120})", &BabyTuning::onset_ms, 120.0},
        {R"({"h1Db": -5})", &BabyTuning::h1_db, -5.0},
        {R"({"sizeK": "big"})", &BabyTuning::size_k, 0.23},
        {R"({"sizeK": null, "nasal": true})", &BabyTuning::nasal, 0.0},
        {R"({"SIZEK": 0.5})", &BabyTuning::size_k, 0.23},
    };
    for (const Case& c : cases) {
        // Rows hold only the inner object, which is wrapped here into a whole settings text such
        // as {"lab": {"slowHz": 0}}.
        const std::string text = std::string(R"({"lab": )") + c.lab + "}";
        EXPECT_EQ(BabyTuning::from_settings(settings(text)).*c.member, c.expected) << c.lab;
    }
    // A "lab" that is no object, or none at all, gives the defaults.
    EXPECT_EQ(BabyTuning::from_settings(settings(R"({"lab": [1, 2]})")), BabyTuning{});
    EXPECT_EQ(BabyTuning::from_settings(settings("{}")), BabyTuning{});
    // The settings value itself may be a bare number; reading it must still give the defaults.
    EXPECT_EQ(BabyTuning::from_settings(JsonValue(3.0)), BabyTuning{});
}

TEST(BabySettings, ClampingReplacesNonFiniteValuesByTheirDefaults) {
    BabyTuning tuning;
    // NaN compares false with both bounds, so a plain clamp would let it through. Infinity must
    // not end at a bound either: onset_breath goes back to 0.65.
    tuning.growl_ratio = std::numeric_limits<double>::quiet_NaN();
    tuning.onset_breath = std::numeric_limits<double>::infinity();
    tuning.lowcut_hz = -std::numeric_limits<double>::infinity();
    const BabyTuning clamped = tuning.clamped();
    EXPECT_EQ(clamped.growl_ratio, 2.0);
    EXPECT_EQ(clamped.onset_breath, 0.65);
    EXPECT_EQ(clamped.lowcut_hz, 0.0);
    // Every default lies inside its range, and the table names each field once.
    for (const BabyTuning::Field& field : BabyTuning::fields()) {
        // Each default is stated twice, as the member's initial value and as the table's fallback,
        // so a change to one needs the same change to the other.
        EXPECT_EQ(BabyTuning{}.*field.member, field.fallback) << field.key;
        EXPECT_LE(field.min, field.fallback) << field.key;
        EXPECT_GE(field.max, field.fallback) << field.key;
    }
    // Defaults must come through clamping unchanged, which also needs each sorted pair to start
    // out in ascending order.
    EXPECT_EQ(BabyTuning{}.clamped(), BabyTuning{});
}

TEST(BabySettings, OnlyAClassicStyleLeavesTheChildVoice) {
    struct Case {
        const char* text;
        BabyStyle::Kind kind;
    };
    const Case cases[] = {
        {"{}", BabyStyle::Kind::Child},  // the editor's default is classic; a stored effect
                                         // without the key predates it
        {R"({"style": "child"})", BabyStyle::Kind::Child},
        {R"({"style": "classic"})", BabyStyle::Kind::Classic},
        {R"({"style": "classic", "lab": {"h1Db": 9}})", BabyStyle::Kind::Classic},
        {"[]", BabyStyle::Kind::Child},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(BabyStyle::from_settings(settings(c.text)).kind, c.kind) << c.text;
    }
    // The lab tuning travels inside the style, so an h1Db of 9 must arrive there even when no
    // style is named.
    const BabyStyle child = BabyStyle::from_settings(settings(R"({"lab": {"h1Db": 9}})"));
    EXPECT_EQ(child.tuning.h1_db, 9.0);
}

TEST(BabySettings, AStoredSpeakerPitchMustBeAPositiveFiniteFloat) {
    struct Case {
        const char* text;
        std::optional<float> expected;
    };
    // The checks have to hold after the conversion to float: 1e300 and 1e-46 are both positive and
    // finite as doubles, yet one overflows and the other rounds to 0. A number in quotes is not
    // parsed.
    const Case cases[] = {
        {"{}", std::nullopt},
        {R"({"speakerMedianHz": -5})", std::nullopt},
        {R"({"speakerMedianHz": 0})", std::nullopt},
        {R"({"speakerMedianHz": "130"})", std::nullopt},
        {R"({"speakerMedianHz": 1e300})", std::nullopt},  // infinite as a float
        {R"({"speakerMedianHz": 1e-46})", std::nullopt},  // 0 as a float
        {R"({"speakerMedianHz": 130})", 130.0f},
        {R"({"speakerMedianHz": 97.5})", 97.5f},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(speaker_median_from_settings(settings(c.text)), c.expected) << c.text;
    }
}

TEST(BabyFactory, SendsTheFourLiveParametersAndRebuildsOnAStyleChange) {
    const EffectFactory* factory = bench::builtin_registry().find("baby");
    ASSERT_NE(factory, nullptr);
    EXPECT_TRUE(factory->is_async());
    // Ids are 0 pitch, 1 size, 2 expression and 3 breath, which differs from the field order of
    // BabyParams, where expression comes before size. Keys absent from the settings are still
    // sent, with their defaults 1.6 and 1.45.
    const ParamValues expected = {{0, 300.0f}, {1, 1.6f}, {2, 1.45f}, {3, 0.5f}};
    EXPECT_EQ(factory->param_values(settings(R"({"pitch": 300, "breath": 0.5})")), expected);

    struct Case {
        const char* before;
        const char* after;
        bool rebuild;
    };
    // What counts is the style each side resolves to, not the text: adding "child" to empty
    // settings changes nothing. Pitch and breath are among the live parameters, so changing them
    // needs no rebuild.
    const Case cases[] = {
        {"{}", R"({"style": "classic"})", true},  // a missing style is the child voice
        {"{}", R"({"style": "child"})", false},
        {R"({"style": "classic"})", R"({"style": "child"})", true},
        {R"({"pitch": 300})", R"({"pitch": 500, "breath": 0})", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(factory->needs_rebuild(settings(c.before), settings(c.after)), c.rebuild)
            << c.before << " -> " << c.after;
    }
}

}  // namespace
}  // namespace qm::effects::baby
