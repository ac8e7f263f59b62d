// The settings page's audio sections: the device pickers' options and what they publish, the
// input channel choices, the latency text, the routing help, the sliders and the test sound.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "settings_fixture.hpp"

namespace qm::screens {
namespace {

using detail::DeviceOption;
using testing::device;
using testing::SettingsFixture;
using testing::show_page;
using ui::testing::by_id;
using ui::testing::by_text;
using ui::testing::Simulator;

// Device keys are compared as whole strings, so the text must match to the letter. Raw string
// literals keep the inner quotes free of escapes.
const std::string kA = R"(["Pulse","a","Desk Mic"])";
const std::string kB = R"(["Pulse","b","Headset"])";

// The options are the system default, then the listed devices in their order, then the stored key
// if the list lacks it. With only the headset listed and the desk mic stored, that gives indexes
// 0, 1 and 2, and 2 is selected. Keeping the missing device as a row means the stored choice stays
// visible and is not silently replaced by the default.
TEST(DevicePicker, OptionsAndSelection) {
    using Devices = std::vector<domain::AudioDeviceEntry>;
    struct Case {
        const char* name;
        // No value means that the list has not arrived, which is different from a list that
        // arrived empty; both must still offer the default.
        std::optional<Devices> devices;
        std::string current;
        std::vector<DeviceOption> options;
        std::size_t selected;
    };
    const Case cases[] = {
        {"default among two devices",
         Devices{device(kA, "Desk Mic"), device(kB, "Headset")},
         "default",
         {{"default", "System default"}, {kA, "Desk Mic"}, {kB, "Headset"}},
         0},
        {"a stored device that is gone",
         Devices{device(kB, "Headset")},
         kA,
         {{"default", "System default"}, {kB, "Headset"}, {kA, "Unavailable device"}},
         2},
        {"no list yet", std::nullopt, "default", {{"default", "System default"}}, 0},
        {"no list yet and a stored device",
         std::nullopt,
         kA,
         {{"default", "System default"}, {kA, "Unavailable device"}},
         1},
        {"an empty list", Devices{}, "default", {{"default", "System default"}}, 0},
        {"duplicates stay and the first is selected",
         Devices{device(kB, "Headset"), device(kA, "Desk Mic"), device(kA, "Desk Mic")},
         kA,
         {{"default", "System default"}, {kB, "Headset"}, {kA, "Desk Mic"}, {kA, "Desk Mic"}},
         2},
        {"a key differing in letter case is another key",
         Devices{device(kA, "Desk Mic")},
         R"(["Pulse","A","Desk Mic"])",
         {{"default", "System default"},
          {kA, "Desk Mic"},
          {R"(["Pulse","A","Desk Mic"])", "Unavailable device"}},
         2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A missing list is passed as a null pointer, so the function can tell it from an empty
        // one. The selection is then looked up in the options just built, which is why a
        // duplicated key resolves to its first row.
        const auto options = detail::device_options(c.devices ? &*c.devices : nullptr, c.current);
        EXPECT_EQ(options, c.options);
        EXPECT_EQ(detail::selected_device_option(options, c.current), c.selected);
    }
}

TEST(DevicePicker, EachPickerSendsTheChosenKeyForItsOwnRole) {
    SettingsFixture f;
    f.core.device_lists =
        domain::DeviceLists{.inputs = {device(kA, "Desk Mic")},
                            .outputs = {device(kB, "Headset"), device(kA, "Desk Mic")}};
    // This key is in neither list, which gives the preview picker its "Unavailable device" row.
    f.core.settings.audio.preview_output_device = R"(["Pulse","gone","Old"])";
    struct Case {
        const char* picker;
        const char* option;
        std::string key;
        domain::DeviceRole role;
    };
    const Case cases[] = {
        {"a11y:Microphone Input", "Desk Mic", kA, domain::DeviceRole::Input},
        {"a11y:Main Audio Output", "Headset", kB, domain::DeviceRole::Main},
        {"a11y:Preview Audio Output", "Headset", kB, domain::DeviceRole::Preview},
        // The gone device stays selectable and sends its old key again.
        {"a11y:Preview Audio Output", "Unavailable device", R"(["Pulse","gone","Old"])",
         domain::DeviceRole::Preview},
        {"a11y:Main Audio Output", "System default", "default", domain::DeviceRole::Main},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.picker) + " " + c.option);
        // Each case gets a fresh page, so no open menu or unread message from the previous pick
        // can affect it.
        auto sim = show_page(f);
        ASSERT_TRUE(testing::pick(sim, c.picker, c.option));
        const auto event = testing::only_core<core::msg::AudioDeviceEvent>(sim.published());
        ASSERT_TRUE(event);
        // The key and the role are compared together: the main and preview pickers offer the same
        // headset, and only the role tells their messages apart.
        EXPECT_EQ(event->event, domain::DeviceEvent(domain::device_event::ChooseDevice{
                                    .key = c.key, .role = c.role}));
    }
    // The faces show the stored choices.
    auto sim = show_page(f);
    EXPECT_TRUE(sim.exists(by_text("Unavailable device")));
    // Input and main output still hold the default and preview holds the missing device, so
    // exactly two faces read "System default". The picks above changed nothing, as they were only
    // published.
    EXPECT_EQ(sim.find_all(by_text("System default")).size(), 2u);
}

TEST(InputChannelPicker, ChoicesFollowTheOpenStreamAndTheStoredChannel) {
    struct Case {
        const char* name;
        LatencyInfo latency;
        domain::InputChannel stored;
        std::vector<std::string> labels;
        const char* face;
    };
    // Channels are stored from 0 but labelled from 1. The list runs up to the larger of the
    // stream's channel count and the stored channel: two channels with index 2 stored give three
    // rows, the last being "Channel 3". A record that is not valid counts as no channels, so its 4
    // is ignored and only the stored channel 0 adds a row.
    const Case cases[] = {
        {"a stored channel the device lacks",
         {.valid = true, .latency_ms = 10, .sample_rate = 48000, .input_channels = 2},
         domain::InputChannel::channel(2),
         {"Mix (all channels)", "Channel 1", "Channel 2", "Channel 3"},
         "Channel 3"},
        {"Mix without a stream",
         {},
         domain::InputChannel::mix(),
         {"Mix (all channels)"},
         "Mix (all channels)"},
        {"a record without a valid stream counts no channels",
         {.valid = false, .input_channels = 4},
         domain::InputChannel::channel(0),
         {"Mix (all channels)", "Channel 1"},
         "Channel 1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SettingsFixture f;
        f.latency = c.latency;
        f.core.settings.audio.input_channel = c.stored;
        auto sim = show_page(f);
        EXPECT_TRUE(sim.exists(by_text(c.face)));
        // The candidate labels go beyond what any case expects, so a row too many shows up in the
        // result as well as a missing one.
        EXPECT_EQ(testing::menu_texts(sim, "a11y:Input Channel",
                                      {"Mix (all channels)", "Channel 1", "Channel 2", "Channel 3",
                                       "Channel 4", "Channel 5"}),
                  c.labels);
    }

    SettingsFixture f;  // a two-channel stream, Mix stored
    auto sim = show_page(f);
    ASSERT_TRUE(testing::pick(sim, "a11y:Input Channel", "Channel 2"));
    const auto changed = testing::only_core<core::msg::SettingChanged>(sim.published());
    ASSERT_TRUE(changed);
    // The row labelled "Channel 2" must send index 1; sending the label's number would select the
    // next channel.
    EXPECT_EQ(changed->change, core::SettingChange(core::setting_change::InputChannel{
                                   .channel = domain::InputChannel::channel(1)}));
}

TEST(OutputLatency, TheStreamsPlusTheLaneOfThePlayingEffect) {
    struct Case {
        const char* name;
        LatencyInfo latency;
        std::optional<std::string> playing;
        std::uint32_t lane_frames;
        const char* text;
    };
    // The lane adds its frames divided by the sample rate: 480 / 48,000 is 10 ms, and 12.4 + 10 =
    // 22.4 reads "22 ms". The lane counts only while its effect is selected. A rate of zero or NaN
    // would make the division meaningless, so the lane is left out and the stream's 12.4 remains.
    // At 12.5, rounding to even would give 12, not 13.
    const Case cases[] = {
        {"no stream",
         {.valid = false, .latency_ms = 12.4f, .sample_rate = 48000},
         std::nullopt,
         0,
         "Not running"},
        {"nothing playing",
         {.valid = true, .latency_ms = 12.4f, .sample_rate = 48000},
         std::nullopt,
         480,
         "12 ms"},
        {"an effect's lane",
         {.valid = true, .latency_ms = 12.4f, .sample_rate = 48000},
         "fx",
         480,
         "22 ms"},
        {"an effect without a lane entry",
         {.valid = true, .latency_ms = 12.4f, .sample_rate = 48000},
         "other",
         480,
         "12 ms"},
        {"halves away from zero",
         {.valid = true, .latency_ms = 12.5f, .sample_rate = 48000},
         std::nullopt,
         0,
         "13 ms"},
        {"no rate leaves the lane out",
         {.valid = true, .latency_ms = 12.4f, .sample_rate = 0},
         "fx",
         480,
         "12 ms"},
        {"a rate that is no number",
         {.valid = true, .latency_ms = 12.4f, .sample_rate = std::nanf("")},
         "fx",
         480,
         "12 ms"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        core::CoreState state;
        state.playback.selected = c.playing;
        // The lane is stored under "fx" in every case, so the case that plays "other" finds none
        // and shows the stream's latency alone.
        state.lanes["fx"].latency_samples = c.lane_frames;
        EXPECT_EQ(detail::output_latency_text(state, c.latency), c.text);
    }
    SettingsFixture f;
    f.latency = {.valid = true, .latency_ms = 12.4f, .sample_rate = 48000};
    auto sim = show_page(f);
    EXPECT_TRUE(sim.exists(by_text("12 ms")));
}

TEST(RoutingHelp, OnlyForTheSpeakersWithNothingVirtualListed) {
    const std::string speakers = R"(["Pulse","spk","Speakers"])";
    struct Case {
        const char* name;
        std::optional<domain::DeviceLists> lists;
        std::string main;
        bool shown;
    };
    const domain::DeviceLists plain{.inputs = {}, .outputs = {device(speakers, "Speakers")}};
    // The third argument marks the second output as virtual, and that one entry is enough to hide
    // the help.
    const domain::DeviceLists with_cable{
        .inputs = {}, .outputs = {device(speakers, "Speakers"), device(kB, "CABLE Input", true)}};
    // Three conditions must hold together: the lists have arrived, none of the outputs is virtual,
    // and the main output is the default. Each of the other cases breaks just one of them. Before
    // the lists arrive nothing is known about virtual outputs, so the help stays hidden instead of
    // flashing up and going away.
    const Case cases[] = {
        {"default, nothing virtual", plain, "default", true},
        {"default, a virtual output", with_cable, "default", false},
        {"a real device", plain, speakers, false},
        {"no lists yet", std::nullopt, "default", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SettingsFixture f;
        f.core.device_lists = c.lists;
        f.core.settings.audio.main_output_device = c.main;
        auto sim = show_page(f);
        EXPECT_EQ(sim.exists(by_text("Routing help")), c.shown);
        EXPECT_EQ(sim.exists(by_id("a11y:VB-CABLE (Windows)")), c.shown);
        // The guide row is there either way.
        EXPECT_TRUE(sim.exists(by_id("a11y:Open the OBS guide")));
    }

    SettingsFixture f;
    f.core.device_lists = plain;
    auto sim = show_page(f);
    // Below the guide row, inside the main output's card.
    EXPECT_LT(sim.find(by_id("a11y:Open the OBS guide"))->bounds.y,
              sim.find(by_text("Routing help"))->bounds.y);
    // Vertical order stands in for card membership: the help has to lie above the heading of the
    // next section.
    EXPECT_LT(sim.find(by_text("Routing help"))->bounds.y,
              sim.find(by_text("Preview Audio Output"))->bounds.y);
    // The three entries publish a link for the core to open, while the guide row clicked
    // afterwards navigates to a page inside the application.
    for (const auto& [label, link] :
         {std::pair{"OBS application audio capture", core::HelpLink::ObsAppAudioGuide},
          std::pair{"BlackHole (macOS)", core::HelpLink::BlackHole},
          std::pair{"VB-CABLE (Windows)", core::HelpLink::VbCable}}) {
        ASSERT_TRUE(sim.click(by_id(std::string("a11y:") + label)));
        const auto open = testing::only_core<core::msg::OpenHelpLink>(sim.published());
        ASSERT_TRUE(open) << label;
        EXPECT_EQ(open->link, link);
    }
    ASSERT_TRUE(sim.click(by_id("a11y:Open the OBS guide")));
    const auto go = testing::only_core<core::msg::Navigate>(sim.published());
    ASSERT_TRUE(go);
    EXPECT_EQ(go->page, core::Page::GoLiveWithObs);
}

TEST(AudioSliders, GainAndVolumeShowTheirTextsAndPublishTheirSteps) {
    SettingsFixture f;
    f.core.settings.audio.input_gain_db = 3.0f;
    f.core.settings.audio.activation_sound_volume = 0.0f;
    auto sim = show_page(f);
    EXPECT_TRUE(sim.exists(by_text("+3.0 dB")));
    // Zero volume has no finite decibel value, so the text shows minus infinity.
    EXPECT_TRUE(sim.exists(by_text("-\u221e dB")));

    // Key presses go to the focused control, so each slider is focused before its arrow key. One
    // step of the gain is 0.5 dB, from 3.0 to 3.5.
    ASSERT_TRUE(sim.focus("a11y:Input Gain"));
    sim.press(ui::Key{ui::NamedKey::ArrowRight});
    auto changed = testing::only_core<core::msg::SettingChanged>(sim.published());
    ASSERT_TRUE(changed);
    EXPECT_EQ(changed->change, core::SettingChange(core::setting_change::InputGainDb{.db = 3.5f}));

    ASSERT_TRUE(sim.focus("a11y:Activation Sound Volume"));
    sim.press(ui::Key{ui::NamedKey::ArrowRight});
    changed = testing::only_core<core::msg::SettingChanged>(sim.published());
    ASSERT_TRUE(changed);
    // The pointer refers into the message held by "changed", so it is valid only until that
    // variable is assigned again.
    const auto* volume = std::get_if<core::setting_change::ActivationSoundVolume>(&changed->change);
    ASSERT_NE(volume, nullptr);
    // One step of the volume is 0.01. It is compared with a tolerance because 0.01 has no exact
    // binary form and the slider may reach it by arithmetic.
    EXPECT_NEAR(volume->volume, 0.01f, 1e-6f);
}

TEST(TestSound, PlayIsDisabledWhileATestSoundPlaysAndTheVolumeStaysUsable) {
    SettingsFixture f;
    auto sim = show_page(f);
    ASSERT_TRUE(sim.click(by_id("a11y:Play")));
    const auto play = testing::only_core<core::msg::SettingChanged>(sim.published());
    ASSERT_TRUE(play);
    EXPECT_EQ(play->change, core::SettingChange(core::setting_change::TestActivationSound{}));

    // The core's answer: a test sound until 1,800 ms from now.
    f.core.sound_test_until = 1'800;
    // A change to the fixture has no effect on the page already shown, so the page is rebuilt and
    // handed to the same simulator.
    sim.show(f.page());
    // The click still lands on the disabled button, and Enter then tries the keyboard as well;
    // neither may start a second test sound.
    ASSERT_TRUE(sim.click(by_id("a11y:Play")));
    sim.press(ui::Key{ui::NamedKey::Enter});
    EXPECT_TRUE(sim.published().empty());
    // The volume slider has to go on publishing, so the running sound must disable only the Play
    // button and not the whole section.
    ASSERT_TRUE(sim.focus("a11y:Activation Sound Volume"));
    sim.press(ui::Key{ui::NamedKey::ArrowLeft});
    EXPECT_TRUE(testing::only_core<core::msg::SettingChanged>(sim.published()));

    // The core cleared it: Play works again.
    f.core.sound_test_until.reset();
    sim.show(f.page());
    ASSERT_TRUE(sim.click(by_id("a11y:Play")));
    EXPECT_TRUE(testing::only_core<core::msg::SettingChanged>(sim.published()));
}

}  // namespace
}  // namespace qm::screens
