/*
 * Tests the effect card from its small value functions up to the card as drawn and clicked. A test
 * sets up a core state and a motion state with the two builders, lays the card out in a simulator
 * through card_sim, finds elements by accessibility id or text, and compares the actions that
 * clicks published. Between the two levels, the face tests cover the value that decides whether a
 * drawn card may be kept for the next frame. Records are often references into the builder's
 * state, so the builder has to outlive their use.
 */
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <quillmarsh/design-system/fonts.hpp>
#include <quillmarsh/desktop-core/status_view_models.hpp>
#include <quillmarsh/screens/effects/effect_card.hpp>
#include <quillmarsh/ui-testing/accessible_lines.hpp>
#include <quillmarsh/ui/core/accessible_tree.hpp>

#include "effects/view_parts.hpp"
#include "effects_fixture.hpp"

namespace qm::screens {
namespace {

using namespace std::chrono_literals;
using testing::activate;
using testing::card_actions;
using testing::CoreBuilder;
using testing::effect;
using testing::MotionBuilder;
using ui::testing::by_id;
using ui::testing::by_text;
using Sim = ui::testing::Simulator<EffectsMessage>;

// The width used unless a test passes its own; the name-length cases below allow 14 characters at
// this width.
constexpr float kCardWidth = 160.0f;

// The card is told its width as a number and the container is fixed to the same one, so a test
// that changes the width has to change both. Passing it through here keeps them equal.
ui::ElementOf<EffectsMessage> framed_card(const core::CoreState& core,
                                          const motion::MotionState& motion,
                                          const api::VoiceEffectDto& record, float width) {
    return ui::Container<EffectsMessage>(effect_card(core, motion, record, width))
        .width(ui::Length::fixed(width))
        .height(ui::Length::fixed(224))
        .padding(ui::Padding::all(20));
}

Sim card_sim(const core::CoreState& core, const motion::MotionState& motion,
             const api::VoiceEffectDto& record, float width = kCardWidth) {
    // Done before the simulator is built, so that text is laid out with the embedded fonts. It
    // runs again for each simulator, several times within one test process.
    ds::register_embedded_fonts();
    // The window is 40 larger than the frame both ways: 264 is the frame's 224 plus 40, and the
    // default width of 160 gives 200.
    return Sim(framed_card(core, motion, record, width), {.window = {width + 40, 264}});
}

// Needs a loaded library with at least one effect. The result is a reference into the core state
// and ends with it.
const api::VoiceEffectDto& first(const core::CoreState& core) {
    return core.library->front();
}

TEST(EffectCardValues, NameLengthFollowsTheCardWidth) {
    struct Case {
        float width;
        std::size_t chars;
    };
    // Between 100 and 160 the width grows by 60 and the name by 6 characters. Zero, negative and
    // NaN widths all get the minimum of 4, and infinity gets a finite cap. The last two matter
    // because converting such a float straight to an integer is undefined.
    for (const Case& c : std::vector<Case>{{100, 8},
                                           {160, 14},
                                           {0, 4},
                                           {-50, 4},
                                           {std::numeric_limits<float>::quiet_NaN(), 4},
                                           {std::numeric_limits<float>::infinity(), 1'000'000}}) {
        EXPECT_EQ(card_name_chars(c.width), c.chars) << c.width;
    }
}

TEST(EffectCardValues, TiltIsAStableHashOfTheIdAndNeverUpright) {
    EXPECT_EQ(effect_base_tilt(""), 6.0f) << "the FNV offset basis alone picks the last tilt";
    // The second id is put together at run time, so equal tilts show that the result depends on
    // the characters and not on where the string is stored.
    EXPECT_EQ(effect_base_tilt("fx-1"), effect_base_tilt(std::string("fx-") + "1"));
    // Collects the distinct tilts over 60 fixed ids. Exact comparison of floats works because the
    // tilts are picked from a small set and not computed per id.
    std::vector<float> seen;
    for (int i = 0; i < 60; ++i) {
        const float tilt = effect_base_tilt("effect-" + std::to_string(i));
        // The bounds apply to the absolute value, so a card may lean either way but never by less
        // than 4, which rules out an upright one.
        EXPECT_GE(std::fabs(tilt), 4.0f);
        EXPECT_LE(std::fabs(tilt), 6.0f);
        if (std::ranges::find(seen, tilt) == seen.end()) {
            seen.push_back(tilt);
        }
    }
    EXPECT_EQ(seen.size(), 6u) << "ids spread over all six tilts";
}

TEST(EffectCardValues, RecordNameFallsBackToTheCatalogueNameThenTheTypeId) {
    EXPECT_EQ(effect_record_name(effect({.id = "a", .type = "tremolo", .title = ""})), "Tremolo");
    // Only a truly empty title falls back to another name. Two spaces count as a title and are
    // kept, without trimming.
    EXPECT_EQ(effect_record_name(effect({.id = "a", .type = "tremolo", .title = "  "})), "  ");
    EXPECT_EQ(effect_record_name(effect({.id = "a", .type = "Robot", .title = ""})), "Robot")
        << "a custom type is named by its id text";
    EXPECT_EQ(effect_record_name(effect({.id = "a", .type = "giant", .title = "Boss"})), "Boss");
}

// The numbers pin the order of the type list: moving an entry changes them. 15 is the answer for
// whatever is not listed, here an unknown word, the empty id and "Robot".
TEST(EffectCardValues, MascotKindIsThePlaceOfTheExactTypeId) {
    EXPECT_EQ(effects::mascot_kind_of("high-pitch"), 0);
    EXPECT_EQ(effects::mascot_kind_of("censor"), 3);
    EXPECT_EQ(effects::mascot_kind_of("vintage"), 7);
    EXPECT_EQ(effects::mascot_kind_of("pitch-snap"), 13);
    EXPECT_EQ(effects::mascot_kind_of("room"), 14);
    EXPECT_EQ(effects::mascot_kind_of("Robot"), 15);
    EXPECT_EQ(effects::mascot_kind_of("kazoo"), 15);
    EXPECT_EQ(effects::mascot_kind_of(""), 15);
}

TEST(EffectCardValues, ClockTextRoundsUpAndNeverOverflows) {
    struct Case {
        std::int64_t ms;
        const char* text;
    };
    // Part of a second counts as a whole one, so a running clock does not show 0:00 early: 61,001
    // ms become 62 seconds, shown as 1:02, and 59,999 ms carry over into the minute as 1:00.
    // Negative times read 0:00.
    for (const Case& c :
         std::vector<Case>{{61'001, "1:02"},
                           {0, "0:00"},
                           {-5, "0:00"},
                           {1, "0:01"},
                           {59'999, "1:00"},
                           {65'000, "1:05"},
                           {std::numeric_limits<std::int64_t>::max(), "153722867280912:55"}}) {
        EXPECT_EQ(effects::clock_text(c.ms), c.text) << c.ms;
    }
}

TEST(EffectCardValues, LiveProgressComesFromTheActivationSpringElseFromTheLiveText) {
    CoreBuilder core;
    core.library({effect({.id = "fx"})}).playing("fx");
    // With no motion entry the core alone decides: the playing effect is fully live at 1, another
    // id is at 0.
    EXPECT_EQ(card_live_progress(core.get(), MotionBuilder().get(), "fx"), 1.0f);
    EXPECT_EQ(card_live_progress(core.get(), MotionBuilder().get(), "other"), 0.0f);
    EXPECT_EQ(card_live_progress(core.get(), MotionBuilder().live_tag("fx", 0.25f, 1).get(), "fx"),
              0.25f);
    // A spring may overshoot its target, so 1.3 is cut back to 1. In the next check NaN, which
    // would pass through ordinary comparisons unnoticed, becomes 0.
    EXPECT_EQ(card_live_progress(core.get(), MotionBuilder().live_tag("fx", 1.3f, 1).get(), "fx"),
              1.0f);
    EXPECT_EQ(card_live_progress(core.get(), MotionBuilder().live_tag("fx", std::nanf(""), 1).get(),
                                 "fx"),
              0.0f);
}

// A card is kept from one frame to the next while its face stays equal, so the face follows
// what the card shows, not the state behind it: the cooldown's whole seconds, and the wobble of
// this card alone.
TEST(EffectCardFace, ChangesWithWhatTheCardShowsOnly) {
    // The progress is the share of the 100,000 ms that has passed, so 0.38999 leaves 61,001 ms and
    // 0.39001 leaves 60,999 ms. The two lie on either side of a whole second, which is where the
    // shown text changes.
    const auto cooling = [](float progress) {
        CoreBuilder core;
        core.signed_in()
            .library(testing::effects(2))
            .voting(true)
            .cooldown("fx-0", 100'000, progress);
        return core;
    };
    const auto face = [](const CoreBuilder& core, const motion::MotionState& motion,
                         std::size_t card) {
        return effect_card_face(core.get(), motion, core.get().library->at(card), kCardWidth);
    };
    const motion::MotionState rest = MotionBuilder().get();
    EXPECT_EQ(face(cooling(0.38999f), rest, 0), face(cooling(0.385f), rest, 0))
        << "61,001 and 61,500 ms left both show 1:02";
    EXPECT_NE(face(cooling(0.38999f), rest, 0), face(cooling(0.39001f), rest, 0))
        << "60,999 ms left shows 1:01";

    // Sets the wobble's start and its current time directly, so the test picks the moment within
    // the wobble without waiting. The wobble belongs to fx-1, the last active effect.
    const auto wobbled = [](std::chrono::milliseconds t) {
        motion::MotionState motion = MotionBuilder().last_active("fx-1").get();
        motion.wobble_started_at = ui::Instant{};
        motion.wobble_now = ui::Instant{} + t;
        return motion;
    };
    const CoreBuilder core = cooling(0.5f);
    // Card 1 is fx-1 and moves between 16 and 32 ms, so its face must differ. Card 0 is at rest,
    // and its equal face lets it be kept while its neighbour wobbles.
    EXPECT_NE(face(core, wobbled(16ms), 1), face(core, wobbled(32ms), 1));
    EXPECT_EQ(face(core, wobbled(16ms), 0), face(core, wobbled(32ms), 0));

    // Shown again from the later state, the card says the new time.
    const CoreBuilder earlier = cooling(0.38999f);
    Sim sim = card_sim(earlier.get(), rest, earlier.get().library->at(0));
    EXPECT_TRUE(sim.drawn_text("1:02"));
    const CoreBuilder later = cooling(0.39001f);
    // Shows the new card in the same simulator instead of a fresh one. If the face stayed equal by
    // mistake, the kept card would still say 1:02 here.
    sim.show(framed_card(later.get(), rest, later.get().library->at(0), kCardWidth));
    EXPECT_TRUE(sim.drawn_text("1:01"));
    EXPECT_TRUE(sim.exists(by_id("a11y:Effect 0 cooling down, 1:01 left")));
}

TEST(EffectCard, ShowsNameTypePriceAndTiming) {
    CoreBuilder core;
    // The empty title makes the ids use the catalogue name "Rap Star". The price comes from the
    // number at the end of the sku, 1500, and the times from 65,000 ms and 0 ms, which read 1:05
    // and 0:00.
    core.library({effect({.id = "fx",
                          .type = "pitch-snap",
                          .title = "",
                          .sku = "larkmoss_voiceChange_1500",
                          .duration_ms = 65'000,
                          .cooldown_ms = 0})});
    Sim sim = card_sim(core.get(), MotionBuilder().get(), first(core.get()));
    EXPECT_TRUE(sim.exists(by_id("a11y:Card Rap Star")));
    EXPECT_TRUE(sim.exists(by_id("a11y:Mascot Rap Star")));
    EXPECT_TRUE(sim.exists(by_text("RAP STAR")));
    EXPECT_TRUE(sim.exists(by_text("1,500 Bits"))) << ::testing::PrintToString(sim.drawn_texts());
    EXPECT_TRUE(sim.exists(by_text("1:05")));
    EXPECT_TRUE(sim.exists(by_text("0:00")));
    // Nothing plays and no lane has a problem, so neither badge may appear.
    EXPECT_FALSE(sim.exists(by_id("a11y:Warning Rap Star")));
    EXPECT_FALSE(sim.exists(by_id("a11y:Live Rap Star")));
}

TEST(EffectCard, ALongNameIsShortenedToTheWidth) {
    CoreBuilder core;
    core.library({effect({.id = "fx", .title = "Robot Voices"})});
    Sim narrow = card_sim(core.get(), MotionBuilder().get(), first(core.get()), 100);
    // A width of 100 allows 8 characters, and the ellipsis is one of them: seven letters and
    // spaces of the name remain. The full name has 12 characters and fits at 240.
    EXPECT_TRUE(narrow.exists(by_text("Robot V\u2026")));
    EXPECT_TRUE(narrow.exists(by_id("a11y:Card Robot Voices"))) << "ids keep the full name";
    Sim wide = card_sim(core.get(), MotionBuilder().get(), first(core.get()), 240);
    EXPECT_TRUE(wide.exists(by_text("Robot Voices")));
}

TEST(EffectCard, LaneProblemsShowTheWarningBadge) {
    CoreBuilder core;
    // Two different causes must lead to the same badge: a lane that failed while running, and an
    // effect whose type is not known.
    core.library({effect({.id = "a", .title = "A"}), effect({.id = "b", .type = "Robot"})})
        .lane_failed("a", "the effect produced invalid audio and was muted")
        .lane_unknown_type("b", "Robot");
    Sim failed = card_sim(core.get(), MotionBuilder().get(), core.get().library->at(0));
    EXPECT_TRUE(failed.exists(by_id("a11y:Warning A")));
    EXPECT_TRUE(failed.exists(by_id("a11y:Activate A"))) << "Play stays available";
    Sim unknown = card_sim(core.get(), MotionBuilder().get(), core.get().library->at(1));
    EXPECT_TRUE(unknown.exists(by_id("a11y:Warning Robot")));
}

TEST(EffectCard, PencilOpensTheEditorAndPlayActivatesTheEffect) {
    CoreBuilder core;
    core.library({effect({.id = "fx", .title = "Boss"})});
    Sim sim = card_sim(core.get(), MotionBuilder().get(), first(core.get()));
    ASSERT_TRUE(sim.click(by_id("a11y:Edit channel Boss")));
    ASSERT_TRUE(sim.click(by_id("a11y:Activate Boss")));
    // The actions are listed in the order of the clicks, so this also shows that each control
    // published exactly one action.
    EXPECT_EQ(card_actions(sim), (std::vector<core::EffectCardAction>{
                                     core::card_action::Edit{.effect_id = "fx"}, activate("fx")}));
}

TEST(EffectCard, AssistiveTechnologySeesAListItemNamedAsTheStreamerNamedTheEffect) {
    CoreBuilder core;
    // A name typed by the streamer reaches the screen reader as it is, markup-like text too.
    core.library({effect({.id = "fx", .title = "<b>Boss</b> & co"})});
    Sim sim = card_sim(core.get(), MotionBuilder().get(), first(core.get()));
    const ui::AccessibleTree tree = ui::collect_accessible_tree(sim.interface(), sim.renderer());
    // The indentation gives the depth: the mascot and the three controls are children of the list
    // item. No one is signed in here, and the extension switch is listed as disabled.
    EXPECT_EQ(ui::testing::accessible_lines(tree),
              (std::vector<std::string>{"list item Card <b>Boss</b> & co",
                                        "  group Mascot <b>Boss</b> & co",
                                        "  button Edit channel <b>Boss</b> & co focusable",
                                        "  toggle In extension <b>Boss</b> & co disabled",
                                        "  button Activate <b>Boss</b> & co focusable"}));
    // Presses the button by its accessible name instead of by pointer. This way must publish the
    // same action as a click does.
    const auto outcome =
        ui::perform_accessible_action(sim.interface(), sim.renderer(), "Activate <b>Boss</b> & co",
                                      {.kind = ui::AccessibleAction::Kind::Press});
    ASSERT_EQ(outcome.messages.size(), 1u);
    // The pointer form of any_cast gives null for another type, and get_if passes a null on as
    // null. A wrong message therefore fails at the assertion below and does not throw.
    const auto* pressed = std::get_if<core::msg::EffectCardAction>(
        std::any_cast<EffectsMessage>(&outcome.messages[0]));
    ASSERT_NE(pressed, nullptr);
    EXPECT_EQ(pressed->action, activate("fx"));
}

// What the action element is for each state of the core, and what pressing it publishes.
TEST(EffectCardActions, ActionElementFollowsTheVotingStatus) {
    // The id names the element that must be there in this state. An empty published list means the
    // element is found and clicked but does nothing.
    struct Case {
        const char* what;
        CoreBuilder core;
        const char* id;
        std::vector<core::EffectCardAction> published;
    };
    // Gives each case a new builder, so no state carries over from one to the next. The second
    // effect is there to be the one that plays in the "chat picks" case.
    const auto base = [] {
        CoreBuilder core;
        core.signed_in().library({effect({.id = "fx", .title = "Boss"}), effect({.id = "other"})});
        return core;
    };
    std::vector<Case> cases;
    cases.push_back({"idle", base(), "a11y:Activate Boss", {activate("fx")}});
    {
        CoreBuilder c = base();
        c.playing("fx");
        // With voting off, stopping is an activation without an effect id. In the next two cases
        // Stop is still shown but publishes nothing, because voting is on or the channel is still
        // loading.
        cases.push_back({"playing, voting off", std::move(c), "a11y:Stop Boss", {activate({})}});
    }
    {
        CoreBuilder c = base();
        c.playing("fx").voting(true);
        cases.push_back({"chat's pick plays", std::move(c), "a11y:Stop Boss", {}});
    }
    {
        CoreBuilder c = base();
        c.playing("fx").channel_loading();
        cases.push_back({"playing, channel loading", std::move(c), "a11y:Stop Boss", {}});
    }
    {
        CoreBuilder c = base();
        c.playing("other").voting(true);
        cases.push_back({"chat picks", std::move(c), "a11y:Boss can't play: Chat picks", {}});
    }
    {
        CoreBuilder c = base();
        c.channel_loading();
        cases.push_back({"loading", std::move(c), "a11y:Boss can't play: Loading", {}});
    }
    {
        CoreBuilder c = base();
        c.voting(true).cooldown("fx", 100'000, 0.38999f);
        // The cooldown has 61,001 ms left, which the id must give rounded up as 1:02, the same
        // text as on the card.
        cases.push_back({"cooldown", std::move(c), "a11y:Boss cooling down, 1:02 left", {}});
    }
    for (Case& c : cases) {
        SCOPED_TRACE(c.what);
        Sim sim = card_sim(c.core.get(), MotionBuilder().get(), first(c.core.get()));
        // The click has to find its element even in the states where the control is inert; the
        // comparison after it tells whether the control reacted.
        ASSERT_TRUE(sim.click(by_id(c.id)));
        EXPECT_EQ(card_actions(sim), c.published);
    }
}

TEST(EffectCardActions, ExtensionSwitchRespectsTheNineSlotsAndTheSignIn) {
    const auto library = [](std::size_t in_extension) {
        // The second argument says how many effects, counted from the first, are in the extension.
        // With 9 of 10, card 0 is in and card 9 is out.
        auto all = testing::effects(10, in_extension);
        return all;
    };
    struct Case {
        const char* what;
        bool signed_in;
        std::size_t in_extension;
        std::size_t card;
        std::vector<core::EffectCardAction> published;
    };
    // The limit only blocks adding. With eight in, the card at index 9 takes the ninth slot; with
    // nine in, it is refused, while card 0 can still be switched off. The last case has a free
    // slot, so the missing sign-in alone must block it.
    const std::vector<Case> cases = {
        {"a ninth fits",
         true,
         8,
         9,
         {core::card_action::SetInExtension{.effect_id = "fx-9", .wanted = true}}},
        {"full: no tenth", true, 9, 9, {}},
        {"full: one can leave",
         true,
         9,
         0,
         {core::card_action::SetInExtension{.effect_id = "fx-0", .wanted = false}}},
        {"signed out", false, 8, 9, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CoreBuilder core;
        core.library(library(c.in_extension));
        if (c.signed_in) {
            core.signed_in();
        }
        const auto& record = core.get().library->at(c.card);
        Sim sim = card_sim(core.get(), MotionBuilder().get(), record);
        ASSERT_TRUE(sim.click(by_id("a11y:In extension " + record.title)));
        EXPECT_EQ(card_actions(sim), c.published);
    }
}

TEST(EffectCardActions, TipsSayWhyAControlDoesNothing) {
    struct Case {
        const char* what;
        CoreBuilder core;
        std::size_t card;
        std::string control;
        std::string tip;
    };
    std::vector<Case> cases;
    {
        CoreBuilder c;
        // Nine of ten effects are in, so the card at index 9 is the one that is refused and has to
        // explain why.
        c.signed_in().library(testing::effects(10, 9));
        cases.push_back({"full extension", std::move(c), 9, "a11y:In extension Effect 9",
                         "The extension is full (9/9): switch one off first"});
    }
    {
        CoreBuilder c;
        c.signed_in().library(testing::effects(2)).playing("fx-0").voting(true);
        // The expected text is taken from the core's constant, so a change of wording there does
        // not break this test.
        cases.push_back({"chat's pick", std::move(c), 0, "a11y:Stop Effect 0",
                         std::string(core::voting_current_text)});
    }
    {
        CoreBuilder c;
        c.signed_in().library(testing::effects(2)).channel_loading();
        cases.push_back({"channel loading", std::move(c), 1, "a11y:Effect 1 can't play: Loading",
                         std::string(core::channel_loading_text)});
    }
    for (Case& c : cases) {
        SCOPED_TRACE(c.what);
        Sim sim = card_sim(c.core.get(), MotionBuilder().get(), c.core.get().library->at(c.card));
        sim.advance(std::chrono::seconds(1));
        // The tip has a delay: 150 ms after the pointer arrives it must not be drawn yet. Another
        // 150 ms and a full second later it must be, which leaves room for it to appear gradually.
        ASSERT_TRUE(sim.hover(by_id(c.control)));
        sim.advance(std::chrono::milliseconds(150));
        EXPECT_FALSE(sim.drawn_text(c.tip));
        sim.advance(std::chrono::milliseconds(150));
        sim.advance(std::chrono::seconds(1));
        EXPECT_TRUE(sim.drawn_text(c.tip));
    }
}

TEST(EffectCardActions, AnAbsentExtensionFlagCountsAsIn) {
    CoreBuilder core;
    // Starts with no effect in the extension, then clears the flag of the first nine, so they have
    // no value at all. The tenth keeps its explicit "not in".
    auto all = testing::effects(10, 0);
    for (std::size_t i = 0; i < 9; ++i) {
        all[i].in_extension.reset();
    }
    core.signed_in().library(std::move(all));
    Sim on = card_sim(core.get(), MotionBuilder().get(), core.get().library->at(0));
    ASSERT_TRUE(on.click(by_id("a11y:In extension Effect 0")));
    // Clicking asks for false, so the switch stood at on although the flag has no value.
    EXPECT_EQ(card_actions(on),
              (std::vector<core::EffectCardAction>{
                  core::card_action::SetInExtension{.effect_id = "fx-0", .wanted = false}}));
    Sim full = card_sim(core.get(), MotionBuilder().get(), core.get().library->at(9));
    ASSERT_TRUE(full.click(by_id("a11y:In extension Effect 9")));
    // The nine absent flags fill all nine slots, so the tenth effect cannot be added.
    EXPECT_TRUE(card_actions(full).empty());
}

TEST(EffectCardActions, NoRecordLeavesNoSwitch) {
    CoreBuilder core;
    core.signed_in().library({effect({.id = "other"})});
    // The record given to the card is not in the library. Being signed in rules out the sign-in as
    // the reason for the missing switch, and Activate stays.
    Sim sim = card_sim(core.get(), MotionBuilder().get(), effect({.id = "gone", .title = "Gone"}));
    EXPECT_FALSE(sim.exists(by_id("a11y:In extension Gone")));
    EXPECT_TRUE(sim.exists(by_id("a11y:Activate Gone")));
}

TEST(EffectCardLiveTag, ShownWhilePlayingAndWhileItShrinksAway) {
    struct Case {
        const char* what;
        bool playing;
        MotionBuilder motion;
        // A value here means the tag must be on the card, no value means it must be gone.
        std::optional<std::string> text;
    };
    std::vector<Case> cases;
    cases.push_back({"playing, no motion entry", true, MotionBuilder(), "LIVE"});
    // The move lets the case take over the builder's contents before the temporary ends with this
    // statement.
    cases.push_back({"stopped, tag shrinking with its last text", false,
                     std::move(MotionBuilder().live_tag("fx", 0.5f, 0.4f, "LIVE 0:01")),
                     "LIVE 0:01"});
    cases.push_back({"stopped, nothing left", false, MotionBuilder(), std::nullopt});
    // This entry has the same motion values as the shrinking one above but no last text. Being the
    // last active effect does not bring the tag back.
    cases.push_back({"stopped but still the last active effect", false,
                     std::move(MotionBuilder().live_tag("fx", 0.5f, 0.4f).last_active("fx")),
                     std::nullopt});
    for (Case& c : cases) {
        SCOPED_TRACE(c.what);
        CoreBuilder core;
        core.library({effect({.id = "fx", .title = "Boss"})});
        if (c.playing) {
            core.playing("fx");
        }
        Sim sim = card_sim(core.get(), c.motion.get(), first(core.get()));
        EXPECT_EQ(sim.exists(by_id("a11y:Live Boss")), c.text.has_value());
    }
}

TEST(EffectCardLiveTag, TimedPlayShowsTheTimeLeft) {
    CoreBuilder core;
    // A pick made by the chat runs for a set time, here 65,000 ms with a tenth of it gone. The
    // live tag and the Stop element must both be there.
    core.library({effect({.id = "fx", .title = "Boss"})}).chat_pick("fx", 65'000, 0.1f);
    Sim sim = card_sim(core.get(), MotionBuilder().get(), first(core.get()));
    EXPECT_TRUE(sim.exists(by_id("a11y:Live Boss")));
    EXPECT_TRUE(sim.exists(by_id("a11y:Stop Boss")));
}

}  // namespace
}  // namespace qm::screens
