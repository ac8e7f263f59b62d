/*
 * Pins down the catalogue that effect_type_choices returns: its order, its unique keys, the
 * entries not offered, and the exact settings of selected presets. The first test checks the list
 * as a whole, the second holds the settings of every entry against the parameter specs of its
 * kind, found through spec_of, and the third compares whole JSON values. choice_of fetches entries
 * by key, so checks made through it do not depend on positions.
 */
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <quillmarsh/domain/effect_settings.hpp>
#include <quillmarsh/domain/effect_type_choices.hpp>

#include "catalogue_lookup.hpp"

namespace {

using qm::JsonObject;
using qm::JsonValue;
using qm::domain::effect_type_choices;
using qm::domain::EffectId;
using qm::domain::EffectTypeChoice;
using Kind = EffectId::Kind;

// The result refers into `list`, so the vector has to outlive it; the tests keep the list in a
// local first. An unknown key throws, which GoogleTest reports as a failure of the running test
// instead of handing back a wrong entry.
const EffectTypeChoice& choice_of(const std::vector<EffectTypeChoice>& list, std::string_view key) {
    for (const EffectTypeChoice& choice : list) {
        if (choice.key == key) {
            return choice;
        }
    }
    throw std::invalid_argument("no choice " + std::string(key));
}

TEST(EffectTypeChoices, ListOrderKeysAndOfferedFlags) {
    const auto list = effect_type_choices();
    ASSERT_EQ(list.size(), 32u);
    std::set<std::string_view> keys;
    std::set<std::string_view> hidden;
    for (const EffectTypeChoice& choice : list) {
        EXPECT_TRUE(keys.insert(choice.key).second) << choice.key;
        if (!choice.offered) {
            hidden.insert(choice.key);
        }
    }
    // Set equality fails in both directions: when another entry becomes hidden and when one of
    // these four becomes offered.
    EXPECT_EQ(hidden,
              (std::set<std::string_view>{"cartoon-kid", "demon", "high-pitch", "low-pitch"}));
    // Preset groups of Baby to Room in kind order, then the typed kinds.
    EXPECT_EQ(list.front().key, "baby");
    EXPECT_EQ(list[20].key, "helium");
    EXPECT_EQ(list.back().key, "tremolo");
    // Positions 0 to 19 are the presets and 20 starts the typed kinds, so the last pair compared
    // is 18 and 19. Equal neighbours pass, since several presets may share one kind.
    for (std::size_t i = 1; i < 20; ++i) {
        EXPECT_LE(list[i - 1].effect.kind(), list[i].effect.kind()) << list[i].key;
    }
    // Plain kinds carry no texts of their own: their cards show the kind's name and blurb.
    const EffectTypeChoice& censor = choice_of(list, "censor");
    EXPECT_EQ(censor.effect, EffectId(Kind::Censor));
    EXPECT_EQ(censor.label, "");
    EXPECT_EQ(censor.description, "");
    EXPECT_EQ(choice_of(list, "high-natural").label, "High Pitch");
}

// Every preset only writes parameters its kind has, with stored values and known choice keys.
TEST(EffectTypeChoices, PresetSettingsFitTheirKind) {
    for (const EffectTypeChoice& choice : effect_type_choices()) {
        SCOPED_TRACE(std::string(choice.key));
        const JsonValue settings = choice.settings();
        ASSERT_TRUE(settings.is_object());
        for (const auto& [key, value] : *settings.as_object()) {
            const qm::domain::ParamSpec& spec = spec_of(choice.effect.kind(), key);
            // A spec has either a range or a list of choices; the else branch relies on this when
            // it dereferences choice().
            if (const auto* range = spec.range()) {
                ASSERT_TRUE(value.number().has_value()) << key;
                // These are the bounds for stored values, which for some parameters are wider than
                // those of the control.
                EXPECT_GE(*value.number(), range->value_min) << key;
                EXPECT_LE(*value.number(), range->value_max) << key;
            } else {
                ASSERT_TRUE(value.is_string()) << key;
                bool known = false;
                for (const auto& option : spec.choice()->choices) {
                    known = known || option.key == *value.as_string();
                }
                EXPECT_TRUE(known) << key << " " << *value.as_string();
            }
        }
    }
}

TEST(EffectTypeChoices, PresetMembersKeepTheirNumberKinds) {
    const auto list = effect_type_choices();
    // The expected members spell out their number types: 10 is unsigned, -7 in the low preset is
    // signed, and 0.7 in the megaphone is a double beside an unsigned 0.
    EXPECT_EQ(choice_of(list, "high-natural").settings(),
              JsonValue(JsonObject{{"pitch", std::uint64_t{10}},
                                   {"algorithm", "natural"},
                                   {"formant", std::uint64_t{3}}}));
    EXPECT_EQ(
        choice_of(list, "low-natural").settings(),
        JsonValue(JsonObject{
            {"pitch", std::int64_t{-7}}, {"algorithm", "natural"}, {"formant", std::int64_t{-2}}}));
    EXPECT_EQ(choice_of(list, "megaphone").settings(),
              JsonValue(JsonObject{{"mode", "megaphone"},
                                   {"static", std::uint64_t{0}},
                                   {"squelch", 0.7},
                                   {"threshold", 0.4},
                                   {"feedback", 0.8}}));
    EXPECT_EQ(choice_of(list, "pop-star").settings(),
              JsonValue(JsonObject{{"key", "C"},
                                   {"scale", "major"},
                                   {"speed", std::uint64_t{20}},
                                   {"amount", std::uint64_t{1}},
                                   {"wobble", 0.5},
                                   {"melody", 1.4},
                                   {"harmony", "third"}}));
    EXPECT_EQ(choice_of(list, "cartoon-kid").settings().find("expression")->kind(),
              JsonValue::Kind::Unsigned);
    EXPECT_EQ(choice_of(list, "baby").settings(), qm::domain::default_settings_json(Kind::Baby));
    EXPECT_EQ(choice_of(list, "censor").settings(),
              qm::domain::default_settings_json(Kind::Censor));
}

}  // namespace
