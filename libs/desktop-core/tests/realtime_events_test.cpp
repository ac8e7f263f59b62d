/*
 * Drives the core with realtime frames and checks both the commands it returns and the state it
 * leaves. Helpers wrap a hello or an event frame as a message; a scripted channel with two effects
 * takes it, and the tests compare the commands in exact order. Votes run through the playback, the
 * countdowns and the stored configuration together, so one vote is checked in all three. Other
 * topics and a resync only make the core fetch channel data again, which needs a signed-in
 * session.
 */
#include <gtest/gtest.h>

#include "channel_fixture.hpp"

namespace qm::core::testing {
namespace {

namespace a = domain::audio_cmd;

constexpr float start_sound_volume = domain::AudioSettings::default_activation_sound_volume;

// A positive server_behind_ms puts the server's clock behind the local one, a negative one ahead.
// Only the UTC part of the Now built here is used, so its monotonic 0 has no effect.
msg::Realtime hello(const Now& now, std::int64_t server_behind_ms, std::uint32_t heartbeat_s) {
    return msg::Realtime{
        api::RealtimeHello{.server_time = Now::at(0, now.unix_ms() - server_behind_ms).utc,
                           .heartbeat_seconds = heartbeat_s}};
}

// The empty default payload serves topics where the topic alone decides what is fetched. The id is
// the same for each event, and the core still acts on each of them.
msg::Realtime event(api::RealtimeTopic topic, JsonValue payload = JsonObject{}) {
    return msg::Realtime{
        api::RealtimeEventFrame{.id = "e", .topic = topic, .payload = std::move(payload)}};
}

// Effect "a" plays 10,000 ms and then cools down for 30,000 ms; the expected times in the vote
// tests are built from these two numbers.
ChannelScript voting_channel(bool voting_on) {
    ChannelScript script;
    auto effect = fx("a", "robot", 1);
    effect.duration_ms = 10'000;
    effect.cooldown_ms = 30'000;
    script.load({effect, fx("b", "robot", 2)}, voting(voting_on));
    return script;
}

TEST(RealtimeEvents, HelloSetsTheTimeoutAndOnlyAReconnectReloadsTheChannel) {
    Script script;
    script.start_signed_in();
    ASSERT_EQ(script.state.realtime_link, RealtimeLinkState::Connecting);

    // A heartbeat of 0 s must not give a timeout of 0, which would drop the link at once: it gives
    // 2,000 ms. The 15 s further down give twice the heartbeat, 30,000 ms.
    EXPECT_TRUE(same_commands(script.send(hello(script.now, 1'500, 0)), {}));
    EXPECT_EQ(script.state.realtime_link, RealtimeLinkState::Connected);
    EXPECT_EQ(script.state.realtime_timeout_ms, 2'000u);
    EXPECT_EQ(script.state.countdowns.offset_ms, 1'500);

    // Three attempts behind it make this link a reconnect. Its hello fetches the configuration and
    // the effects, which the first hello did not, and sets the attempts back to 0.
    script.state.realtime_link = RealtimeLinkState::Connecting;
    script.state.realtime_attempts = 3;
    EXPECT_TRUE(same_commands(script.send(hello(script.now, 0, 15)),
                              commands(api(api_req::ChannelConfiguration{.channel_id = "alice"}),
                                       api(api_req::ListVoiceEffects{.channel_id = "alice"}))));
    EXPECT_EQ(script.state.realtime_timeout_ms, 30'000u);
    EXPECT_EQ(script.state.realtime_attempts, 0u);

    // A hello while backing off leaves the link alone but still sets the clock offset.
    script.state.realtime_link = RealtimeLinkState::Backoff;
    // During a back-off this field holds the moment to reconnect, not the time of the last frame.
    // A hello or ping that wrote the current time into it would move the reconnect.
    const std::uint64_t reconnect_at = script.state.realtime_last_frame_at = 99'999;
    EXPECT_TRUE(same_commands(script.send(hello(script.now, -700, 15)), {}));
    EXPECT_TRUE(same_commands(script.send(msg::Realtime{api::RealtimePing{}}), {}));
    EXPECT_EQ(script.state.realtime_link, RealtimeLinkState::Backoff);
    EXPECT_EQ(script.state.realtime_last_frame_at, reconnect_at);
    EXPECT_EQ(script.state.countdowns.offset_ms, -700);
}

// With the vote 2,000 ms old, 10,000 - 2,000 = 8,000 ms are left to play. At 11,000 ms the play
// time is over and no command comes out, not even the start sound.
TEST(RealtimeEvents, LateVotesPlayForWhatIsLeftOfTheEffect) {
    struct Case {
        std::int64_t late_ms;
        std::optional<std::uint64_t> plays_ms;
    };
    for (const Case c : {Case{2'000, 8'000}, Case{11'000, std::nullopt}}) {
        SCOPED_TRACE(c.late_ms);
        ChannelScript script = voting_channel(true);
        const std::int64_t t = script.now.unix_ms() - c.late_ms;
        // next_token holds the last number given out, so the coming activation gets one more. It
        // has to be read before the vote is sent.
        const std::uint64_t token = script.state.playback.next_token + 1;
        const auto out = script.vote(vote_for("v1", "a", t));
        if (c.plays_ms) {
            EXPECT_TRUE(same_commands(
                out, commands(activate(token, "a", c.plays_ms),
                              audio(a::PlaySound{.sound = 0, .volume = start_sound_volume}))));
        } else {
            EXPECT_TRUE(same_commands(out, {}));
        }
        // A vote that came too late to play is remembered too, so a replay of it cannot start
        // anything.
        EXPECT_TRUE(script.state.playback.knows_vote("v1"));
        // The effect's cooldown runs 30,000 ms after its play time; the channel's from the vote.
        const auto& [playing, cooldown] = script.state.countdowns.by_effect.at("a");
        // Both ends count from the vote's own time, not from its arrival. For the vote 11,000 ms
        // late, the effect's cooldown still has 29,000 ms to run and the channel's 19,000 ms.
        EXPECT_EQ(cooldown.ends_at_ms, t + 40'000);
        EXPECT_EQ(script.state.countdowns.current.ends_at_ms, t + 30'000);
        // The vote is the configuration's last vote now; replayed later it does nothing.
        EXPECT_EQ(script.state.channel_configuration->last_vote->vote.id, "v1");
    }
}

TEST(RealtimeEvents, VotesThatStartNothing) {
    // Voting off: the countdowns run, nothing plays and nothing sounds.
    ChannelScript off = voting_channel(false);
    const std::int64_t t = off.now.unix_ms();
    EXPECT_TRUE(same_commands(off.vote(vote_for("v1", "a", t)), {}));
    // The first of the pair is the play time's countdown, the second the cooldown's. It runs
    // although voting is off and nothing was activated.
    EXPECT_TRUE(off.state.countdowns.by_effect.at("a").first.ends_at_ms);
    EXPECT_TRUE(off.state.playback.knows_vote("v1"));

    // An effect the library does not hold: only the channel's cooldown and the id are kept.
    ChannelScript unknown = voting_channel(true);
    EXPECT_TRUE(same_commands(unknown.vote(vote_for("v2", "nope", t)), {}));
    EXPECT_FALSE(unknown.state.countdowns.by_effect.contains("nope"));
    EXPECT_TRUE(unknown.state.countdowns.current.ends_at_ms);
    EXPECT_TRUE(unknown.state.playback.knows_vote("v2"));

    // A payload that is no vote is dropped.
    const std::size_t known = unknown.state.playback.recent_vote_ids.size();
    EXPECT_TRUE(same_commands(unknown.send(event(api::RealtimeTopic::Vote, "not a vote")), {}));
    EXPECT_EQ(unknown.state.playback.recent_vote_ids.size(), known);
}

// A vote that arrives inside a configuration answer, here 1,000 ms old, plays for the 9,000 ms
// left but without the start sound that a live vote gets.
TEST(RealtimeEvents, ReplayedLastVotePlaysQuietlyOnce) {
    ChannelScript script = voting_channel(true);
    auto configuration = voting(true);
    configuration.last_vote = vote_for("v9", "a", script.now.unix_ms() - 1'000);
    const std::uint64_t token = script.state.playback.next_token + 1;
    EXPECT_TRUE(
        same_commands(script.answer(api_resp::ChannelConfiguration{configuration}),
                      commands(activate(token, "a", 9'000),
                               cmd::SaveQueryCache{.cache = {.channel = "alice",
                                                             .configuration = configuration,
                                                             .effects = script.state.library}})));
    // The same answer again brings a vote id already known, so there is no second activation, and
    // no second cache save either.
    EXPECT_TRUE(same_commands(script.answer(api_resp::ChannelConfiguration{configuration}), {}));
}

TEST(RealtimeEvents, ChangesElsewhereAreFetchedAgain) {
    ChannelScript script = voting_channel(false);
    EXPECT_TRUE(same_commands(script.send(event(api::RealtimeTopic::BroadcastConfiguration)),
                              commands(api(api_req::ChannelConfiguration{.channel_id = "alice"}))));
    EXPECT_TRUE(script.state.channel_loading);
    // The first list request is still unanswered when the second topic arrives, and the core asks
    // again all the same. The resync below also repeats both requests while earlier ones are open.
    for (const auto topic : {api::RealtimeTopic::DeleteVoice, api::RealtimeTopic::AddUpdateVoice}) {
        EXPECT_TRUE(same_commands(script.send(event(topic)),
                                  commands(api(api_req::ListVoiceEffects{.channel_id = "alice"}))));
    }
    EXPECT_TRUE(same_commands(script.send(msg::Realtime{api::RealtimeResync{}}),
                              commands(api(api_req::ChannelConfiguration{.channel_id = "alice"}),
                                       api(api_req::ListVoiceEffects{.channel_id = "alice"}))));

    // Without a session there is no channel to ask for, so both frames are dropped and
    // library_loading stays unset.
    Script signed_out;
    signed_out.start_signed_out();
    EXPECT_TRUE(same_commands(signed_out.send(event(api::RealtimeTopic::DeleteVoice)), {}));
    EXPECT_TRUE(same_commands(signed_out.send(msg::Realtime{api::RealtimeResync{}}), {}));
    EXPECT_FALSE(signed_out.state.library_loading);
}

}  // namespace
}  // namespace qm::core::testing
