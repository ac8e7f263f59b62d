/*
 * Checks what the core does with the data loaded at start-up: settings, a saved login and offline
 * copies of the channel. The Started message cleans the settings, sets up audio from them,
 * restores the session if there is one, and then asks the web API for fresh data. Copies are used
 * only when they belong to the account that is signed in. Command order is part of the contract,
 * so the tests compare whole lists or fixed positions. How much of the login's lifetime is left
 * decides whether it connects, refreshes first or does both.
 */
#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "core_script.hpp"

namespace qm::core::testing {
namespace {

namespace a = domain::audio_cmd;

// The type comes back as the `kind` of the SetLane command. No parameters are set, so the lane is
// expected with an empty JSON object.
api::VoiceEffectDto effect(std::string id, std::int32_t position) {
    api::VoiceEffectDto dto;
    dto.id = std::move(id);
    dto.type = "robot";
    dto.position = position;
    return dto;
}

api::ChannelConfigurationDto configuration(std::string chat_message) {
    api::ChannelConfigurationFieldsDto fields;
    fields.cooldown_ms = 60'000;
    fields.chat_message = std::move(chat_message);
    fields.user_id = "alice";
    api::ChannelConfigurationDto dto;
    dto.fields = std::move(fields);
    return dto;
}

// A start-up load that found a login and offline copies of `cache_owner`'s channel.
StartupData startup_with_copies(std::string_view cache_owner) {
    // The session always belongs to alice. `cache_owner` marks the copies alone, so passing
    // another name creates a mismatch between login and copies.
    StartupData data;
    data.session = session_of("alice", start_unix_s + 3600);
    // The blanks around the picture address are deliberate: the load command must carry it
    // trimmed.
    data.profile = api::CachedProfile{
        .channel = std::string(cache_owner),
        .profile = {.display_name = "Alice",
                    .broadcaster_type = "affiliate",
                    .profile_image_url = " https://static-cdn.example/alice.png "}};
    // The effects are listed with position 2 before position 1, so a test can tell list order from
    // position order.
    data.query_cache = api::QueryCache{
        .channel = std::string(cache_owner),
        .configuration = configuration("Thanks {{ voterName }}!"),
        .effects = std::vector{effect("fx-2", 2), effect("fx-1", 1)},
    };
    data.app_config = api::AppConfig{.twitch_client_id = "client-7"};
    return data;
}

TEST(CoreState, StartsSignedOutMutedAndEmpty) {
    const CoreState state;
    EXPECT_EQ(state.auth, AuthState(auth::SignedOut{}));
    EXPECT_TRUE(state.mic_muted);
    // Minus infinity is the decibel value of complete silence, as log10 of 0 has no finite value.
    EXPECT_EQ(state.mic_level_db, -std::numeric_limits<float>::infinity());
    EXPECT_EQ(state.page, Page::Effects);
    // Both must be empty: the `||` is true as soon as one of them holds a value.
    EXPECT_FALSE(state.library || state.channel_configuration);
    EXPECT_EQ(state.realtime_link, RealtimeLinkState::Idle);
    EXPECT_EQ(state.updater.state, UpdaterState(updater_state::Idle{}));
    EXPECT_EQ(state.obs_setup, ObsSetupStatus(obs_status::Idle{}));
    EXPECT_EQ(state.settings, domain::Settings{});
}

TEST(Started, RestoredSessionGivesTheWholeStartInOrder) {
    Script script;
    const auto commands_out = script.send(msg::Started{startup_with_copies("alice")});

    const domain::InputChannel mix = domain::InputChannel::mix();
    // Audio is configured before the microphone is unmuted, so no sound runs through devices that
    // are not set up yet. The lanes come as fx-2, then fx-1, following the list and not the
    // positions. The channel and its effects are requested although copies were restored, because
    // the copies only bridge the wait.
    EXPECT_TRUE(same_commands(
        commands_out,
        commands(audio(a::SetInputGainDb{.db = 0.0f}), audio(a::SetInputChannel{.channel = mix}),
                 audio(a::ConfigureDevices{.input_channel = mix,
                                           .input = "default",
                                           .main_output = "default",
                                           .preview_output = "default"}),
                 audio(a::SetMuted{.muted = false}),
                 // Refreshed a minute before the hour runs out.
                 cmd::After{.delay_ms = 3'540'000},
                 cmd::FetchTwitchUser{.access_token = SecretString("access-1"), .generation = 1},
                 cmd::ConnectRealtime{
                     .channel_id = "alice",
                     .id_token = SecretString(id_token_for("alice", start_unix_s + 3600))},
                 cmd::LoadProfilePicture{.url = "https://static-cdn.example/alice.png"},
                 // The restored library gets its lanes at once, in library order.
                 audio(a::SetLane{.effect = "fx-2", .kind = "robot", .params = JsonObject{}}),
                 audio(a::SetLane{.effect = "fx-1", .kind = "robot", .params = JsonObject{}}),
                 api(api_req::ChannelConfiguration{.channel_id = "alice"}),
                 api(api_req::ListVoiceEffects{.channel_id = "alice"}), cmd::CheckForUpdate{},
                 api(api_req::AppConfig{}))));

    const CoreState& state = script.state;
    ASSERT_TRUE(state.signed_in());
    EXPECT_EQ(state.session()->generation, 1u);
    // The login's end is given in Unix seconds, but the due times are kept in milliseconds on the
    // script's other clock. 3,600 s less the one-minute margin gives 3,540,000 ms after the start,
    // and validation is due after a full hour.
    EXPECT_EQ(state.session()->refresh_at, start_mono_ms + 3'540'000);
    EXPECT_EQ(state.session()->validate_at, start_mono_ms + 3'600'000);
    EXPECT_FALSE(state.mic_muted);
    EXPECT_EQ(state.realtime_link, RealtimeLinkState::Connecting);
    EXPECT_EQ(state.realtime_last_frame_at, start_mono_ms);
    // The copy supplies the client id at once, yet it does not count as received: the flag stays
    // false and the request is still running.
    EXPECT_EQ(state.app_client_id, "client-7");
    EXPECT_FALSE(state.app_config_received);
    EXPECT_TRUE(state.app_config_loading);
    EXPECT_TRUE(state.channel_loading);
    EXPECT_TRUE(state.library_loading);
    EXPECT_TRUE(std::holds_alternative<updater_state::Checking>(state.updater.state));

    // The offline copies show until the web API answers.
    ASSERT_TRUE(state.twitch_profile);
    EXPECT_EQ(state.twitch_profile->display_name, "Alice");
    EXPECT_TRUE(state.twitch_profile_from_cache);
    // The picture state holds the trimmed address, the same one as in the load command.
    EXPECT_EQ(state.profile_picture,
              ProfilePictureState(picture::Loading{"https://static-cdn.example/alice.png"}));
    ASSERT_TRUE(state.library);
    EXPECT_EQ(state.library->size(), 2u);
    ASSERT_TRUE(state.channel_configuration);
    EXPECT_EQ(state.channel_configuration->fields->chat_message, "Thanks {{ voterName }}!");
}

TEST(Started, CopiesOfAnotherAccountAreDropped) {
    Script script;
    // The login is alice's and the copies are bob's. Using them would show one account's profile
    // and effects to another.
    const auto commands_out = script.send(msg::Started{startup_with_copies("bob")});

    // Looks through all commands, because a picture load at any position would mean that the
    // foreign profile was used.
    for (const CoreCommand& command : commands_out) {
        EXPECT_FALSE(std::holds_alternative<cmd::LoadProfilePicture>(command));
    }
    EXPECT_FALSE(script.state.twitch_profile);
    EXPECT_FALSE(script.state.twitch_profile_from_cache);
    EXPECT_EQ(script.state.profile_picture, ProfilePictureState(picture::None{}));
    EXPECT_FALSE(script.state.library);
    EXPECT_FALSE(script.state.channel_configuration);
}

TEST(Started, WithoutSessionStaysSignedOutAndMuted) {
    Script script;
    StartupData data = startup_with_copies("alice");
    // Without a login there is no account the copies could belong to, so they are dropped even
    // though their owner is the usual one.
    data.session.reset();
    data.app_config = api::AppConfig{.twitch_client_id = " \t "};

    const domain::InputChannel mix = domain::InputChannel::mix();
    // Audio is still configured, but muted. The session commands are absent, while the update
    // check and the app configuration request go out, as they need no login.
    EXPECT_TRUE(same_commands(
        script.send(msg::Started{std::move(data)}),
        commands(audio(a::SetInputGainDb{.db = 0.0f}), audio(a::SetInputChannel{.channel = mix}),
                 audio(a::ConfigureDevices{.input_channel = mix,
                                           .input = "default",
                                           .main_output = "default",
                                           .preview_output = "default"}),
                 audio(a::SetMuted{.muted = true}), cmd::CheckForUpdate{},
                 api(api_req::AppConfig{}))));
    EXPECT_EQ(script.state.auth, AuthState(auth::SignedOut{}));
    EXPECT_TRUE(script.state.mic_muted);
    EXPECT_FALSE(script.state.twitch_profile);
    EXPECT_FALSE(script.state.library);
    // A blank client id in the copy is not used.
    EXPECT_FALSE(script.state.app_client_id);
}

TEST(Started, SettingsAreSanitizedBeforeUse) {
    Script script;
    StartupData data;
    data.settings.theme = domain::Theme::Dark;
    // Each value here breaks a rule, except the channel and bob's profile, which must come through
    // unchanged.
    data.settings.audio.activation_sound_volume = 1.7f;
    data.settings.audio.input_gain_db = 30.0f;
    data.settings.audio.input_channel = domain::InputChannel::channel(1);
    data.settings.audio.main_output_device = "   ";
    data.settings.streaming.obs_port = 0;
    // The two profiles show that cleaning works entry by entry: 49.9 Hz is dropped and 200 Hz
    // kept, without losing the whole map.
    data.settings.voice_profiles = {{"alice", {.median_f0_hz = 49.9f}},
                                    {"bob", {.median_f0_hz = 200.0f}}};
    data.settings.schema_version = 7;

    const auto commands_out = script.send(msg::Started{std::move(data)});

    const domain::Settings& settings = script.state.settings;
    // Numbers above the range go to its upper limit: 1.7 to 1.0 and 30 dB to 24 dB. A blank device
    // name and port 0 have no nearest valid value, so they get the defaults "default" and 4455.
    EXPECT_EQ(settings.audio.activation_sound_volume, 1.0f);
    EXPECT_EQ(settings.audio.input_gain_db, 24.0f);
    EXPECT_EQ(settings.audio.main_output_device, "default");
    EXPECT_EQ(settings.streaming.obs_port, 4455);
    EXPECT_EQ(settings.voice_profiles.size(), 1u);
    EXPECT_TRUE(settings.voice_profiles.contains("bob"));
    // The stored 7 is replaced by the version this code writes.
    EXPECT_EQ(settings.schema_version, 1u);
    EXPECT_TRUE(script.state.theme_flag);

    const domain::InputChannel one = domain::InputChannel::channel(1);
    // Guards the three index reads below, which would otherwise go past the end.
    ASSERT_GE(commands_out.size(), 3u);
    // The engine must get the cleaned gain, so cleaning has to happen before the commands are
    // built.
    EXPECT_EQ(commands_out[0], CoreCommand(audio(a::SetInputGainDb{.db = 24.0f})));
    EXPECT_EQ(commands_out[1], CoreCommand(audio(a::SetInputChannel{.channel = one})));
    EXPECT_EQ(commands_out[2],
              CoreCommand(audio(a::ConfigureDevices{.input_channel = one,
                                                    .input = "default",
                                                    .main_output = "default",
                                                    .preview_output = "default"})));
}

TEST(Started, ExpiredLoginRefreshesFirstAndLoadsTheChannelAfter) {
    Script script;
    StartupData data;
    data.session = session_of("alice", start_unix_s + 30);  // less than the one-minute margin

    const auto commands_out = script.send(msg::Started{std::move(data)});
    // Still valid for 30 s: connected, but refreshed at once.
    EXPECT_EQ(commands_out[4], CoreCommand(cmd::After{.delay_ms = 0}));
    // The 30 s left are enough to connect with the present token. In the list above, positions 0
    // to 2 are audio setup, 3 is the mute command and 4 the timer: 30 s - 60 s is below zero, so
    // the delay becomes 0 instead of negative.
    EXPECT_EQ(script.state.realtime_link, RealtimeLinkState::Connecting);

    // The timer only wakes the core. It is the SessionTick that sends the refresh, with the
    // session's generation attached.
    EXPECT_TRUE(same_commands(
        script.send(msg::SessionTick{}),
        commands(api(api_req::RefreshToken{
            .twitch_id = "alice", .refresh_token = SecretString("refresh-1"), .generation = 1}))));
    // A second tick while the refresh runs asks nothing more.
    EXPECT_TRUE(same_commands(script.send(msg::SessionTick{}), {}));

    // A login that has already expired neither connects nor asks for the channel.
    Script expired;
    StartupData old;
    // Five seconds past its end, so the token can no longer be used for any request.
    old.session = session_of("alice", start_unix_s - 5);
    const auto expired_out = expired.send(msg::Started{std::move(old)});
    // The one web API request allowed here is the app configuration, which also goes out when
    // signed out.
    for (const CoreCommand& command : expired_out) {
        EXPECT_FALSE(std::holds_alternative<cmd::ConnectRealtime>(command));
        if (const auto* api_command = std::get_if<cmd::Api>(&command)) {
            EXPECT_TRUE(std::holds_alternative<api_req::AppConfig>(api_command->request));
        }
    }
    // Stopped and not Idle, the value of a core that has not started.
    EXPECT_EQ(expired.state.realtime_link, RealtimeLinkState::Stopped);
    // The channel load is put off and noted as pending. Since no request is running, the loading
    // flag must stay false.
    EXPECT_TRUE(expired.state.channel_reload_pending);
    EXPECT_FALSE(expired.state.channel_loading);
}

}  // namespace
}  // namespace qm::core::testing
