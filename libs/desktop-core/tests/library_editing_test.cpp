/*
 * Feeds library editing messages into a scripted core and compares the commands that come back
 * with the exact list expected, in order. A script first loads a library and reports the lanes as
 * built; the tests then send card, edit and drawer messages as a user would cause them. Opening an
 * effect creates a draft in state.editing, edits change that draft, and a commit turns the change
 * into an UpdateVoiceEffect request. Server answers arrive only where a test sends one, so
 * requests stay pending and the messages of a test build on each other.
 */
#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include <quillmarsh/desktop-core/effect_view_models.hpp>

#include "channel_fixture.hpp"

namespace qm::core::testing {
namespace {

namespace a = domain::audio_cmd;

// Lets a test name just the fields it expects in the request. The rest of the patch keeps its
// default, so an expectation also says which fields are left alone.
template <class Set>
api::VoiceEffectPatch patch_with(Set set) {
    api::VoiceEffectPatch patch;
    set(patch);
    return patch;
}

// The channel is fixed to "alice", so the result matches only when the script works on that same
// channel.
cmd::Api update(std::string effect, api::VoiceEffectPatch patch) {
    return api(api_req::UpdateVoiceEffect{
        .channel_id = "alice", .effect_id = std::move(effect), .patch = std::move(patch)});
}

cmd::Api configure(api::ChannelConfigurationPatch changes) {
    return api(
        api_req::UpdateChannelConfiguration{.channel_id = "alice", .changes = std::move(changes)});
}

// Three robot effects with built lanes, voting off; "b" sells for 100 Bits.
struct EditorScript : ChannelScript {
    // load has to come first: the loop dereferences state.library, which is empty until a library
    // has arrived. Without the built messages the effects would have no ready lanes.
    explicit EditorScript(std::vector<api::VoiceEffectDto> effects = three()) {
        load(std::move(effects), voting(false));
        for (const auto& effect : *state.library) {
            send(built(effect.id));
        }
    }
    // The last argument gives positions 1, 2 and 3, which the position test relies on. Only "b"
    // gets a sku here, so "a" can stand for a free effect.
    static std::vector<api::VoiceEffectDto> three() {
        std::vector effects{fx("a", "robot", 1), fx("b", "robot", 2), fx("c", "robot", 3)};
        effects[1].sku = "larkmoss_voiceChange_100";
        return effects;
    }
    std::vector<CoreCommand> card(EffectCardAction action) {
        return send(msg::EffectCardAction{std::move(action)});
    }
    std::vector<CoreCommand> edit(EffectEdit edit) {
        return send(msg::EditEffect{std::move(edit)});
    }
    // Takes the raw byte, since named actions and section numbers share one message: drawer(2)
    // selects section 2, while 7 is neither and does nothing.
    std::vector<CoreCommand> drawer(std::uint8_t action) { return send(msg::DrawerAction{action}); }
};

TEST(LibraryEditing, CreateIsRefusedForAFullLibraryAnUnknownChoiceOrWhileTheLibraryLoads) {
    const auto body = create_effect_body("robot-chord");
    ASSERT_TRUE(body);
    // Builds the expected command anew for each comparison, from a copy of the body, so it can be
    // used more than once.
    const auto create = [&] {
        return commands(api(api_req::CreateVoiceEffect{.channel_id = "alice", .body = *body}));
    };

    // 99 effects leave room for exactly one more, so this script shows the last accepted creation.
    EditorScript ninety_nine(reversed_library(99));
    EXPECT_TRUE(same_commands(ninety_nine.card(card_action::Create{"robot-chord"}), create()));
    // A choice that is not offered, and a key of no choice, give nothing.
    EXPECT_TRUE(same_commands(ninety_nine.card(card_action::Create{"cartoon-kid"}), {}));
    EXPECT_TRUE(same_commands(ninety_nine.card(card_action::Create{"nope"}), {}));

    // The choice that worked with 99 effects is refused with 100, which puts the limit at 100.
    EditorScript hundred(reversed_library(100));
    EXPECT_TRUE(same_commands(hundred.card(card_action::Create{"robot-chord"}), {}));

    ChannelScript loading;  // the library request runs, no answer yet
    // Confirms the starting point, so that the empty answer below comes from the running request
    // and not from some other state.
    ASSERT_TRUE(loading.state.library_loading && !loading.state.library);
    EXPECT_TRUE(
        same_commands(loading.send(msg::EffectCardAction{card_action::Create{"robot-chord"}}), {}));
    // An absent library that is not loading does not refuse.
    loading.state.library_loading = false;
    // Only the loading flag differs from the refused attempt above, so the flag alone decides the
    // outcome.
    EXPECT_TRUE(same_commands(
        loading.send(msg::EffectCardAction{card_action::Create{"robot-chord"}}), create()));

    // Without a session there is no channel to create the effect in, so the same choice gives
    // nothing.
    Script signed_out;
    signed_out.start_signed_out();
    EXPECT_TRUE(same_commands(
        signed_out.send(msg::EffectCardAction{card_action::Create{"robot-chord"}}), {}));
}

TEST(LibraryEditing, TheExtensionTakesAtMostNineEffects) {
    // `offered` effects in the extension out of 12; each case asks for one switch.
    struct Case {
        // Counted from the front of the vector. The cases rely on "fx-00" being among the flagged
        // effects and "fx-11" not.
        std::size_t offered;
        std::string effect;
        bool wanted;
        bool sends;
    };
    const Case cases[] = {
        {8, "fx-11", true, true},    // the ninth
        {9, "fx-11", true, false},   // full
        {9, "fx-00", false, true},   // taking one out works when full
        {8, "fx-00", true, false},   // already in
        {8, "fx-11", false, false},  // already out
        {8, "gone", true, false},    // not in the library
    };
    for (const Case& c : cases) {
        std::vector<api::VoiceEffectDto> effects = reversed_library(12);
        // Both values are written out because an absent flag counts as in the extension. With 8
        // offered, indexes 0 to 7 get true and 8 to 11 get false; left absent, those four would
        // count too and the extension would already be full.
        for (std::size_t i = 0; i < effects.size(); ++i) {
            effects[i].in_extension = i < c.offered;
        }
        EditorScript script(std::move(effects));
        const auto out = script.card(card_action::SetInExtension{c.effect, c.wanted});
        const auto expected =
            c.sends ? commands(
                          update(c.effect, patch_with([&](auto& p) { p.in_extension = c.wanted; })))
                    : std::vector<CoreCommand>{};
        EXPECT_TRUE(same_commands(out, expected)) << c.offered << " " << c.effect;
        // An entry appears exactly when a request went out, so a refused switch must not leave the
        // effect marked as pending. Each case has its own script, so no entry carries over.
        EXPECT_EQ(script.state.pending_updates.contains(c.effect), c.sends) << c.effect;
    }

    // An absent flag counts as in the extension, so it can be switched off.
    std::vector<api::VoiceEffectDto> effects = EditorScript::three();
    effects[0].in_extension.reset();
    EditorScript script(std::move(effects));
    EXPECT_TRUE(
        same_commands(script.card(card_action::SetInExtension{"a", false}),
                      commands(update("a", patch_with([](auto& p) { p.in_extension = false; })))));
    // No answer has come in between, so the loaded record still has no flag and counts as in the
    // extension. Asking for that same value sends nothing.
    EXPECT_TRUE(same_commands(script.card(card_action::SetInExtension{"a", true}), {}));
}

TEST(LibraryEditing, VotingStopsTheStreamersPickAndTheCooldownTakesOnlyItsChoices) {
    EditorScript script;
    script.play("a");
    // Read after play and before the message under test: the stop is expected to carry the token
    // that follows, n + 1.
    const std::uint64_t n = script.state.playback.next_token;
    api::ChannelConfigurationPatch on;
    on.voting_is_enabled = true;
    // The stop comes before the configuration request, so the streamer's own pick ends ahead of
    // the change to voting.
    EXPECT_TRUE(same_commands(script.card(card_action::SetVoting{true}),
                              commands(activate(n + 1, std::nullopt), configure(on))));
    api::ChannelConfigurationPatch off;
    off.voting_is_enabled = false;
    // Nothing plays any more, so switching voting off yields the configuration request alone.
    EXPECT_TRUE(
        same_commands(script.card(card_action::SetVoting{false}), commands(configure(off))));

    // 120'000 ms is not one of the offered cooldowns and is refused. Zero is one, and it must be
    // sent as a present 0 rather than treated as a missing value.
    EXPECT_TRUE(same_commands(script.card(card_action::SetCooldown{120'000}), {}));
    api::ChannelConfigurationPatch none;
    none.cooldown_ms = 0;
    EXPECT_TRUE(same_commands(script.card(card_action::SetCooldown{0}), commands(configure(none))));

    // Searching changes only local state, and the text is kept as typed, with its spaces.
    EXPECT_TRUE(same_commands(script.card(card_action::Search{" boss "}), {}));
    EXPECT_EQ(script.state.search_text, " boss ");
}

TEST(LibraryEditing, ParameterMovesAreHeardAtOnceAndSavedOnce) {
    EditorScript script;
    // Opening sends nothing. It creates the draft, shows section 0 of the drawer and puts the
    // effect at the front of the recent ones.
    EXPECT_TRUE(same_commands(script.card(card_action::Edit{"a"}), {}));
    ASSERT_TRUE(script.state.editing);
    EXPECT_EQ(script.state.drawer, (Drawer{.effect_id = "a", .section = 0}));
    EXPECT_EQ(script.state.recent_effects.front(), "a");

    // Robot: 0 note (Hz), 1 chord (a choice), 2 mix (0..1).
    EXPECT_TRUE(
        same_commands(script.edit(effect_edit::ParamValue{220.0f, 0}),
                      commands(audio(a::SetParam{.effect = "a", .index = 0, .value = 220.0f}))));
    EXPECT_TRUE(
        same_commands(script.edit(effect_edit::ParamValue{0.3f, 2}),
                      commands(audio(a::SetParam{.effect = "a", .index = 2, .value = 0.3f}))));
    // Not a number, a choice, an index past the list: nothing.
    EXPECT_TRUE(same_commands(
        script.edit(effect_edit::ParamValue{std::numeric_limits<float>::quiet_NaN(), 0}), {}));
    EXPECT_TRUE(same_commands(script.edit(effect_edit::ParamValue{1.0f, 1}), {}));
    EXPECT_TRUE(same_commands(script.edit(effect_edit::ParamValue{1.0f, 3}), {}));

    // The slider's 0.3f is stored as 0.3, and a whole number as an integer.
    const JsonValue settings = JsonObject{{"mix", 0.3}, {"note", 220}};
    // Both moves travel in one request, and chord is missing because it was not touched. Widening
    // 0.3f to double gives about 0.300000012, which differs from 0.3, so the stored value cannot
    // be a plain conversion.
    EXPECT_TRUE(
        same_commands(script.edit(effect_edit::Save{}),
                      commands(update("a", patch_with([&](auto& p) { p.settings = settings; })))));
    // The first Save used up the changes, so a second one has nothing to send.
    EXPECT_TRUE(same_commands(script.edit(effect_edit::Save{}), {}));
    // The saved settings stay available locally while the request is unanswered: one in flight and
    // not yet confirmed.
    EXPECT_EQ(script.state.draft_settings.at("a"), settings);
    EXPECT_EQ(script.state.pending_updates.at("a"),
              (PendingUpdate{.in_flight = 1, .confirmed = false}));

    // A choice rebuilds the lane and is saved at once; the same choice again does nothing.
    JsonValue chord = settings;
    // The patch carries the whole settings object, so the expected value starts from the saved
    // note and mix and adds the chord. With the chord alone, the two earlier values would be
    // missing from the request.
    chord.as_object()->insert_or_assign("chord", "fifth");
    // The lane command comes first and the request second. It carries the kind and the full
    // settings, since the lane is rebuilt rather than adjusted.
    EXPECT_TRUE(
        same_commands(script.edit(effect_edit::OptionValue{"fifth", 1}),
                      commands(audio(a::SetLane{.effect = "a", .kind = "robot", .params = chord}),
                               update("a", patch_with([&](auto& p) { p.settings = chord; })))));
    EXPECT_TRUE(same_commands(script.edit(effect_edit::OptionValue{"fifth", 1}), {}));
    // "sixth" is not among the options of the chord, and index 0 is a number, which takes
    // ParamValue instead.
    EXPECT_TRUE(same_commands(script.edit(effect_edit::OptionValue{"sixth", 1}), {}));
    EXPECT_TRUE(same_commands(script.edit(effect_edit::OptionValue{"fifth", 0}), {}));
}

TEST(LibraryEditing, OpeningAnotherEffectOrClosingTheDrawerSendsTheMovedParameters) {
    EditorScript script;
    script.card(card_action::Edit{"a"});
    script.edit(effect_edit::ParamValue{220.0f, 0});
    const JsonValue moved = JsonObject{{"note", 220}};
    // The unsaved note of "a" is sent before the draft is replaced by that of "b"; otherwise the
    // move would be heard but lost.
    EXPECT_TRUE(
        same_commands(script.card(card_action::Edit{"b"}),
                      commands(update("a", patch_with([&](auto& p) { p.settings = moved; })))));
    EXPECT_EQ(script.state.drawer, (Drawer{.effect_id = "b", .section = 0}));

    script.drawer(2);
    EXPECT_EQ(script.state.drawer->section, 2);
    script.edit(effect_edit::ParamValue{330.0f, 0});
    script.drawer(drawer_action::toggle_preview);
    ASSERT_EQ(script.state.preview_effect, "b");
    const JsonValue b_moved = JsonObject{{"note", 330}};
    // Leaving for the settings page first sends the pending move of "b", then ends its preview.
    // Drawer and draft are gone afterwards, so no later message can edit them.
    EXPECT_TRUE(
        same_commands(script.drawer(drawer_action::open_settings),
                      commands(update("b", patch_with([&](auto& p) { p.settings = b_moved; })),
                               audio(a::SetPreview{.effect = std::nullopt}))));
    EXPECT_FALSE(script.state.drawer || script.state.editing);
    EXPECT_EQ(script.state.page, Page::Settings);
    // Done works without a drawer; unknown bytes do nothing.
    EXPECT_TRUE(same_commands(script.drawer(drawer_action::done), {}));
    EXPECT_TRUE(same_commands(script.drawer(7), {}));
}

TEST(LibraryEditing, TimingPresetsAndCustomValues) {
    EditorScript script;
    script.card(card_action::Edit{"a"});
    // The reference points into the optional and sees each later edit. It must not be read after
    // the drawer closes at the end, because the draft is dropped there.
    const EffectDraft& draft = *script.state.editing;
    // The record's 12 s duration and 30 s cooldown, in seconds.
    EXPECT_EQ(draft.duration_value, 12.0);
    EXPECT_FALSE(draft.duration_in_minutes);

    // A preset is committed at once, and the field picks its own unit: 90'000 ms shows as 1.5
    // minutes, while 60'000 ms still shows as 60 seconds.
    EXPECT_TRUE(
        same_commands(script.edit(effect_edit::Preset{90'000, TimingKind::Duration}),
                      commands(update("a", patch_with([](auto& p) { p.duration_ms = 90'000; })))));
    EXPECT_EQ(draft.duration_value, 1.5);
    EXPECT_TRUE(draft.duration_in_minutes);
    EXPECT_TRUE(
        same_commands(script.edit(effect_edit::Preset{60'000, TimingKind::Duration}),
                      commands(update("a", patch_with([](auto& p) { p.duration_ms = 60'000; })))));
    EXPECT_EQ(draft.duration_value, 60.0);
    EXPECT_FALSE(draft.duration_in_minutes);

    // Custom values are clamped and wait for their commit.
    script.edit(effect_edit::ChooseCustom{TimingKind::Cooldown});
    EXPECT_TRUE(draft.custom_cooldown);
    // 75 is cut to 60, the upper end of the field, and nothing is sent yet.
    EXPECT_TRUE(
        same_commands(script.edit(effect_edit::CustomValue{75.0, TimingKind::Cooldown}), {}));
    EXPECT_EQ(draft.cooldown_value, 60.0);
    // NaN passes ordinary range comparisons unnoticed, so it needs handling of its own; it ends up
    // as 0.
    EXPECT_TRUE(same_commands(
        script.edit(effect_edit::CustomValue{std::nan(""), TimingKind::Duration}), {}));
    EXPECT_EQ(draft.duration_value, 0.0);
    // Changing the unit keeps the number and commits it: 60 now means minutes, so 60 * 60'000
    // gives 3'600'000 ms.
    EXPECT_TRUE(same_commands(
        script.edit(effect_edit::Unit{TimingKind::Cooldown, true}),
        commands(update("a", patch_with([](auto& p) { p.cooldown_ms = 3'600'000; })))));
    // Committed once: a second commit sends nothing.
    EXPECT_TRUE(same_commands(script.edit(effect_edit::CommitTiming{TimingKind::Cooldown}), {}));
    // The uncommitted duration of 0 is dropped with the drawer.
    EXPECT_TRUE(same_commands(script.drawer(drawer_action::done), {}));
}

TEST(LibraryEditing, NamePositionAndPriceAreSentAsTheyAreCommitted) {
    EditorScript script;
    script.card(card_action::Edit{"b"});
    // Typing changes only the draft. The commit sends the text as it stands, including the
    // trailing space.
    EXPECT_TRUE(same_commands(script.edit(effect_edit::Name{"Boss "}), {}));
    EXPECT_TRUE(
        same_commands(script.edit(effect_edit::CommitName{}),
                      commands(update("b", patch_with([](auto& p) { p.title = "Boss "; })))));
    EXPECT_TRUE(same_commands(script.edit(effect_edit::CommitName{}), {}));
    // Typing the record's own title back sends nothing.
    script.edit(effect_edit::Name{"b"});
    EXPECT_TRUE(same_commands(script.edit(effect_edit::CommitName{}), {}));

    for (const std::int32_t refused : {0, 4, 2, -1}) {  // out of 1..3, or b's own position
        EXPECT_TRUE(same_commands(script.edit(effect_edit::Position{refused}), {})) << refused;
    }
    EXPECT_TRUE(same_commands(script.edit(effect_edit::Position{3}),
                              commands(update("b", patch_with([](auto& p) { p.position = 3; })))));

    // The first is the price "b" already has and the second is not an offered one, so neither
    // makes a request.
    EXPECT_TRUE(same_commands(script.edit(effect_edit::Price{"larkmoss_voiceChange_100"}), {}));
    EXPECT_TRUE(same_commands(script.edit(effect_edit::Price{"made-up"}), {}));
    EXPECT_TRUE(same_commands(script.edit(effect_edit::Price{"larkmoss_voiceChange_200"}),
                              commands(update("b", patch_with([](auto& p) {
                                                  p.sku.emplace("larkmoss_voiceChange_200");
                                              })))));
    // The sku is an optional inside an optional. emplace() without arguments sets the outer one
    // and leaves the inner one empty, which means "make it free"; an unset outer one would mean
    // "no change".
    EXPECT_TRUE(same_commands(script.edit(effect_edit::Price{std::nullopt}),
                              commands(update("b", patch_with([](auto& p) { p.sku.emplace(); })))));
    // One name, one position and two prices were sent, and none has been answered, so the count is
    // 4. The refused edits must not add to it.
    EXPECT_EQ(script.state.pending_updates.at("b").in_flight, 4u);

    // "a" is free: making it free sends nothing.
    script.card(card_action::Edit{"a"});
    EXPECT_TRUE(same_commands(script.edit(effect_edit::Price{std::nullopt}), {}));
}

TEST(LibraryEditing, RemovalStopsThenEndsThePreviewThenDeletes) {
    EditorScript script;
    script.play("a");
    // Taken while "a" plays, so the stop on removal is expected with n + 1.
    const std::uint64_t n = script.state.playback.next_token;
    script.card(card_action::Edit{"a"});
    EXPECT_TRUE(same_commands(script.drawer(drawer_action::toggle_preview),
                              commands(audio(a::SetPreview{.effect = "a"}))));
    script.edit(effect_edit::ParamValue{220.0f, 0});

    // Cancelled: nothing, and the question is gone.
    script.drawer(drawer_action::remove);
    EXPECT_TRUE(same_commands(script.send(msg::ConfirmRemoveEffect{1}), {}));
    EXPECT_FALSE(script.state.pending_removal);
    EXPECT_TRUE(same_commands(script.send(msg::ConfirmRemoveEffect{0}), {}));

    script.drawer(drawer_action::remove);
    EXPECT_EQ(script.state.pending_removal, "a");
    // The moved note is not sent: the effect goes.
    EXPECT_TRUE(same_commands(
        script.send(msg::ConfirmRemoveEffect{0}),
        commands(activate(n + 1, std::nullopt), audio(a::SetPreview{.effect = std::nullopt}),
                 api(api_req::DeleteVoiceEffect{.channel_id = "alice", .effect_id = "a"}))));
    EXPECT_FALSE(script.state.drawer || script.state.editing || script.state.pending_removal);
}

TEST(LibraryEditing, ANewLibraryRefreshesWhatTheStreamerDidNotTouch) {
    EditorScript script;
    script.card(card_action::Edit{"a"});
    script.edit(effect_edit::ParamValue{220.0f, 0});

    // The server's version differs in title, duration and settings, and its note of 110 conflicts
    // with the 220 just set by hand.
    std::vector<api::VoiceEffectDto> effects = EditorScript::three();
    effects[0].title = "Renamed";
    effects[0].duration_ms = 120'000;
    effects[0].settings = JsonObject{{"note", 110}, {"mix", 0.5}};
    script.answer(api_resp::VoiceEffects{effects});

    const EffectDraft& draft = *script.state.editing;
    EXPECT_EQ(draft.name, "Renamed");
    // 120'000 ms is shown as 2.0 minutes, so the unit is chosen again along with the refreshed
    // value.
    EXPECT_EQ(draft.duration_value, 2.0);
    EXPECT_TRUE(draft.duration_in_minutes);
    // The moved note stays as the streamer set it; the rest follows the server.
    EXPECT_EQ(draft.settings, (JsonValue(JsonObject{{"mix", 0.5}, {"note", 220}})));
    // "note" stays marked as changed, so the move still counts as unsaved after the refresh.
    EXPECT_EQ(draft.changed_keys, (std::set<std::string, std::less<>>{"note"}));
}

TEST(LibraryEditing, FieldEditsNeedTheSessionTheDraftAndItsRecord) {
    EditorScript script;
    // Position 3 would be a valid move for "a" at position 1, so the empty answers here come from
    // the missing draft and, further down, from the missing session.
    EXPECT_TRUE(same_commands(script.edit(effect_edit::Position{3}), {}));  // no draft
    script.card(card_action::Edit{"a"});
    script.send(msg::Logout{});
    ASSERT_FALSE(script.state.signed_in());
    EXPECT_TRUE(same_commands(script.edit(effect_edit::Position{3}), {}));
    EXPECT_TRUE(same_commands(script.edit(effect_edit::Save{}), {}));
}

}  // namespace
}  // namespace qm::core::testing
