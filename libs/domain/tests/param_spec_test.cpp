/*
 * Checks the parameter tables of the effect kinds and the behaviour of ParamSpec on top of them.
 * The table tests walk EffectId::ALL to hold every list to the same structural rules, then fix key
 * order, choice values and the ranges where control and storage differ. The later tests look specs
 * up by kind and key through spec_of and follow a stored value to its display value, its text, and
 * the question whether its control is enabled. Many expectations rest on the table contents, so a
 * change to a table can require one here.
 */
#include <cmath>
#include <limits>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <quillmarsh/domain/effect_params.hpp>
#include <quillmarsh/domain/param_spec.hpp>
#include <quillmarsh/domain/param_tables.hpp>

#include "catalogue_lookup.hpp"

namespace {

using qm::domain::EffectId;
using qm::domain::ParamSpec;
using qm::domain::ParamUnit;
using Kind = EffectId::Kind;

constexpr float kFloatNaN = std::numeric_limits<float>::quiet_NaN();

// Copies the keys in table order, so comparing the result with a vector checks the order as well
// as the names.
std::vector<std::string> keys_of(Kind kind) {
    std::vector<std::string> keys;
    for (const ParamSpec& spec : EffectId(kind).param_specs()) {
        keys.emplace_back(spec.key);
    }
    return keys;
}

TEST(ParamTables, EveryListIsWellFormed) {
    for (const Kind kind : EffectId::ALL) {
        const EffectId id(kind);
        std::set<std::string_view> keys;
        for (const ParamSpec& spec : id.param_specs()) {
            SCOPED_TRACE(std::string(id.as_str()) + " " + std::string(spec.key));
            EXPECT_TRUE(keys.insert(spec.key).second) << "duplicate key";
            // The structural flag and the presence of a choice list must agree; a numeric range is
            // therefore not structural.
            EXPECT_EQ(spec.structural, spec.choice() != nullptr);
            if (const auto* range = spec.range()) {
                EXPECT_LE(range->ui_min, range->ui_max);
                EXPECT_LE(range->value_min, range->value_max);
                EXPECT_GT(range->step, 0.0f);
            } else {
                // An assertion that ends the test, because a spec with neither range nor choices
                // has nothing the loop below could walk.
                ASSERT_FALSE(spec.choice()->choices.empty());
                std::set<float> values;
                for (const auto& choice : spec.choice()->choices) {
                    // Two rows with one value could not be told apart once stored, since what is
                    // kept is the float and not the key.
                    EXPECT_TRUE(values.insert(choice.value).second) << "duplicate value";
                }
            }
            if (spec.only_with) {
                // The controlling parameter exists and offers every allowed key.
                const ParamSpec& controller = spec_of(kind, spec.only_with->key);
                // Stops before the loop dereferences choice(): a parameter with a numeric range
                // cannot serve as a controller, as the condition names choice keys.
                ASSERT_NE(controller.choice(), nullptr);
                for (const std::string_view allowed : spec.only_with->allowed) {
                    bool found = false;
                    for (const auto& choice : controller.choice()->choices) {
                        found = found || choice.key == allowed;
                    }
                    EXPECT_TRUE(found) << allowed;
                }
            }
        }
        // Kinds without an info record are skipped. Where there is one, defaults and params are
        // matched by position, so their lengths have to be equal.
        if (const qm::domain::EffectInfo* info = id.info()) {
            ASSERT_EQ(info->defaults.size(), info->params.size());
        }
    }
}

TEST(ParamTables, ListsInControlOrder) {
    using V = std::vector<std::string>;
    EXPECT_EQ(keys_of(Kind::HighPitch), (V{"pitch", "algorithm", "formant"}));
    EXPECT_EQ(keys_of(Kind::Censor), (V{"threshold", "volume"}));
    EXPECT_EQ(keys_of(Kind::Crunch), (V{"distortion", "oversample"}));
    EXPECT_EQ(keys_of(Kind::Baby), (V{"pitch", "size", "expression", "breath", "style"}));
    EXPECT_EQ(keys_of(Kind::Radio), (V{"mode", "static", "squelch", "threshold", "feedback"}));
    EXPECT_EQ(keys_of(Kind::PitchSnap),
              (V{"key", "scale", "speed", "amount", "wobble", "melody", "harmony"}));
    EXPECT_EQ(keys_of(Kind::Room), (V{"space", "mix"}));

    // Works for choice parameters alone, since it dereferences choice() without a check; a range
    // parameter must not be passed here.
    const auto values = [](Kind kind, std::string_view key) {
        std::vector<float> out;
        for (const auto& choice : spec_of(kind, key).choice()->choices) {
            out.push_back(choice.value);
        }
        return out;
    };
    // Oversampling factors, and algorithms listed out of value order.
    EXPECT_EQ(values(Kind::Crunch, "oversample"), (std::vector<float>{1, 2, 4}));
    EXPECT_EQ(values(Kind::LowPitch, "algorithm"), (std::vector<float>{1, 2, 0}));
    const auto keys = spec_of(Kind::PitchSnap, "key").choice()->choices;
    // Ends the test on a wrong size, so that front() and back() are not called on an empty list.
    ASSERT_EQ(keys.size(), 12u);
    EXPECT_EQ(keys.front().key, "C");
    EXPECT_EQ(keys.back().key, "B");
    EXPECT_EQ(keys.back().value, 11.0f);
}

TEST(ParamTables, ControlAndStoredRangesDifferOnlyWhereMeant) {
    std::set<std::string> differing;
    for (const Kind kind : EffectId::ALL) {
        for (const ParamSpec& spec : EffectId(kind).param_specs()) {
            const auto* r = spec.range();
            // One differing bound is enough to count. For example, vintage.frequency shows at most
            // 4000 while 20000 can be stored, so its upper bounds differ.
            if (r && (r->ui_min != r->value_min || r->ui_max != r->value_max)) {
                differing.insert(std::string(EffectId(kind).as_str()) + "." +
                                 std::string(spec.key));
            }
        }
    }
    // A parameter whose two ranges are made to differ has to be added here, and one whose ranges
    // become equal has to be removed.
    EXPECT_EQ(differing,
              (std::set<std::string>{"crunch.distortion", "giant.size", "high-pitch.pitch",
                                     "low-pitch.pitch", "vintage.frequency"}));
}

// The position enums are what the effects index with: a list whose rows do not follow its enum
// must be caught where the tables are compiled.
TEST(ParamList, RowsMustFollowTheirEnumAndCarryTheirDefaults) {
    using qm::domain::param_list;
    using qm::domain::percent_param;
    using qm::domain::RadioParam;
    enum class Two : std::uint16_t { First, Second };
    constexpr auto in_order = param_list<Two>({{Two::First, percent_param("a", "A"), 0.25f},
                                               {Two::Second, percent_param("b", "B"), 0.75f}});
    // A list in the wrong order still compiles; param_list merely records the fact in
    // rows_in_order. The table's owner has to assert that flag for the mistake to stop the build.
    constexpr auto swapped = param_list<Two>({{Two::Second, percent_param("b", "B"), 0.75f},
                                              {Two::First, percent_param("a", "A"), 0.25f}});
    static_assert(in_order.rows_in_order && !swapped.rows_in_order);
    // Lookup goes by enum position: Two::Second is 1, which selects the row with key "b" and
    // default 0.75.
    static_assert(in_order.spec(Two::Second).key == "b" &&
                  in_order.default_value(Two::Second) == 0.75f);

    constexpr const auto& radio = qm::domain::kRadioParams;
    static_assert(radio.spec(RadioParam::Threshold).key == "threshold");
    static_assert(radio.range(RadioParam::Feedback).value_max == 1.0f);
    // Compares addresses, not contents: the generic view from EffectId must look at the very
    // arrays that RadioParam indexes, so that both ways of access cannot drift apart.
    EXPECT_EQ(EffectId(Kind::Radio).param_specs().data(), radio.specs.data());
    EXPECT_EQ(EffectId(Kind::Radio).info()->defaults.data(), radio.defaults.data());
}

// Low pitch is stored as a negative number and shown as a positive one. Going to the display
// clamps to the control's range, going back clamps to the stored range: -24 becomes 24 and then
// 20, while 40 becomes -40 and then -24. A round trip can therefore lose the value, as -24 is
// shown as 20 and 20 is stored as -20.
TEST(ParamSpec, DisplayConversionsNegateThenClamp) {
    const ParamSpec& low = spec_of(Kind::LowPitch, "pitch");
    EXPECT_EQ(low.to_display(-12.0f), 12.0f);
    EXPECT_EQ(low.to_display(-24.0f), 20.0f);
    EXPECT_EQ(low.to_display(3.0f), 0.0f);
    EXPECT_EQ(low.from_display(20.0f), -20.0f);
    EXPECT_EQ(low.from_display(40.0f), -24.0f);
    EXPECT_EQ(low.from_display(0.0f), 0.0f);
    // EXPECT_EQ treats both zeros as equal, so the sign bit needs a check of its own; a minus zero
    // could otherwise show up as a sign in the text.
    EXPECT_FALSE(std::signbit(low.from_display(0.0f)));  // plus zero, not minus zero
    EXPECT_FALSE(std::signbit(low.to_display(-0.0f)));
    // NaN passes through the clamp and is not turned into a bound.
    EXPECT_TRUE(std::isnan(low.to_display(kFloatNaN)));

    const ParamSpec& vintage = spec_of(Kind::Vintage, "frequency");
    // The same number meets two limits: 20000 is cut to the control's 4000 on the way out but is a
    // legal stored value on the way in.
    EXPECT_EQ(vintage.to_display(20000.0f), 4000.0f);
    EXPECT_EQ(vintage.from_display(20000.0f), 20000.0f);
    EXPECT_EQ(vintage.from_display(-std::numeric_limits<float>::infinity()), 20.0f);

    const ParamSpec& mode = spec_of(Kind::Radio, "mode");
    EXPECT_EQ(mode.to_display(7.0f), 7.0f);  // choices pass through
    EXPECT_EQ(mode.from_display(-3.0f), -3.0f);
}

// Text is made from the display value, so negation and clamping come first: a stored size of -6
// reads "+6.0", and a stored pitch of 24 reads "Level 20". Units are joined by a no-break space,
// which an ordinary space in an expected text would not match.
TEST(ParamSpec, FormatValue) {
    struct Case {
        Kind kind;
        const char* key;
        float stored;
        std::string text;
    };
    // Volume is a linear gain shown in decibels: 20 * log10(0.5) is about -6.02, and a gain of 0
    // gives minus infinity. Breath of 0.005f is slightly below 0.005 as a float, so a plain cast
    // times 100 would round to 0 instead of 1. A choice value without a row, such as oversample 3,
    // reads "None".
    const Case cases[] = {
        {Kind::Giant, "size", -6.0f, "+6.0" + kNbsp + "st"},
        {Kind::HighPitch, "formant", 2.0f, "-2.0" + kNbsp + "st"},
        {Kind::HighPitch, "formant", 0.0f, "0.0" + kNbsp + "st"},
        {Kind::HighPitch, "formant", 0.02f, "-0.0" + kNbsp + "st"},  // sign taken before rounding
        {Kind::HighPitch, "formant", -0.04f, "0.0" + kNbsp + "st"},  // no "+" on a zero
        {Kind::Censor, "volume", 0.5f, "-6.0" + kNbsp + "dB"},
        {Kind::Censor, "volume", 1.0f, "0.0" + kNbsp + "dB"},
        {Kind::Censor, "volume", 0.0f, "-Infinity" + kNbsp + "dB"},
        {Kind::Censor, "volume", 0.996f, "-0.0" + kNbsp + "dB"},
        {Kind::Censor, "threshold", 7.0f, "0.0" + kNbsp + "dB"},
        {Kind::Crunch, "distortion", 0.8f, "80" + kNbsp + "%"},
        {Kind::Crunch, "distortion", 50.0f, "100" + kNbsp + "%"},
        {Kind::Baby, "breath", 0.005f, "1" + kNbsp + "%"},  // 0.5 through the shortest text
        {Kind::Tremolo, "tremolo", 0.1f, "0.1" + kNbsp + "Hz"},
        {Kind::Tremolo, "tremolo", 5.0f, "5" + kNbsp + "Hz"},
        {Kind::Intergalactic, "frequency", -250.5f, "-250.5" + kNbsp + "Hz"},
        {Kind::Baby, "size", 1.6f,
         "\u00D7"
         "1.60"},
        {Kind::PitchSnap, "melody", 1.125f,
         "\u00D7"
         "1.13"},  // half away from zero
        {Kind::Wobble, "frequency", 10.0f, "10.0" + kNbsp + "Wobbles"},
        {Kind::Wobble, "frequency", 0.25f, "0.3" + kNbsp + "Wobbles"},
        {Kind::PitchSnap, "speed", 20.0f, "20" + kNbsp + "ms"},
        {Kind::HighPitch, "pitch", 24.0f, "Level" + kNbsp + "20"},
        {Kind::LowPitch, "pitch", -7.0f, "Level" + kNbsp + "7"},
        {Kind::Crunch, "oversample", 4.0f, "4x"},
        {Kind::Crunch, "oversample", 3.0f, "None"},
        {Kind::Crunch, "oversample", kFloatNaN, "None"},
        {Kind::PitchSnap, "scale", 4.0f, "One Note"},
        {Kind::Tremolo, "tremolo", kFloatNaN, "NaN" + kNbsp + "Hz"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(spec_of(c.kind, c.key).format_value(c.stored), c.text)
            << EffectId(c.kind).as_str() << " " << c.key << " " << c.stored;
    }
}

// The text lists the labels of the allowed choices, not their keys, joined with "or". The argument
// says in which kind's list the controlling parameter is looked up, and a spec without a condition
// gives no text at all.
TEST(ParamSpec, OnlyWithText) {
    EXPECT_EQ(spec_of(Kind::Radio, "static").only_with_text(Kind::Radio),
              "Only with Walkie-Talkie or Radio");
    EXPECT_EQ(spec_of(Kind::Radio, "feedback").only_with_text(Kind::Radio), "Only with Megaphone");
    EXPECT_EQ(spec_of(Kind::HighPitch, "formant").only_with_text(Kind::HighPitch),
              "Only with Natural");
    EXPECT_EQ(spec_of(Kind::Radio, "mode").only_with_text(Kind::Radio), std::nullopt);
    // Asked within a list that lacks the controlling parameter: the keys themselves.
    EXPECT_EQ(spec_of(Kind::Radio, "static").only_with_text(Kind::Room),
              "Only with walkie or radio");
}

TEST(ParamSpec, IsEnabledFollowsTheControllingChoice) {
    using qm::JsonObject;
    using qm::domain::EffectParams;
    const ParamSpec& formant = spec_of(Kind::HighPitch, "formant");
    // Sets the algorithm alone, because that is the parameter on which the formant's state
    // depends.
    const auto high = [](const char* algorithm) {
        return EffectParams::from_json(Kind::HighPitch, JsonObject{{"algorithm", algorithm}});
    };
    EXPECT_FALSE(formant.is_enabled(Kind::HighPitch, high("signalsmith")));
    EXPECT_TRUE(formant.is_enabled(Kind::HighPitch, high("natural")));
    EXPECT_FALSE(formant.is_enabled(Kind::HighPitch, high("tone-compat")));

    const ParamSpec& feedback = spec_of(Kind::Radio, "feedback");
    const ParamSpec& static_level = spec_of(Kind::Radio, "static");
    // The two parameters split the modes between them: static applies to walkie and radio,
    // feedback to megaphone, so exactly one is enabled in each round.
    for (const char* mode : {"walkie", "radio", "megaphone"}) {
        const auto params = EffectParams::from_json(Kind::Radio, JsonObject{{"mode", mode}});
        EXPECT_EQ(feedback.is_enabled(Kind::Radio, params), std::string(mode) == "megaphone");
        EXPECT_EQ(static_level.is_enabled(Kind::Radio, params), std::string(mode) != "megaphone");
    }

    // A value that matches no choice disables; parameters without a controller stay enabled.
    const EffectParams odd{qm::domain::SpecParams{Kind::Radio, {7.0f, 0.5f, 0.5f, 0.5f, 0.5f}}};
    EXPECT_FALSE(feedback.is_enabled(Kind::Radio, odd));
    EXPECT_TRUE(spec_of(Kind::Radio, "mode").is_enabled(Kind::Radio, odd));
    // Parameters of another kind answer nothing for the controller: enabled.
    const auto room = EffectParams::from_json(Kind::Room, JsonObject{});
    EXPECT_TRUE(feedback.is_enabled(Kind::Radio, room));
}

}  // namespace
