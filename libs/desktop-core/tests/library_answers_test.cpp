/*
 * Tests what the core does with the answers of the service: channel configuration, effect library,
 * single effect changes, app configuration and service information. Each test hands answers to a
 * ChannelScript and checks the commands that result along with the state left behind. Good data
 * replaces the old and is written to the offline copy when it differs, while a failure is recorded
 * beside the data already held. The retry tests also move the script's clock, since a request is
 * made again only by a tick that comes once its time is reached.
 */
#include <gtest/gtest.h>

#include "channel_fixture.hpp"

namespace qm::core::testing {
namespace {

namespace a = domain::audio_cmd;

// Builds the expected copy from the state as it is at the time of the call, so the answer must
// have been processed before. C++ leaves the order of function arguments open, which is why the
// callers store the result of answer() in a variable first and don't nest both calls in one
// same_commands.
cmd::SaveQueryCache copy_of(const CoreState& state) {
    return cmd::SaveQueryCache{.cache = {.channel = "alice",
                                         .configuration = state.channel_configuration,
                                         .effects = state.library}};
}

api_resp::VoiceEffectUpdated updated(std::string id, api::VoiceEffectDto answer) {
    return {.effect_id = std::move(id), .result = std::move(answer)};
}

api_resp::VoiceEffectUpdated update_failed(std::string id) {
    return {.effect_id = std::move(id), .result = std::unexpected(RequestFailure{.status = 500})};
}

TEST(LibraryAnswers, OfflineCopyIsWrittenOnlyWhenSomethingChanged) {
    ChannelScript script;
    // The configuration alone is not written while the library is absent.
    EXPECT_TRUE(same_commands(script.answer(api_resp::ChannelConfiguration{voting(false)}), {}));
    const auto effects = std::vector{fx("a", "robot", 1)};
    const auto loaded = script.answer(api_resp::VoiceEffects{effects});
    EXPECT_TRUE(same_commands(
        loaded, commands(audio(a::SetLane{.effect = "a", .kind = "robot", .params = JsonObject{}}),
                         copy_of(script.state))));
    EXPECT_FALSE(script.state.channel_loading || script.state.library_loading);

    // Equal data arriving again gives no commands: the comparison is by content, not by the fact
    // that an answer came.
    EXPECT_TRUE(same_commands(script.answer(api_resp::VoiceEffects{effects}), {}));
    EXPECT_TRUE(same_commands(script.answer(api_resp::ChannelConfiguration{voting(false)}), {}));
    // Deleting an id the library does not hold changes nothing either.
    EXPECT_TRUE(same_commands(
        script.answer(api_resp::VoiceEffectDeleted{.effect_id = "zzz", .result = {}}), {}));

    // A failure keeps the data and records the failure, without a copy.
    EXPECT_TRUE(same_commands(
        script.answer(api_resp::VoiceEffects{std::unexpected(RequestFailure{.status = 503})}), {}));
    EXPECT_EQ(script.state.library_failure, (RequestFailure{.status = 503}));
    EXPECT_EQ(script.state.library, effects);

    // A title has no bearing on the sound, so the copy is written but no lane command is sent. The
    // good answer also clears the 503 recorded above.
    auto renamed = effects;
    renamed[0].title = "Robot!";
    const auto after_rename = script.answer(api_resp::VoiceEffects{renamed});
    EXPECT_TRUE(same_commands(after_rename, commands(copy_of(script.state))));
    EXPECT_FALSE(script.state.library_failure);
}

TEST(LibraryAnswers, ConfigurationKeepsItsUserAndSetsTheVoteCooldown) {
    ChannelScript script;
    api::ChannelConfigurationDto first = voting(false);
    // Only the first answer has a user. The second comes without one and must not erase it.
    first.user = api::UserDto{};
    first.user->id = "u1";
    script.answer(api_resp::ChannelConfiguration{first});

    api::ChannelConfigurationDto second = voting(false);
    // The vote was cast ten seconds ago by the time stamp the server gives, and the cooldown lasts
    // 30 seconds, so it is still running.
    const std::int64_t t = script.now.unix_ms() - 10'000;
    second.last_vote = vote_for("old", std::nullopt, t);
    // The server's clock is 1,500 ms behind ours.
    second.server_time = Now::at(0, script.now.unix_ms() - 1'500).utc;
    // Marked as changed, so the answer must not overwrite the text being typed.
    script.state.chat_message_editor = {.text = "typing", .changed = true, .sent_text = {}};
    script.answer(api_resp::ChannelConfigurationUpdated{second});

    const CoreState& state = script.state;
    EXPECT_EQ(state.channel_configuration->user, first.user);
    // The offset is our clock minus the server's: now − (now − 1,500) = 1,500 ms. It is added to
    // server times to bring them onto our clock.
    EXPECT_EQ(state.countdowns.offset_ms, 1'500);
    EXPECT_EQ(state.countdowns.current.duration_ms, 30'000);
    // The vote's time plus the 30,000 ms cooldown plus the offset. As t is 10,000 ms ago, the
    // countdown ends 21,500 ms from now.
    EXPECT_EQ(state.countdowns.current.ends_at_ms, t + 30'000 + 1'500);
    EXPECT_TRUE(state.countdowns.running);
    // The unsaved chat message stays; the stored configuration has the new one.
    EXPECT_EQ(state.chat_message_editor.text, "typing");
    EXPECT_TRUE(state.playback.knows_vote("old"));

    // A vote whose cooldown ended leaves the countdown inactive.
    second.last_vote = vote_for("older", std::nullopt, t - 60'000);
    script.answer(api_resp::ChannelConfiguration{second});
    EXPECT_FALSE(script.state.countdowns.current.ends_at_ms);
}

TEST(LibraryAnswers, TwoUpdatesInFlightSettleTheirDraft) {
    const JsonValue draft = JsonObject{{"depth", 0.9}};
    const auto server = fx("w", "wobble", 1);
    auto confirmed = server;
    confirmed.settings = draft;

    // The first answer carried the draft, the second failed: the draft stays in the library.
    ChannelScript kept;
    kept.load({server}, voting(false));
    kept.state.draft_settings["w"] = draft;
    // in_flight counts the updates still without an answer. The draft may be settled only when it
    // reaches zero, since an earlier answer says nothing about the later one.
    kept.state.pending_updates["w"] = {.in_flight = 2};
    kept.answer(updated("w", confirmed));
    // The first answer matched the draft, and confirmed remembers this for the time when the last
    // answer comes.
    EXPECT_EQ(kept.state.pending_updates.at("w"),
              (PendingUpdate{.in_flight = 1, .confirmed = true}));
    EXPECT_TRUE(kept.state.draft_settings.contains("w"));
    // The last answer is a failure, but the draft was confirmed before. The bookkeeping is cleared
    // and the library keeps the draft's depth of 0.9.
    kept.answer(update_failed("w"));
    EXPECT_TRUE(kept.state.pending_updates.empty() && kept.state.draft_settings.empty());
    EXPECT_EQ(kept.state.library->at(0).settings, draft);

    // Neither answer carried it: the server's settings stand, and the lane follows them back.
    ChannelScript dropped;
    dropped.load({server}, voting(false));
    dropped.state.draft_settings["w"] = draft;
    dropped.state.pending_updates["w"] = {.in_flight = 2};
    // Here the failure comes first and the success second. The success brings the settings without
    // the draft, so confirmed is never set, although an answer did succeed.
    dropped.answer(update_failed("w"));
    const auto out = dropped.answer(updated("w", server));
    EXPECT_TRUE(dropped.state.draft_settings.empty());
    EXPECT_EQ(dropped.state.library->at(0).settings, std::nullopt);
    ASSERT_EQ(out.size(), 1u);
    // The effect has no settings of its own again, so the depth goes back to 1.0, the value used
    // when none is stored. One SetParam is enough, as the type is unchanged.
    EXPECT_EQ(out[0], CoreCommand(audio(a::SetParam{.effect = "w", .index = 1, .value = 1.0f})));
}

TEST(LibraryAnswers, UpdateOfAMovedEffectReloadsTheList) {
    ChannelScript script;
    script.load({fx("a", "robot", 1), fx("b", "robot", 2)}, voting(false));
    // The position goes from 1 to 3. One moved effect can mean that others moved as well, which
    // this answer doesn't tell, so the whole list is requested. The changed effect is still stored
    // and copied right away.
    auto moved = fx("a", "robot", 3);
    moved.title = "moved";
    const auto out = script.answer(updated("a", moved));
    EXPECT_TRUE(same_commands(out, commands(api(api_req::ListVoiceEffects{.channel_id = "alice"}),
                                            copy_of(script.state))));
    EXPECT_TRUE(script.state.library_loading);
}

TEST(LibraryAnswers, UpdateForAnEffectDeletedMeanwhileDoesNotBringItBack) {
    ChannelScript script;
    script.load({fx("a", "robot", 1)}, voting(false));
    script.answer(api_resp::VoiceEffectDeleted{.effect_id = "a", .result = {}});
    // Put back by hand after the deletion, which clears the pending updates of its effect. It
    // stands for an update whose answer is still on its way.
    script.state.pending_updates["a"] = {.in_flight = 1};

    // The late answer is dropped without a command, and its pending entry is removed nevertheless.
    // Otherwise the entry would stay for an effect that no longer exists.
    EXPECT_TRUE(same_commands(script.answer(updated("a", fx("a", "robot", 1))), {}));
    EXPECT_TRUE(script.state.library->empty());
    EXPECT_TRUE(script.state.lanes.empty() && script.state.pending_updates.empty());
}

TEST(LibraryAnswers, CreatedEffectIsAddedOnceAndFailuresChangeNothing) {
    ChannelScript script;
    script.load({fx("a", "robot", 1)}, voting(false));
    EXPECT_TRUE(same_commands(
        script.answer(api_resp::VoiceEffectCreated{std::unexpected(RequestFailure{.status = 400})}),
        {}));
    // The same id arrives twice. The second answer replaces the entry, so the library has two
    // effects and "b" has position 5.
    script.answer(api_resp::VoiceEffectCreated{fx("b", "robot", 2)});
    script.answer(api_resp::VoiceEffectCreated{fx("b", "robot", 5)});
    ASSERT_EQ(script.state.library->size(), 2u);
    EXPECT_EQ(script.state.library->at(1).position, 5);
}

TEST(LibraryAnswers, AppConfigurationRetriesWithBackoff) {
    ChannelScript script;
    script.state.app_config_loading = false;
    std::vector<std::uint64_t> delays;
    for (int i = 0; i < 8; ++i) {
        // Every other failure is a blank client id, which counts as one without status.
        const bool blank = i % 2 == 1;
        EXPECT_TRUE(same_commands(
            script.answer(api_resp::AppConfig{
                blank ? std::expected<api::AppConfig, RequestFailure>(api::AppConfig{"   "})
                      : std::unexpected(RequestFailure{.status = 502})}),
            {}));
        EXPECT_EQ(script.state.app_config_failure,
                  blank ? RequestFailure{} : RequestFailure{.status = 502});
        delays.push_back(*script.state.app_config_retry_at - script.now.mono_ms);
        // The clock is set exactly to the retry time, so a tick at that moment must already send
        // the request. Each round thereby starts with a request under way.
        script.at(*script.state.app_config_retry_at);
        EXPECT_TRUE(same_commands(script.send(msg::Tick{}), commands(api(api_req::AppConfig{}))));
    }
    // The delay doubles from one second with each failure. The seventh would be 64,000 ms and is
    // held at 60,000, where it stays.
    EXPECT_EQ(delays, (std::vector<std::uint64_t>{1'000, 2'000, 4'000, 8'000, 16'000, 32'000,
                                                  60'000, 60'000}));
    EXPECT_FALSE(script.state.app_client_id);

    // The id is checked for being blank but not trimmed: it is stored and saved with its spaces.
    // Success also sets the attempts to zero, so a later failure starts again at one second.
    EXPECT_TRUE(same_commands(script.answer(api_resp::AppConfig{api::AppConfig{" client "}}),
                              commands(cmd::SaveAppConfigCache{.config = {" client "}})));
    EXPECT_EQ(script.state.app_client_id, " client ");
    EXPECT_EQ(script.state.app_config_attempts, 0u);
    EXPECT_FALSE(script.state.app_config_retry_at || script.state.app_config_failure);

    // The same id again saves nothing and keeps the Twitch data; another one resets them.
    script.state.twitch_profile = api::TwitchProfile{"Alice", "", ""};
    EXPECT_TRUE(same_commands(script.answer(api_resp::AppConfig{api::AppConfig{" client "}}), {}));
    EXPECT_TRUE(script.state.twitch_profile);
    // The profile was fetched under the previous client id, so it is discarded when the id
    // changes.
    EXPECT_TRUE(same_commands(script.answer(api_resp::AppConfig{api::AppConfig{"other"}}),
                              commands(cmd::SaveAppConfigCache{.config = {"other"}})));
    EXPECT_FALSE(script.state.twitch_profile);
}

// A channel load that fails for a reason that may pass is made again after a growing back-off,
// until both answers come; a refusal that will not pass is not asked again.
TEST(LibraryAnswers, AFailedChannelLoadIsMadeAgainAfterTheBackOff) {
    ChannelScript script;
    // A retry asks for both parts again, in this order, whichever of them failed.
    const auto reload = [] {
        return commands(api(api_req::ChannelConfiguration{.channel_id = "alice"}),
                        api(api_req::ListVoiceEffects{.channel_id = "alice"}));
    };
    std::vector<std::uint64_t> delays;
    // A server error, no answer at all, too many requests, a gateway error.
    const std::vector<std::optional<std::uint16_t>> statuses = {503, std::nullopt, 429, 502};
    for (const std::optional<std::uint16_t> status : statuses) {
        SCOPED_TRACE(status.value_or(0));
        EXPECT_TRUE(same_commands(
            script.answer(api_resp::ChannelConfiguration{std::unexpected(RequestFailure{status})}),
            {}));
        // Both requests of a load fail, yet they count as one attempt. Counted singly, the delays
        // would grow by a factor of four from round to round and not double as expected below.
        EXPECT_TRUE(same_commands(
            script.answer(api_resp::VoiceEffects{std::unexpected(RequestFailure{status})}), {}));
        ASSERT_TRUE(script.state.channel_retry_at);
        delays.push_back(*script.state.channel_retry_at - script.now.mono_ms);
        // One millisecond early, nothing may be sent; the next step lands exactly on the retry
        // time.
        script.at(*script.state.channel_retry_at - 1);
        EXPECT_TRUE(same_commands(script.send(msg::Tick{}), {}));
        script.advance(1);
        EXPECT_TRUE(same_commands(script.send(msg::Tick{}), reload()));
        EXPECT_TRUE(script.state.channel_loading && script.state.library_loading);
        // The loading flags set by the first tick hold back a second request while the answers are
        // outstanding.
        EXPECT_TRUE(same_commands(script.send(msg::Tick{}), {})) << "asked twice";
    }
    EXPECT_EQ(delays, (std::vector<std::uint64_t>{1'000, 2'000, 4'000, 8'000}));

    // Both come: the library is there, and nothing more is asked.
    script.load({fx("a", "robot", 0)}, voting(false));
    EXPECT_TRUE(script.state.library);
    EXPECT_FALSE(script.state.channel_retry_at);
    EXPECT_EQ(script.state.channel_attempts, 0u);
    // Two minutes is far beyond the delays seen above, so a retry left standing would show itself
    // here.
    script.advance(120'000);
    EXPECT_TRUE(same_commands(script.send(msg::Tick{}), {}));

    // A reload that is refused for good is left alone; the library stays.
    EXPECT_TRUE(same_commands(
        script.answer(api_resp::VoiceEffects{std::unexpected(RequestFailure{.status = 404})}), {}));
    EXPECT_FALSE(script.state.channel_retry_at);
    EXPECT_TRUE(script.state.library);
}

TEST(LibraryAnswers, ServiceInformationIsKeptUntilAnAnswerReplacesIt) {
    ChannelScript script;
    script.state.service_info_loading = true;
    const api::ServiceInformation info{.extension = {.id = "ext", .version = "1.2"}};
    script.answer(api_resp::ServiceInfo{info});
    // Set again by hand, so that the failure too is shown to end the loading state.
    script.state.service_info_loading = true;
    script.answer(api_resp::ServiceInfo{std::unexpected(RequestFailure{})});
    // The failure has no status, as when no answer came at all. It is recorded next to the earlier
    // information, which stays available to the screens.
    EXPECT_EQ(script.state.service_info, info);
    EXPECT_EQ(script.state.service_info_failure, RequestFailure{});
    EXPECT_FALSE(script.state.service_info_loading);
}

}  // namespace
}  // namespace qm::core::testing
