/*
 * Tests how the core keeps the audio engine's lanes in step with the effect library. A
 * ChannelScript feeds messages and answers into a CoreState, and the tests compare the commands
 * that come out and the lane entries left in the state. They cover which effects get a lane within
 * the limits, when a change retunes a lane or rebuilds it, what goes away with an effect, how
 * engine reports alter the entries, and how the speaker's median pitch is stored and passed on.
 * Most tests load a library first, because lanes are derived from it.
 */
#include <gtest/gtest.h>

#include <quillmarsh/desktop-core/library.hpp>

#include "channel_fixture.hpp"

namespace qm::core::testing {
namespace {

namespace a = domain::audio_cmd;

// The lane expected for a robot effect without settings: its parameters are an empty object, not a
// missing value.
a::SetLane robot_lane(std::string id) {
    return a::SetLane{.effect = std::move(id), .kind = "robot", .params = JsonObject{}};
}

api::VoiceEffectDto with_settings(api::VoiceEffectDto effect, JsonObject settings) {
    effect.settings = JsonValue(std::move(settings));
    return effect;
}

TEST(Lanes, TwentyEffectsGetSixteenLanesInLibraryOrder) {
    ChannelScript script;
    // The expected commands run upwards from fx-04 to fx-19, against the display order. Display
    // order decides which sixteen effects get a lane, library order the sequence in which the
    // lanes are set.
    std::vector<CoreCommand> expected;
    // Display order is fx-19, fx-18, …: the first 16 of it are fx-19 to fx-04.
    for (int i = 4; i < 20; ++i) {
        // The padding zero keeps the ids two digits wide, as in "fx-04" and "fx-10".
        expected.push_back(audio(robot_lane((i < 10 ? "fx-0" : "fx-") + std::to_string(i))));
    }
    expected.push_back(cmd::SaveQueryCache{.cache = {.channel = "alice",
                                                     .configuration = voting(false),
                                                     .effects = reversed_library(20)}});
    EXPECT_TRUE(same_commands(script.load(reversed_library(20), voting(false)), expected));
    EXPECT_EQ(script.state.lanes.size(), 16u);
    // Until the engine reports on the build, the entry stays at its defaults.
    EXPECT_EQ(script.state.lanes.at("fx-04"), LaneEntry{});
    // A quiet update asks for nothing more.
    EXPECT_TRUE(same_commands(script.send(msg::Tick{}), {}));

    // Below the limit every effect gets its lane.
    ChannelScript small;
    small.load(reversed_library(3), voting(false));
    EXPECT_EQ(small.state.lanes.size(), 3u);
}

TEST(Lanes, EffectsInTheExtensionAllGetLanesWithinTheEngineBudget) {
    std::vector<api::VoiceEffectDto> effects;
    for (int i = 0; i < 3; ++i) {
        effects.push_back(fx("baby-" + std::to_string(i), "baby", i, std::nullopt));
    }
    effects.push_back(fx("robot", "robot", 3, std::nullopt));

    // At most two asynchronous lanes, the first in library order.
    ChannelScript few;
    few.load(effects, voting(false));
    // Four effects give three lanes: baby-0, baby-1 and robot. The limit of two applies to the
    // baby lanes alone, so robot gets its lane although it comes after the baby-2 that was left
    // out.
    EXPECT_EQ(few.state.lanes.size(), 3u);
    EXPECT_FALSE(few.state.lanes.contains("baby-2"));

    // At most 32 lanes; what plays is never the one left out.
    for (int i = 0; i < 40; ++i) {
        effects.push_back(fx("ext-" + std::to_string(i), "robot", 10 + i, true));
    }
    ChannelScript many;
    // The selection must be set before the load, because the load is what hands out the lanes.
    many.state.playback.selected = "baby-2";
    many.load(effects, voting(false));
    // There are 44 effects for 32 lanes. The selected baby-2 takes one of the two asynchronous
    // places and baby-0 the other, which pushes out baby-1. With robot that makes three, leaving
    // 29 places for the forty ext effects, so ext-39 gets none.
    EXPECT_EQ(many.state.lanes.size(), 32u);
    EXPECT_TRUE(many.state.lanes.contains("baby-2"));
    EXPECT_TRUE(many.state.lanes.contains("baby-0"));
    EXPECT_FALSE(many.state.lanes.contains("baby-1"));
    EXPECT_FALSE(many.state.lanes.contains("ext-39"));
}

TEST(Lanes, LibraryReplacementRetunesRebuildsAndRemoves) {
    ChannelScript script;
    const auto wobble = fx("w", "wobble", 1);
    const auto crunch = fx("c", "crunch", 2);
    script.load({with_settings(wobble, {{"frequency", 5.0}, {"depth", 0.5}}),
                 with_settings(crunch, {{"distortion", 40.0}, {"oversample", "none"}}),
                 fx("r", "robot", 3)},
                voting(false));
    // Playing "r" gives it an active playback and a countdown, so its removal below has more to
    // undo than the lane.
    script.play("r");
    const std::uint64_t token = script.state.playback.next_token;

    const JsonObject crunch_2x{{"distortion", 40.0}, {"oversample", "2x"}};
    const auto out = script.answer(api_resp::VoiceEffects{std::vector{
        with_settings(wobble, {{"frequency", 5.0}, {"depth", 0.7}}),
        with_settings(crunch, crunch_2x),
    }});
    // Each difference has its own cost. The depth of "w" goes from 0.5 to 0.7, a number that one
    // SetParam changes in place. The oversample of "c" is a text option, so its lane is set again
    // with all parameters. "r" is missing from the answer: playback is switched to no effect,
    // under a new token, and its lane is removed.
    EXPECT_TRUE(same_commands(
        out, commands(activate(token + 1, std::nullopt), audio(a::RemoveLane{.effect = "r"}),
                      audio(a::SetParam{.effect = "w", .index = 1, .value = 0.7f}),
                      audio(a::SetLane{.effect = "c", .kind = "crunch", .params = crunch_2x}),
                      cmd::SaveQueryCache{.cache = {.channel = "alice",
                                                    .configuration = voting(false),
                                                    .effects = script.state.library}})));
    EXPECT_FALSE(script.state.lanes.contains("r"));
    EXPECT_FALSE(script.state.countdowns.by_effect.contains("r"));

    // A changed type rebuilds too; the same list again changes nothing and saves nothing.
    auto retyped = *script.state.library;
    retyped[0].type = "tremolo";
    // Only "w" changed its type, so "c" gets no command. The rebuilt lane keeps the settings
    // stored with the effect, here the depth of 0.7 from the previous answer.
    EXPECT_TRUE(same_commands(
        script.answer(api_resp::VoiceEffects{retyped}),
        commands(audio(a::SetLane{.effect = "w",
                                  .kind = "tremolo",
                                  .params = JsonObject{{"frequency", 5.0}, {"depth", 0.7}}}),
                 cmd::SaveQueryCache{.cache = {.channel = "alice",
                                               .configuration = voting(false),
                                               .effects = retyped}})));
    EXPECT_TRUE(same_commands(script.answer(api_resp::VoiceEffects{retyped}), {}));
}

TEST(Lanes, RemovedEffectTakesItsDraftsCountdownsAndEditorAlong) {
    ChannelScript script;
    script.load({fx("a", "robot", 1), fx("b", "robot", 2)}, voting(false));
    CoreState& state = script.state;
    // These fields are filled by hand so that every place that can refer to "b" does so before the
    // deletion. A new per-effect field in CoreState belongs here too.
    state.draft_settings["b"] = JsonObject{};
    state.pending_updates["b"] = {.in_flight = 1};
    state.countdowns.start("b", 1'000, 1'000, script.now.unix_ms(), script.now.unix_ms());
    state.drawer = Drawer{.effect_id = "b"};
    state.editing = EffectDraft{};
    state.editing->id = "b";
    state.preview_effect = "b";

    // The preview is ended before the lane it plays on is removed. No activation is expected, as
    // "b" was never played. The copy that is saved holds only "a".
    EXPECT_TRUE(same_commands(
        script.answer(api_resp::VoiceEffectDeleted{.effect_id = "b", .result = {}}),
        commands(audio(a::SetPreview{.effect = std::nullopt}), audio(a::RemoveLane{.effect = "b"}),
                 cmd::SaveQueryCache{.cache = {.channel = "alice",
                                               .configuration = voting(false),
                                               .effects = std::vector{fx("a", "robot", 1)}}})));
    EXPECT_FALSE(state.drawer || state.editing || state.preview_effect);
    EXPECT_TRUE(state.draft_settings.empty() && state.pending_updates.empty());
    EXPECT_FALSE(state.countdowns.by_effect.contains("b"));
}

TEST(Lanes, SignOutRemovesEveryLaneAlsoOneKeptForTheDrawer) {
    ChannelScript script;
    script.load(reversed_library(20), voting(false));
    // fx-00 is last in display order: it has a lane only because the drawer shows it.
    script.state.drawer = Drawer{.effect_id = "fx-00", .section = 0};
    // The tick makes the core work out the lanes again, now with the drawer open on fx-00.
    script.send(msg::Tick{});
    ASSERT_TRUE(script.state.lanes.contains("fx-00"));

    const auto out = script.send(msg::Logout{});
    std::size_t removed = 0;
    for (const CoreCommand& command : out) {
        const auto* sent = std::get_if<cmd::Audio>(&command);
        // The comparison adds one for a RemoveLane and zero for anything else. The null check has
        // to come first, since get_if gives null for commands that aren't for the audio engine.
        removed += sent != nullptr && std::holds_alternative<a::RemoveLane>(sent->command);
    }
    // Still sixteen with fx-00 among them: the drawer's effect takes a place within the limit and
    // doesn't add a seventeenth lane.
    EXPECT_EQ(removed, 16u);
    EXPECT_TRUE(script.state.lanes.empty());
}

TEST(Lanes, LaneEntriesFollowTheBuildReports) {
    ChannelScript script;
    script.load({fx("a", "robot", 1), fx("x", "laser", 2)}, voting(false));
    LaneEntry unknown;
    unknown.note = lane_note::UnknownType{.type = "laser"};
    // The note about the unknown type is there right after the load, before any report from the
    // engine.
    EXPECT_EQ(script.state.lanes.at("x"), unknown);

    // A failure comes first on purpose. The entry is then compared whole with a fresh one, so an
    // error left over from the failed build would show up.
    script.send(msg::LaneFailed{{.effect = "a", .error = "boom"}});
    script.send(built("a", 64, "passes the dry signal"));
    LaneEntry ready;
    ready.note = lane_note::BuildNote{.text = "passes the dry signal"};
    ready.latency_samples = 64;
    ready.state = LaneState::Ready;
    EXPECT_EQ(script.state.lanes.at("a"), ready);
    // The unknown type stays the lane's note; reports without an entry are dropped.
    script.send(built("x", 0, "unknown"));
    EXPECT_EQ(script.state.lanes.at("x").note, LaneNote(lane_note::UnknownType{.type = "laser"}));
    script.send(built("nobody"));
    script.send(msg::LaneEvent{domain::lane_report::LaneStatus{.effect = "nobody", .status = {}}});
    EXPECT_FALSE(script.state.lanes.contains("nobody"));

    // What the screens show of them.
    EXPECT_EQ(problem_of(script.state.lanes.at("a")), LaneProblem{});
    EXPECT_EQ(problem_of(script.state.lanes.at("x")),
              LaneProblem(lane_problem::UnknownType{.type = "laser"}));
    // The failure takes precedence over the unknown type, which stays in the entry's note but no
    // longer shows as the problem.
    script.send(msg::LaneFailed{{.effect = "x", .error = "muted: invalid audio"}});
    EXPECT_EQ(problem_of(script.state.lanes.at("x")),
              LaneProblem(lane_problem::Failure{.text = "muted: invalid audio"}));

    const domain::LaneWorkerStatus worker{.counter = 9, .run_state = 4};
    script.send(msg::LaneEvent{domain::lane_report::LaneStatus{.effect = "a", .status = worker}});
    EXPECT_EQ(script.state.lanes.at("a").worker, worker);
}

TEST(Lanes, BabyLanesCarryTheStoredSpeakerPitch) {
    ChannelScript script;
    // The pitch is stored under the channel's name and before the load, so the very first SetLane
    // carries it.
    script.state.settings.voice_profiles["alice"] = {.median_f0_hz = 210.0f};
    const auto out =
        script.load({with_settings(fx("b", "baby", 1), {{"pitch", 400.0}}), fx("r", "robot", 2)},
                    voting(false));
    ASSERT_GE(out.size(), 2u);
    // The speaker's median is added beside the effect's own settings and replaces none of them.
    // The robot lane after it gets no such parameter.
    EXPECT_EQ(out[0], CoreCommand(audio(a::SetLane{
                          .effect = "b",
                          .kind = "baby",
                          .params = JsonObject{{"pitch", 400.0}, {"speakerMedianHz", 210.0}}})));
    EXPECT_EQ(out[1], CoreCommand(audio(robot_lane("r"))));

    // The number the profile shows, not the float's binary expansion.
    const auto lane = with_speaker_median(robot_lane("b"), true, 207.3f);
    EXPECT_EQ(lane, domain::AudioCommand(robot_lane("b")));
    // Widened directly, 207.3f would become about 207.300003 and not equal the double 207.3. The
    // conversion has to go through the short decimal form.
    const auto baby = with_speaker_median(
        a::SetLane{.effect = "b", .kind = "baby", .params = JsonObject{}}, true, 207.3f);
    EXPECT_EQ(std::get<a::SetLane>(baby).params, JsonValue(JsonObject{{"speakerMedianHz", 207.3}}));
}

TEST(Lanes, SpeakerMedianUpdatesTheProfileOnlyPastASemitone) {
    ChannelScript script;
    script.load({fx("b", "baby", 1), fx("r", "robot", 2)}, voting(false));
    auto& profiles = script.state.settings.voice_profiles;
    const auto median = [&](const char* effect, float hz) {
        script.send(
            msg::LaneEvent{domain::lane_report::SpeakerMedian{.effect = effect, .median_hz = hz}});
    };

    // With no profile stored yet, the first value is taken as it is. The save is put off by 30
    // seconds.
    median("b", 195.0f);
    EXPECT_EQ(profiles.at("alice").median_f0_hz, 195.0f);
    EXPECT_EQ(script.state.settings_save_at, script.now.mono_ms + 30'000);

    // Cleared so that a save planned by one of the ignored values would be noticed.
    script.state.settings_save_at.reset();
    // A semitone above 195 Hz is 195 × 2^(1/12), about 206.6 Hz, so 200 and 206 are too close to
    // count. 49.9 and 1000.1 are far more than a semitone away and are ignored all the same, as
    // values outside the accepted range.
    for (const float hz : {200.0f, 206.0f, 49.9f, 1000.1f}) {
        median("b", hz);
    }
    // 300 Hz would pass both checks, but it comes from a robot lane, and such a lane doesn't
    // update the profile.
    median("r", 300.0f);
    EXPECT_EQ(profiles.at("alice").median_f0_hz, 195.0f);
    EXPECT_FALSE(script.state.settings_save_at);

    // 207 Hz is just past the 206.6 Hz limit. The distance is measured from the stored 195, not
    // from the ignored 206, so a slow drift is still picked up in the end.
    median("b", 207.0f);
    EXPECT_EQ(profiles.at("alice").median_f0_hz, 207.0f);
    EXPECT_TRUE(script.state.settings_save_at);
}

TEST(Lanes, LaneChangesSkipUnchangedEffectsAndCustomSettings) {
    // A type the engine doesn't know has no parameters to retune, so changed settings yield no
    // command. In the second check only the position differs, which a lane doesn't depend on.
    const auto custom = fx("c", "laser", 1);
    const auto changed = with_settings(custom, {{"zap", 1.0}});
    EXPECT_TRUE(lane_changes({custom}, {changed}).empty());
    EXPECT_TRUE(lane_changes({fx("r", "robot", 1)}, {fx("r", "robot", 5)}).empty());
}

}  // namespace
}  // namespace qm::core::testing
