#include <gtest/gtest.h>

#include "channel_fixture.hpp"

namespace qm::core::testing {
namespace {

namespace a = domain::audio_cmd;

constexpr float volume = domain::AudioSettings::default_activation_sound_volume;

// Three robot effects with lanes, voting as given; the clock at monotonic 1,000.
ChannelScript three_effects(bool voting_on) {
    ChannelScript script;
    script.load({fx("a", "robot", 1), fx("b", "robot", 2), fx("c", "robot", 3)}, voting(voting_on));
    for (const char* id : {"a", "b", "c"}) {
        script.send(built(id, 0));
    }
    return script;
}

TEST(Playback, ManualPlayNumbersEveryActivationAndIgnoresARepeat) {
    ChannelScript script = three_effects(false);
    const std::uint64_t n = script.state.playback.next_token + 1;

    EXPECT_TRUE(same_commands(script.play("a"), commands(activate(n, "a"))));
    EXPECT_TRUE(same_commands(script.play("a"), {}));
    EXPECT_TRUE(same_commands(script.play("b"), commands(activate(n + 1, "b"))));
    EXPECT_EQ(script.state.recent_effects, (std::vector<std::string>{"b", "a"}));

    EXPECT_TRUE(same_commands(script.play(std::nullopt), commands(activate(n + 2, std::nullopt))));
    // Stop on the dry voice, and Play of an effect the library does not hold, do nothing.
    EXPECT_TRUE(same_commands(script.play(std::nullopt), {}));
    EXPECT_TRUE(same_commands(script.play("gone"), {}));
    EXPECT_EQ(script.state.playback.next_token, n + 2);
}

TEST(Playback, PlayAndStopDoNothingWhileViewersVoteOrTheChannelLoads) {
    ChannelScript voting_on = three_effects(true);
    EXPECT_TRUE(same_commands(voting_on.play("a"), {}));
    EXPECT_FALSE(voting_on.state.playback.selected);

    ChannelScript loading;
    loading.answer(api_resp::VoiceEffects{std::vector{fx("a", "robot", 1)}});
    ASSERT_TRUE(loading.state.channel_loading && !loading.state.channel_configuration);
    EXPECT_TRUE(same_commands(loading.play("a"), {}));

    // A configuration answer without its own part counts as voting off.
    loading.answer(api_resp::ChannelConfiguration{api::ChannelConfigurationDto{}});
    EXPECT_TRUE(same_commands(loading.play("a"), commands(activate(1, "a"))));
}

TEST(Playback, PlayOfAnEffectWithoutALaneAsksForTheLaneFirst) {
    ChannelScript script;
    script.load(reversed_library(20), voting(false));
    // fx-00 sits last in display order, beyond the 16 spare lanes.
    ASSERT_FALSE(script.state.lanes.contains("fx-00"));
    const std::uint64_t n = script.state.playback.next_token + 1;

    const auto out = script.play("fx-00");
    // Played most recently, fx-00 displaces the last effect of the display order that had a
    // lane (fx-04).
    EXPECT_TRUE(same_commands(
        out, commands(audio(a::RemoveLane{.effect = "fx-04"}),
                      audio(a::SetLane{.effect = "fx-00", .kind = "robot", .params = JsonObject{}}),
                      activate(n, "fx-00"))));
    EXPECT_EQ(script.state.lanes.at("fx-00").state, LaneState::Requested);
    // The effect that lost its lane stays in the library with its countdowns.
    EXPECT_TRUE(same_commands(script.send(msg::Tick{}), {}));
}

TEST(Playback, ChatPickEndsAtItsUntilNotBefore) {
    ChannelScript script = three_effects(true);
    const std::uint64_t n = script.state.playback.next_token + 1;
    // Made now: the whole 12,000 ms of the effect are left, from monotonic 1,000 to 13,000.
    EXPECT_TRUE(same_commands(
        script.vote(vote_for("v1", "a", script.now.unix_ms())),
        commands(activate(n, "a", 12'000), audio(a::PlaySound{.sound = 0, .volume = volume}))));
    EXPECT_EQ(script.state.playback.chat_pick,
              (ChatPick{.vote_id = "v1", .effect = "a", .token = n, .until = 13'000}));

    script.at(12'999);
    EXPECT_TRUE(same_commands(script.send(msg::Tick{}), {}));
    script.at(13'000);
    EXPECT_TRUE(same_commands(
        script.send(msg::Tick{}),
        commands(audio(a::Stop{.token = n}), audio(a::PlaySound{.sound = 1, .volume = volume}))));
    EXPECT_FALSE(script.state.playback.selected || script.state.playback.chat_pick);
    EXPECT_TRUE(same_commands(script.send(msg::Tick{}), {}));
}

TEST(Playback, VoteReasonsDecideTheStartSound) {
    ChannelScript script = three_effects(true);
    const std::int64_t t = script.now.unix_ms();
    const std::uint64_t n = script.state.playback.next_token;
    const auto played = [&](std::uint64_t token, const char* effect) {
        return activate(token, effect, 12'000);
    };
    const auto start_sound = audio(a::PlaySound{.sound = 0, .volume = volume});

    // Switching plays the sound, repeating the effect that plays does not.
    script.vote(vote_for("v1", "a", t));
    EXPECT_TRUE(same_commands(script.vote(vote_for("v2", "b", t)),
                              commands(played(n + 2, "b"), start_sound)));
    EXPECT_TRUE(same_commands(script.vote(vote_for("v3", "b", t)), commands(played(n + 3, "b"))));
    // A vote already applied does nothing, even after the effect changed.
    EXPECT_TRUE(same_commands(script.vote(vote_for("v1", "a", t)), {}));
}

TEST(Playback, ParkedActivationIsSentAgainWhenItsLaneIsBuilt) {
    ChannelScript script = three_effects(true);
    // A rebuild of "a" is under way: its entry is Requested again.
    script.state.lanes.at("a").state = LaneState::Requested;
    script.vote(vote_for("v1", "a", script.now.unix_ms()));
    const std::uint64_t token = script.state.playback.next_token;

    script.at(5'000);
    EXPECT_TRUE(same_commands(script.send(msg::LaneEvent{
                                  domain::lane_report::LaneMissing{.effect = "a", .token = token}}),
                              {}));
    script.at(9'000);
    EXPECT_TRUE(same_commands(script.send(built("a", 480)), commands(activate(token, "a", 4'000))));
    EXPECT_EQ(script.state.lanes.at("a").latency_samples, 480u);
    EXPECT_FALSE(script.state.playback.waiting);
}

TEST(Playback, ParkedActivationAfterItsEndOrWithAFailedLane) {
    ChannelScript late = three_effects(true);
    late.vote(vote_for("v1", "a", late.now.unix_ms()));
    const std::uint64_t token = late.state.playback.next_token;
    late.send(msg::LaneEvent{domain::lane_report::LaneMissing{.effect = "a", .token = token}});
    late.at(13'000);
    EXPECT_TRUE(same_commands(late.send(built("a")), {}));
    EXPECT_FALSE(late.state.playback.waiting);

    ChannelScript failed = three_effects(false);
    failed.play("b");
    const std::uint64_t b_token = failed.state.playback.next_token;
    failed.send(msg::LaneEvent{domain::lane_report::LaneMissing{.effect = "b", .token = b_token}});
    // A report with another token is not this activation's.
    failed.send(
        msg::LaneEvent{domain::lane_report::LaneMissing{.effect = "b", .token = b_token - 1}});
    EXPECT_TRUE(same_commands(
        failed.send(msg::LaneFailed{{.effect = "b", .error = "the effect could not be built"}}),
        commands(activate(b_token + 1, std::nullopt))));
    EXPECT_EQ(failed.state.lanes.at("b").state, LaneState::Failed);
    EXPECT_EQ(failed.state.lanes.at("b").error, "the effect could not be built");
}

TEST(Playback, EngineReportsResyncTheActiveLane) {
    ChannelScript script = three_effects(true);
    script.vote(vote_for("v1", "a", script.now.unix_ms()));
    const std::uint64_t token = script.state.playback.next_token;
    using domain::lane_report::EngineActiveLane;

    script.at(4'000);
    // The engine shows "b" under the current token: "a" is sent again for the 9,000 ms left.
    EXPECT_TRUE(
        same_commands(script.send(msg::LaneEvent{EngineActiveLane{.effect = "b", .token = token}}),
                      commands(activate(token, "a", 9'000))));
    // An older token is not this activation's.
    EXPECT_TRUE(same_commands(
        script.send(msg::LaneEvent{EngineActiveLane{.effect = "b", .token = token - 1}}), {}));
    // Devices reopened: the end is scheduled again.
    script.at(8'000);
    EXPECT_TRUE(same_commands(script.send(msg::LaneEvent{domain::lane_report::EngineRestarted{}}),
                              commands(audio(a::StopAfter{.token = token, .delay_ms = 5'000}))));

    // With the selected lane not built, the activation waits for it instead.
    script.state.lanes.at("a").state = LaneState::Requested;
    EXPECT_TRUE(same_commands(
        script.send(msg::LaneEvent{EngineActiveLane{.effect = std::nullopt, .token = token}}), {}));
    EXPECT_EQ(
        script.state.playback.waiting,
        (PendingActivation{.timed = true, .deadline = 13'000, .effect = "a", .token = token}));
}

TEST(Playback, RememberedVotesKeepTheLatest64) {
    Playback playback;
    for (int i = 0; i < 65; ++i) {
        playback.remember_vote("v" + std::to_string(i));
    }
    EXPECT_EQ(playback.recent_vote_ids.size(), 64u);
    EXPECT_FALSE(playback.knows_vote("v0"));
    EXPECT_TRUE(playback.knows_vote("v64"));
    // The pushed-out vote applies again; one with no time left is only remembered.
    EXPECT_TRUE(playback.activate_for_vote("v0", "a", 1'000, 0, true));
    EXPECT_FALSE(playback.activate_for_vote("v65", "a", 0, 0, true));
    EXPECT_TRUE(playback.knows_vote("v65"));
}

}  // namespace
}  // namespace qm::core::testing
