/*
 * Checks the functions that turn core state into what the screens show: breadcrumbs, notices, the
 * playing effect, voting status, decibel texts and channel choices. They read the state and return
 * values, so most tests fill in a state by hand and compare the result, without sending messages.
 * Effects, picks and countdowns are joined by effect id, and a voter's name by vote id. Many cases
 * sit on a rounding or range limit, where a small change in the formula would alter the text.
 */
#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include <quillmarsh/desktop-core/settings_messages.hpp>
#include <quillmarsh/desktop-core/status_view_models.hpp>

#include "channel_fixture.hpp"

namespace qm::core::testing {
namespace {

TEST(StatusViewModels, Breadcrumbs) {
    // The start page has no trail at all, not even a crumb for itself.
    EXPECT_TRUE(page_breadcrumbs(Page::Effects).empty());
    EXPECT_EQ(page_breadcrumbs(Page::Help), (std::vector<PageCrumb>{{"Help Center", Page::Help}}));
    EXPECT_EQ(page_breadcrumbs(Page::TwitchExtension),
              (std::vector<PageCrumb>{{"Settings", Page::Settings},
                                      {"Twitch Extension", Page::TwitchExtension}}));
    // Index 1, because a parent crumb comes before the page's own.
    EXPECT_EQ(page_breadcrumbs(Page::GoLiveWithObs)[1].label, "Go Live With OBS");
}

TEST(StatusViewModels, DeviceNoticesThenFailedEffectsInDisplayOrder) {
    CoreState state;
    // A missing preview device gives no notice by itself. That warning hangs on
    // preview_output_lost, which the user can dismiss while the role stays missing.
    state.missing_device_roles = {domain::DeviceRole::Preview};
    EXPECT_TRUE(device_notices(state).empty());

    state.main_output_lost = true;
    state.preview_output_lost = true;
    state.no_mic_signal = true;
    // Input is listed before Main on purpose: the notices come in a fixed order, with the main
    // output first, whatever the order here.
    state.missing_device_roles = {domain::DeviceRole::Input, domain::DeviceRole::Main};
    // Neither the list nor the ids are in display order. The failed effects must come out by
    // position, "early" (2) before "late" (5). "no-lane" gets no lane entry below and must not
    // count as failed.
    state.library = std::vector{fx("late", "robot", 5), fx("early", "robot", 2),
                                fx("fine", "robot", 1), fx("no-lane", "robot", 0)};
    // A failed build, a failed worker (run state 4), a lane whose worker runs.
    state.lanes["late"].state = LaneState::Failed;
    state.lanes["early"].worker = domain::LaneWorkerStatus{.run_state = 4};
    state.lanes["fine"].worker = domain::LaneWorkerStatus{.run_state = 2};
    const std::vector<DeviceNotice> expected{
        notice::MainOutputLost{},
        notice::MainOutputMissing{},
        notice::MicrophoneMissing{},
        notice::PreviewOutputLost{},
        notice::NoMicSignal{.privacy_url = mic_privacy_settings_url},
        notice::EffectFailed{"early"},
        notice::EffectFailed{"late"},
    };
    EXPECT_EQ(effects_with_lane_problems(state), expected);
    // The seven entries above are five device notices followed by two effects. This function
    // returns just the first five.
    EXPECT_EQ(device_notices(state).size(), 5u);
}

// Voting on, effect "a" of 2,000 ms picked by a viewer; its countdown at `progress`.
ChannelScript voted(float progress) {
    ChannelScript script;
    api::ChannelConfigurationDto configuration = voting(true);
    script.load({fx("a", "robot", 1), fx("b", "robot", 2)}, configuration);
    script.state.playback.selected = "a";
    // The pick's effect must match the selected one, and its vote id is what the voter's name is
    // looked up by later.
    script.state.playback.chat_pick =
        ChatPick{.vote_id = "v1", .effect = "a", .token = 1, .until = 3'000};
    // The brackets create the entry if it is missing, and `auto&` binds to the pair inside the
    // map, so assigning to `playing` changes the state. A plain `auto` would fill a copy.
    auto& [playing, cooldown] = script.state.countdowns.by_effect["a"];
    playing = domain::Countdown{.ends_at_ms = 1, .duration_ms = 2'000, .progress = progress};
    return script;
}

TEST(StatusViewModels, NowPlayingAndTheLiveTag) {
    struct Case {
        float progress;
        std::int64_t left_ms;
        const char* tag;
    };
    // Time left is duration times (1 - progress), with progress held between 0 and 1: 2,000 x 0.75
    // = 1,500 ms. The tag rounds up to whole seconds, so 1,500 ms reads 0:02. 1.5 counts as 1,
    // while -1 and NaN count as 0 and leave the full time.
    for (const Case& c :
         {Case{0.25f, 1'500, "LIVE 0:02"}, Case{1.0f, 0, "LIVE 0:00"}, Case{1.5f, 0, "LIVE 0:00"},
          Case{-1.0f, 2'000, "LIVE 0:02"}, Case{std::nanf(""), 2'000, "LIVE 0:02"}}) {
        const ChannelScript script = voted(c.progress);
        const std::optional<NowPlaying> playing = now_playing(script.state);
        ASSERT_TRUE(playing);
        EXPECT_TRUE(playing->timed);
        EXPECT_EQ(playing->duration_ms, 2'000);
        EXPECT_EQ(playing->time_left_ms, c.left_ms) << c.progress;
        EXPECT_EQ(live_tag_text(script.state, "a"), c.tag) << c.progress;
        // "b" is in the library but not playing, so it has no tag, which differs from an empty
        // one.
        EXPECT_FALSE(live_tag_text(script.state, "b"));
    }

    // Minutes are not padded: 65,000 ms left reads 1:05.
    ChannelScript long_pick = voted(0.0f);
    // `first` is the playing countdown and `second` the cooldown.
    long_pick.state.countdowns.by_effect["a"].first.duration_ms = 65'000;
    EXPECT_EQ(live_tag_text(long_pick.state, "a"), "LIVE 1:05");
    // 64,001 ms is one past 64 s and rounds up to 65 s, the same text as above.
    long_pick.state.countdowns.by_effect["a"].first.duration_ms = 64'001;
    EXPECT_EQ(live_tag_text(long_pick.state, "a"), "LIVE 1:05");

    // The voter's name comes with the configuration's last vote of that id.
    ChannelScript named = voted(0.5f);
    api::VoteWithVoterDto vote = vote_for("v1", "a", 0);
    vote.voter = api::UserDto{
        .id = "u", .created_at = {}, .updated_at = {}, .twitch_id = "t", .display_name = "Viewer"};
    named.state.channel_configuration->last_vote = vote;
    EXPECT_EQ(now_playing(named.state)->voter_name, "Viewer");
    // The pick still refers to "v1". With another id the last vote is someone else's, so no name
    // may be shown.
    named.state.channel_configuration->last_vote->vote.id = "v2";
    EXPECT_FALSE(now_playing(named.state)->voter_name);

    // Without a countdown pair: nothing left. A manual pick is untimed.
    ChannelScript bare = voted(0.0f);
    // The chat pick is still there, so the tag keeps its time format and reads zero.
    bare.state.countdowns.by_effect.clear();
    EXPECT_EQ(live_tag_text(bare.state, "a"), "LIVE 0:00");
    // Without a chat pick, the selection counts as made by hand: it is still playing, but has no
    // time to show.
    bare.state.playback.chat_pick.reset();
    EXPECT_EQ(now_playing(bare.state), (NowPlaying{.effect_id = "a",
                                                   .voter_name = {},
                                                   .time_left_ms = 0,
                                                   .duration_ms = 0,
                                                   .progress = 0.0f,
                                                   .timed = false}));
    EXPECT_EQ(live_tag_text(bare.state, "a"), "LIVE");
    bare.state.playback.selected.reset();
    EXPECT_FALSE(now_playing(bare.state));
}

TEST(StatusViewModels, VotingStatusOfACard) {
    ChannelScript loading;  // the configuration request runs
    ASSERT_TRUE(loading.state.channel_loading && !loading.state.channel_configuration);
    EXPECT_EQ(voting_status(loading.state, "a"),
              VotingStatus(voting::Text{.is_current = false, .text = channel_loading_text}));
    // The loading text stays the same, but the card is already marked as current. The two fields
    // are worked out separately.
    loading.state.playback.selected = "a";
    EXPECT_EQ(voting_status(loading.state, "a"),
              VotingStatus(voting::Text{.is_current = true, .text = channel_loading_text}));

    ChannelScript off;
    off.load({}, voting(false));
    // With voting off there is no text at all, which is not the same as an empty one.
    EXPECT_EQ(voting_status(off.state, "a"),
              VotingStatus(voting::Text{.is_current = false, .text = std::nullopt}));

    ChannelScript on = voted(0.5f);
    EXPECT_EQ(voting_status(on.state, "a"),
              VotingStatus(voting::Text{.is_current = true, .text = voting_current_text}));
    // Looking up "b" creates its entry with an empty playing countdown, so the cooldown decides.
    // 30,000 x (1 - 0.25) = 22,500 ms are left.
    auto& [playing, cooldown] = on.state.countdowns.by_effect["b"];
    cooldown = domain::Countdown{.ends_at_ms = 9, .duration_ms = 30'000, .progress = 0.25f};
    EXPECT_EQ(voting_status(on.state, "b"), VotingStatus(voting::CooldownLeft{22'500}));
    // Still playing: the voting text, not the cooldown.
    playing.ends_at_ms = 5;
    EXPECT_EQ(voting_status(on.state, "b"),
              VotingStatus(voting::Text{.is_current = false, .text = voting_on_text}));
}

TEST(StatusViewModels, DecibelTexts) {
    struct Gain {
        float db;
        const char* text;
    };
    // The plus sign follows the unrounded value, so 0.04 gives "+0.0", while -0.04 loses its minus
    // once it rounds to zero. 2.25 is exact in binary and must become 2.3: halves go away from
    // zero, where the usual formatting would round to the even digit and give 2.2.
    for (const Gain& g : {Gain{3.0f, "+3.0 dB"}, Gain{0.0f, "0.0 dB"}, Gain{-12.0f, "-12.0 dB"},
                          Gain{0.04f, "+0.0 dB"}, Gain{-0.04f, "0.0 dB"}, Gain{2.25f, "+2.3 dB"},
                          Gain{-2.25f, "-2.3 dB"}}) {
        EXPECT_EQ(gain_db_text(g.db), g.text) << g.db;
    }
    struct Level {
        float level;
        const char* text;
    };
    // Levels are linear amplitudes, shown as 20 x log10(level): 0.5 gives -6.02, so "-6.0". Zero
    // has no logarithm and gets the infinity sign. 0.99999 comes to about -0.0001 and must not
    // read "-0.0".
    for (const Level& l : {Level{1.0f, "0.0 dB"}, Level{0.5f, "-6.0 dB"}, Level{0.1f, "-20.0 dB"},
                           Level{0.0f, "-\u221E dB"}, Level{0.99999f, "0.0 dB"}}) {
        EXPECT_EQ(level_db_text(l.level), l.text) << l.level;
    }
}

TEST(StatusViewModels, InputChannelChoicesKeepAStoredChannelTheDeviceLost) {
    using domain::InputChannel;
    struct Case {
        std::uint16_t count;
        InputChannel stored;
        std::vector<InputChannel> choices;
    };
    // The list is the mix, then channels 0 to count - 1, then the stored channel if it lies beyond
    // them. With 2 channels and 3 stored, 3 is added but 2 is not, and a stored 1 is not listed
    // twice. With no channels the mix remains, so the list is not empty.
    const Case cases[] = {
        {2,
         InputChannel::channel(3),
         {InputChannel::mix(), InputChannel::channel(0), InputChannel::channel(1),
          InputChannel::channel(3)}},
        {2,
         InputChannel::channel(1),
         {InputChannel::mix(), InputChannel::channel(0), InputChannel::channel(1)}},
        {0, InputChannel::mix(), {InputChannel::mix()}},
        {0, InputChannel::channel(0), {InputChannel::mix(), InputChannel::channel(0)}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(input_channel_choices(c.count, c.stored), c.choices) << c.count;
    }
}

}  // namespace
}  // namespace qm::core::testing
