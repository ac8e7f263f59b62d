/*
 * Checks the functions that turn effects and editor state into what the screens show: the library
 * page, effect type cards, timing and price texts, shortened titles and the censor meter. Most are
 * called directly with made-up input and compared with complete results, usually from a table of
 * cases. The editor test differs in that it drives a script, because the parameter specs and the
 * meter depend on which effect is open for editing and on its unsaved draft.
 */
#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include <quillmarsh/desktop-core/effect_view_models.hpp>
#include <quillmarsh/desktop-core/timing_price_texts.hpp>

#include "channel_fixture.hpp"

namespace qm::core::testing {
namespace {

namespace li = library_item;

// `total` robot effects "fx-00", … (display order reversed), the first `offered` of them in the
// extension.
std::vector<api::VoiceEffectDto> library_of(std::size_t total, std::size_t offered) {
    // Display order runs against list order here, so a page that simply kept the list's order
    // would show up in the tests that compare ids.
    std::vector<api::VoiceEffectDto> effects = reversed_library(total);
    for (std::size_t i = 0; i < total; ++i) {
        effects[i].in_extension = i < offered;
    }
    return effects;
}

// Counts real effects and leaves out the add tile and the free-slot item, which share the same
// list.
std::size_t effect_items(const std::vector<LibraryItem>& items) {
    return static_cast<std::size_t>(std::count_if(items.begin(), items.end(), [](const auto& i) {
        return std::holds_alternative<li::Effect>(i);
    }));
}

TEST(LibraryPage, SlotsAddTileAndFreeSlots) {
    struct Case {
        std::size_t total;
        std::size_t offered;
        std::vector<LibraryItem> slots_tail;  // what follows the effect items
        bool library_starts_with_add;
    };
    // Up to nine slots are filled out. With none offered, the add tile and 8 free slots make nine;
    // with 8 offered, the add tile is the ninth. Once nine or more are offered, the add tile moves
    // to the front of the library, unless the library already holds 100 effects.
    const Case cases[] = {
        {10, 0, {li::AddTile{}, li::FreeSlots{8}}, false},
        {10, 8, {li::AddTile{}}, false},  // the last free slot is the add tile itself
        {99, 9, {}, true},
        {100, 8, {li::FreeSlots{1}}, false},  // full library: no add tile anywhere
        {100, 9, {}, false},
        {12, 11, {}, true},  // more than nine offered: no free slots
    };
    for (const Case& c : cases) {
        const LibraryPage page = library_page_model(library_of(c.total, c.offered), "");
        EXPECT_EQ(page.extension_count, c.offered);
        EXPECT_EQ(page.library_count, c.total - c.offered);
        // Stops the test on a mismatch, since the tail below starts `offered` items in and would
        // lie past the end of a shorter list.
        ASSERT_EQ(effect_items(page.slots), c.offered) << c.total << "/" << c.offered;
        const std::vector<LibraryItem> tail(page.slots.begin() + static_cast<long>(c.offered),
                                            page.slots.end());
        EXPECT_EQ(tail, c.slots_tail) << c.total << "/" << c.offered;
        // The library may be empty, so this is checked before its front is read.
        const bool starts_with_add =
            !page.library.empty() && std::holds_alternative<li::AddTile>(page.library.front());
        EXPECT_EQ(starts_with_add, c.library_starts_with_add) << c.total << "/" << c.offered;
        EXPECT_EQ(effect_items(page.library), c.total - c.offered);
    }
}

TEST(LibraryPage, DisplayOrderKeepsLibraryOrderForEqualPositions) {
    // Sorted by position this gives -1, 2, 2, 2, 5. The three ties must keep the order they have
    // here, and tie-2, being in the extension, goes to the slots instead of the library.
    const std::vector effects{fx("late", "robot", 5), fx("tie-1", "radio", 2),
                              fx("tie-2", "robot", 2, true), fx("tie-3", "giant", 2),
                              fx("first", "custom-fx", -1)};
    const LibraryPage page = library_page_model(effects, "");
    EXPECT_EQ(page.slots[0], LibraryItem(li::Effect{"tie-2", domain::EffectId::Robot}));
    const std::vector<LibraryItem> library{
        li::Effect{"first", domain::EffectId::custom("custom-fx")},
        li::Effect{"tie-1", domain::EffectId::Radio},
        li::Effect{"tie-3", domain::EffectId::Giant},
        li::Effect{"late", domain::EffectId::Robot},
    };
    EXPECT_EQ(page.library, library);

    // The choices number all five effects, those in the extension included. The number is the
    // place after sorting, not the stored position: "first" has position -1 and gets 1.
    std::vector<std::string> labels;
    for (const PositionChoice& choice : effect_choice_labels(effects)) {
        labels.push_back(std::to_string(choice.number) + "|" + choice.label);
    }
    EXPECT_EQ(labels,
              (std::vector<std::string>{"1|1 \u2014 first", "2|2 \u2014 tie-1", "3|3 \u2014 tie-2",
                                        "4|4 \u2014 tie-3", "5|5 \u2014 late"}));
}

TEST(LibraryPage, SearchFiltersFromSevenEffectsByTitleOrTypeName) {
    std::vector<api::VoiceEffectDto> effects = library_of(7, 0);
    effects[0].title = "Boss Voice";
    effects[1].title = "";  // found through its type's name, "Robot"
    effects[1].type = "robot";
    effects[2].title = "\u00C9CHO";
    // Takes the robot type away from the remaining effects, so that a search for the type name
    // finds just the first two.
    for (std::size_t i = 2; i < effects.size(); ++i) {
        effects[i].type = "radio";
    }

    // Collects the ids in page order and skips items that are not effects.
    const auto shown = [](const LibraryPage& page) {
        std::vector<std::string> ids;
        for (const LibraryItem& item : page.library) {
            if (const auto* effect = std::get_if<li::Effect>(&item)) {
                ids.push_back(effect->effect_id);
            }
        }
        return ids;
    };
    EXPECT_EQ(shown(library_page_model(effects, "  boss ")), (std::vector<std::string>{"fx-00"}));
    EXPECT_EQ(shown(library_page_model(effects, "ROBOT")),
              (std::vector<std::string>{"fx-01", "fx-00"}));  // fx-00 is a robot too
    EXPECT_EQ(shown(library_page_model(effects, "\u00E9cho")), (std::vector<std::string>{"fx-02"}));
    EXPECT_EQ(shown(library_page_model(effects, " \t")).size(), 7u);
    EXPECT_TRUE(library_page_model(effects, "").search_shown);

    // Six outside the extension: no search field, the text is ignored.
    effects[6].in_extension = true;
    const LibraryPage six = library_page_model(effects, "boss");
    EXPECT_FALSE(six.search_shown);
    // "boss" would match a single effect, so six results show that the text was not applied.
    EXPECT_EQ(shown(six).size(), 6u);
}

TEST(EffectTypeCards, OfferedChoicesAndTheBodyOfANewEffect) {
    const std::vector<EffectTypeCard> cards = effect_type_cards();
    ASSERT_FALSE(cards.empty());
    EXPECT_EQ(cards.front().key, "baby");
    EXPECT_EQ(cards.front().name, "Baby");
    for (const EffectTypeCard& card : cards) {
        EXPECT_NE(card.key, "cartoon-kid");  // not offered
        EXPECT_FALSE(card.name.empty());
        EXPECT_FALSE(card.blurb.empty()) << card.key;
    }

    // The card's key is not the effect's type: "robot-chord" stands for type "robot" with a chord
    // setting already filled in. Position and extension membership are left out of the body.
    const std::optional<JsonValue> body = create_effect_body("robot-chord");
    ASSERT_TRUE(body);
    EXPECT_EQ(*body->find("title"), JsonValue("Robot Chord"));
    EXPECT_EQ(*body->find("type"), JsonValue("robot"));
    EXPECT_EQ(*body->find("settings")->find("chord"), JsonValue("fifth"));
    EXPECT_EQ(body->find("position"), nullptr);
    EXPECT_EQ(body->find("inExtension"), nullptr);
    EXPECT_FALSE(create_effect_body("cartoon-kid"));
    // Keys are matched with exact case.
    EXPECT_FALSE(create_effect_body("Robot-Chord"));
}

TEST(TimingTexts, ClockChoicesAndMinutes) {
    struct Clock {
        std::int32_t ms;
        const char* text;
    };
    // Part seconds round up: 59,001 ms becomes 60 s and prints 1:00. Negative times print as zero.
    // The largest value rounds up to 2,147,484 s, which is 35,791 minutes and 24 seconds, so the
    // rounding must not overflow 32 bits.
    for (const Clock& c : {Clock{1, "0:01"}, Clock{0, "0:00"}, Clock{-5, "0:00"},
                           Clock{61'000, "1:01"}, Clock{60'000, "1:00"}, Clock{59'001, "1:00"},
                           Clock{std::numeric_limits<std::int32_t>::max(), "35791:24"}}) {
        EXPECT_EQ(timing_texts(c.ms, 0).duration, c.text) << c.ms;
        EXPECT_EQ(timing_texts(0, c.ms).cooldown, c.text) << c.ms;
    }

    // The current value is among the choices in ascending order, here between 20,000 and 30,000.
    // Even an odd value such as -1 is kept and then comes first.
    EXPECT_EQ(timing_choices(TimingKind::Duration, 25'000),
              (std::vector<std::int32_t>{5'000, 10'000, 15'000, 20'000, 25'000, 30'000, 45'000,
                                         60'000, 120'000}));
    EXPECT_EQ(timing_choices(TimingKind::Cooldown, 30'000).size(), 9u);
    EXPECT_EQ(timing_choices(TimingKind::Cooldown, -1).front(), -1);

    struct Minutes {
        std::int32_t ms;
        const char* short_text;
        const char* long_text;
    };
    // The milliseconds are divided by 60,000 without rounding to a fixed number of places: whole
    // minutes show no decimals, and 20,000 ms shows the full digits of a third. Zero has words of
    // its own.
    for (const Minutes& m : {Minutes{0, "Off", "None"}, Minutes{90'000, "1.5m", "1.5 min"},
                             Minutes{60'000, "1m", "1 min"}, Minutes{1'800'000, "30m", "30 min"},
                             Minutes{20'000, "0.3333333333333333m", "0.3333333333333333 min"}}) {
        EXPECT_EQ(minutes_text(m.ms, TextForm::Short), m.short_text) << m.ms;
        EXPECT_EQ(minutes_text(m.ms, TextForm::Long), m.long_text) << m.ms;
    }
}

TEST(PriceTexts, OptionsChoicesAndLabels) {
    const auto sku = [](std::uint32_t bits) {
        return "larkmoss_voiceChange_" + std::to_string(bits);
    };
    // The first option has no SKU, which the labels below show as "Free".
    EXPECT_EQ(bits_price_options(),
              (std::vector<std::optional<std::string>>{std::nullopt, sku(100), sku(200), sku(300),
                                                       sku(500), sku(1000)}));

    const std::vector<std::string> more = bits_product_choices(false, std::nullopt);
    EXPECT_EQ(more.size(), 29u - 5u);
    EXPECT_EQ(more.front(), sku(10));
    EXPECT_EQ(more.back(), sku(2000));
    // The test product sorts first by its one Bit; an unknown current SKU adds nothing.
    const std::vector<std::string> with_test = bits_product_choices(true, "made-up");
    EXPECT_EQ(with_test.front(), std::string(test_sku));
    EXPECT_EQ(with_test.size(), more.size() + 1);

    struct Label {
        std::optional<std::string> sku;
        BitsProductLabel label;
    };
    // A SKU that is not known gets the same label as no SKU at all, with the last flag set in both
    // cases.
    const Label labels[] = {
        {std::string(test_sku), {"Test \u00B7 1 Bit", "Test", false}},
        {sku(1500), {"1,500 Bits", "1,500", false}},
        {"made-up", {"Free", "Free", true}},
        {std::nullopt, {"Free", "Free", true}},
    };
    for (const Label& l : labels) {
        EXPECT_EQ(bits_product_label(l.sku), l.label) << l.sku.value_or("none");
    }
    EXPECT_FALSE(on_partner_allow_list(""));
}

TEST(TruncateChars, CutsCharactersAndDropsTheTrailingSpace) {
    struct Case {
        const char* text;
        std::size_t n;
        const char* out;
    };
    // The ellipsis counts towards the limit. For "Hello world" and 7, six characters remain,
    // "Hello " loses its space, and the result has six characters in all. With a limit of 0 the
    // ellipsis still appears, but an empty text stays empty.
    const Case cases[] = {
        {"Hello world", 7, "Hello\u2026"},
        {"Hello world", 11, "Hello world"},
        {"Hello world", 1, "\u2026"},
        {"Hello world", 0, "\u2026"},
        {"\u00E9\u00E9\u00E9\u00E9", 3, "\u00E9\u00E9\u2026"},
        {"  Hi there", 5, "  Hi\u2026"},  // leading space stays
        {"a \u00A0b", 3, "a\u2026"},      // a no-break space is white space too
        {"", 0, ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(truncate_chars(c.text, c.n), c.out) << c.text << " " << c.n;
    }
}

TEST(EditorViewModels, ParameterSpecsAndTheCensorMeterFollowTheDraft) {
    ChannelScript script;
    std::vector<api::VoiceEffectDto> effects{fx("c", "censor", 1), fx("r", "robot", 2)};
    effects[0].settings = JsonObject{{"threshold", 0.25}};
    script.load(effects, voting(false));
    // Neither a spec nor a meter exists until an effect has been opened for editing.
    EXPECT_FALSE(effect_param_spec(script.state, 0));
    EXPECT_FALSE(censor_meter(script.state));

    script.send(msg::EffectCardAction{card_action::Edit{"c"}});
    ASSERT_TRUE(effect_param_spec(script.state, 1));
    EXPECT_EQ(effect_param_spec(script.state, 1)->key, "volume");
    // The censor effect has two parameters, at 0 and 1; an index past the end gives nothing.
    EXPECT_FALSE(effect_param_spec(script.state, 2));

    script.state.mic_muted = false;
    struct Case {
        float mic_db;
        float level;
        bool above;
    };
    // The level is 10^(dB/20), cut off at 1: -20 dB gives 0.1, below the threshold of 0.25; -6 dB
    // gives about 0.501, above it; 6 dB would be about 1.995 and becomes 1. Minus infinity and NaN
    // must both come out as 0.
    for (const Case& c :
         {Case{-20.0f, 0.1f, false}, Case{-6.0f, 0.501187f, true}, Case{6.0f, 1.0f, true},
          Case{-std::numeric_limits<float>::infinity(), 0.0f, false},
          Case{std::numeric_limits<float>::quiet_NaN(), 0.0f, false}}) {
        script.state.mic_level_db = c.mic_db;
        const std::optional<CensorMeter> meter = censor_meter(script.state);
        ASSERT_TRUE(meter);
        EXPECT_FLOAT_EQ(meter->threshold, 0.25f);
        EXPECT_NEAR(meter->level, c.level, 1e-5f) << c.mic_db;
        EXPECT_EQ(meter->above, c.above) << c.mic_db;
    }
    script.state.mic_muted = true;
    EXPECT_EQ(censor_meter(script.state)->level, 0.0f);

    // Dragging the threshold moves the meter's line before anything is saved.
    script.send(msg::EditEffect{effect_edit::ParamValue{0.75f, 0}});
    EXPECT_FLOAT_EQ(censor_meter(script.state)->threshold, 0.75f);

    // Opening another effect replaces the draft: the meter goes away, and index 1 now names a
    // parameter of the robot effect.
    script.send(msg::EffectCardAction{card_action::Edit{"r"}});
    EXPECT_FALSE(censor_meter(script.state));
    EXPECT_EQ(effect_param_spec(script.state, 1)->key, "chord");
}

}  // namespace
}  // namespace qm::core::testing
