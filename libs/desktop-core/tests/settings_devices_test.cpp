/*
 * Sends setting, device, help-link and page messages to the core through a Script, then compares
 * the commands that come back and the state that is left. A setting message is cleaned first,
 * compared with the stored value next, and saved only if it still differs, so many cases expect an
 * empty command list. State carries over from one send to the next within a test, which makes the
 * order of the steps part of each expectation. Several tests finish with a number outside the
 * enum, which must leave state alone and give no commands.
 */
#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "core_script.hpp"

namespace qm::core::testing {
namespace {

namespace a = domain::audio_cmd;
namespace ev = domain::device_event;
namespace sc = setting_change;
using domain::DeviceRole;
using domain::InputChannel;

// NaN compares unequal even to itself, so a plain "is it different from the stored value" check
// would take it for a change each time. The cases below need it turned into a default before that
// comparison.
constexpr float nan_value = std::numeric_limits<float>::quiet_NaN();

// Sends `change` and expects a SaveSettings with the settings as they now stand, then `after`.
::testing::AssertionResult saves(Script& script, SettingChange change,
                                 std::vector<CoreCommand> after = {}) {
    // The send must come before the expected list is built, because SaveSettings is filled from
    // the settings as the send left them. The helper therefore cannot notice a wrongly stored
    // value, which is why callers check the field as well.
    auto commands_out = script.send(msg::SettingChanged{std::move(change)});
    std::vector<CoreCommand> expected = commands(cmd::SaveSettings{script.state.settings});
    // `after` was taken by value, so its commands can be moved out. They follow SaveSettings,
    // which makes the order part of the check: save first, then tell the engine.
    for (CoreCommand& command : after) {
        expected.push_back(std::move(command));
    }
    return same_commands(commands_out, expected);
}

TEST(SettingChanged, StoresSavesAndTellsTheEngine) {
    Script script;
    script.start_signed_out();
    // A reference and not a copy, so each check below reads the value as the latest send left it.
    const domain::AudioSettings& audio_settings = script.state.settings.audio;

    // The gain starts at 0 dB, so sending 0 changes nothing: no save and no engine command.
    EXPECT_TRUE(same_commands(script.send(msg::SettingChanged{sc::InputGainDb{0.0f}}), {}));
    // NaN stands for the default gain, which is stored already.
    EXPECT_TRUE(same_commands(script.send(msg::SettingChanged{sc::InputGainDb{nan_value}}), {}));
    EXPECT_TRUE(saves(script, sc::InputGainDb{3.0f}, commands(audio(a::SetInputGainDb{3.0f}))));
    EXPECT_EQ(audio_settings.input_gain_db, 3.0f);
    // The same NaN that did nothing above now has an effect, since the stored gain is 3 dB and the
    // default it turns into is 0 dB.
    EXPECT_TRUE(
        saves(script, sc::InputGainDb{nan_value}, commands(audio(a::SetInputGainDb{0.0f}))));
    EXPECT_EQ(audio_settings.input_gain_db, 0.0f);
    // 30 dB is cut to the upper limit of 24 dB, and the engine command carries the cut value, not
    // the one sent.
    EXPECT_TRUE(saves(script, sc::InputGainDb{30.0f}, commands(audio(a::SetInputGainDb{24.0f}))));
    EXPECT_EQ(audio_settings.input_gain_db, 24.0f);

    // Mixing the channels is the starting choice, so choosing it again is no change.
    EXPECT_TRUE(
        same_commands(script.send(msg::SettingChanged{sc::InputChannel{InputChannel::mix()}}), {}));
    EXPECT_TRUE(saves(script, sc::InputChannel{InputChannel::channel(1)},
                      commands(audio(a::SetInputChannel{InputChannel::channel(1)}))));
    // Going from one single channel to another must count as a change too, so the channel number
    // takes part in the comparison and not just the mix-or-single kind.
    EXPECT_TRUE(saves(script, sc::InputChannel{InputChannel::channel(2)},
                      commands(audio(a::SetInputChannel{InputChannel::channel(2)}))));
    EXPECT_EQ(audio_settings.input_channel, InputChannel::channel(2));

    // The volume is saved but not sent to the engine, as it travels with each PlayActivationSound.
    // 1.7 is cut to 1.0.
    EXPECT_TRUE(saves(script, sc::ActivationSoundVolume{1.7f}));
    EXPECT_EQ(audio_settings.activation_sound_volume, 1.0f);
    // 4.0 is also cut to 1.0, which is stored already. The comparison has to use the cut value, or
    // this would save again.
    EXPECT_TRUE(
        same_commands(script.send(msg::SettingChanged{sc::ActivationSoundVolume{4.0f}}), {}));
    // For the volume NaN means 0.75, unlike the gain, where it means 0.
    EXPECT_TRUE(saves(script, sc::ActivationSoundVolume{nan_value}));
    EXPECT_EQ(audio_settings.activation_sound_volume, 0.75f);

    EXPECT_TRUE(saves(script, sc::ReduceMotion{true}));
    EXPECT_TRUE(script.state.settings.reduce_motion);
    EXPECT_TRUE(same_commands(script.send(msg::SettingChanged{sc::ReduceMotion{true}}), {}));
}

TEST(SettingChanged, ThemeFollowsTheSystemOnlyWhenAskedTo) {
    Script script;
    script.start_signed_out();
    // The theme setting has not been touched yet and follows the system, so a dark system sets the
    // flag.
    script.send(msg::SystemThemeChanged{true});
    EXPECT_TRUE(script.state.theme_flag);

    EXPECT_TRUE(saves(script, sc::Theme{domain::Theme::Light}));
    EXPECT_FALSE(script.state.theme_flag);
    // With Light chosen, system changes leave the flag alone but are still remembered in
    // system_dark. The value goes to false and back to true to show that it is really tracked.
    script.send(msg::SystemThemeChanged{false});
    script.send(msg::SystemThemeChanged{true});
    EXPECT_FALSE(script.state.theme_flag);
    EXPECT_TRUE(script.state.system_dark);

    // A theme byte outside the three is ignored.
    EXPECT_TRUE(same_commands(
        script.send(msg::SettingChanged{sc::Theme{static_cast<domain::Theme>(3)}}), {}));
    EXPECT_EQ(script.state.settings.theme, domain::Theme::Light);

    // Going back to System works the flag out from the remembered system_dark. No new
    // SystemThemeChanged is needed for it to turn true.
    script.send(msg::SettingChanged{sc::Theme{domain::Theme::System}});
    EXPECT_TRUE(script.state.theme_flag);
}

TEST(SettingChanged, SoundTestPlaysOncePer1800Ms) {
    Script script;
    script.start_signed_out();
    script.state.updater.state = updater_state::Checking{};  // keep Ticks quiet
    // Written straight into the state, so no save command gets mixed into the lists below. The
    // value must come back inside PlayActivationSound.
    script.state.settings.audio.activation_sound_volume = 0.5f;

    EXPECT_TRUE(same_commands(script.send(msg::SettingChanged{sc::TestActivationSound{}}),
                              commands(audio(a::PlayActivationSound{0.5f}))));
    // 1,000 ms after the first sound, a second request is dropped.
    script.advance(1'000);
    EXPECT_TRUE(same_commands(script.send(msg::SettingChanged{sc::TestActivationSound{}}), {}));
    // 1,000 + 799 = 1,799 ms, one short of the limit. The Tick must not free the sound early.
    script.advance(799);
    script.send(msg::Tick{});
    EXPECT_TRUE(same_commands(script.send(msg::SettingChanged{sc::TestActivationSound{}}), {}));
    // Exactly 1,800 ms after the sound that played, the next one is let through. The two refused
    // requests in between did not restart the wait.
    script.advance(1);
    script.send(msg::Tick{});
    EXPECT_TRUE(same_commands(script.send(msg::SettingChanged{sc::TestActivationSound{}}),
                              commands(audio(a::PlayActivationSound{0.5f}))));
}

TEST(ChooseDevice, ReopensALostOutputOrSwitchesDevice) {
    // The key is JSON text, but the test expects it to be stored and passed on unchanged, as a
    // plain string.
    const std::string usb = R"(["ALSA","hw:1","USB"])";
    struct Case {
        std::string name;
        DeviceRole role;
        std::string key;
        bool lost_before;
        bool save;
        bool select;
    };
    // A new key saves and selects. The same key selects again only if that role's output was lost,
    // which reopens the stream without a save, and otherwise does nothing. Input has no lost mark,
    // so the same key there does nothing.
    const Case cases[] = {
        {"main, same key, lost", DeviceRole::Main, "default", true, false, true},
        {"main, same key, not lost", DeviceRole::Main, "default", false, false, false},
        {"main, new key", DeviceRole::Main, usb, true, true, true},
        {"preview, same key, lost", DeviceRole::Preview, "default", true, false, true},
        {"preview, new key", DeviceRole::Preview, usb, false, true, true},
        {"input, same key", DeviceRole::Input, "default", false, false, false},
        {"input, new key", DeviceRole::Input, usb, false, true, true},
    };
    for (const Case& c : cases) {
        Script script;
        script.start_signed_out();
        script.state.main_output_lost = c.role == DeviceRole::Main && c.lost_before;
        script.state.preview_output_lost = c.role == DeviceRole::Preview && c.lost_before;

        std::vector<CoreCommand> expected;
        if (c.save) {
            // The expected settings are copied before the send and changed in one field, so a
            // wrong value in any other field would show up, which `saves` could not detect.
            domain::Settings settings = script.state.settings;
            settings.audio.device(c.role) = c.key;
            expected.push_back(cmd::SaveSettings{.settings = std::move(settings)});
        }
        if (c.select) {
            expected.push_back(audio(a::SelectDevice{.role = c.role, .choice = c.key}));
        }
        EXPECT_TRUE(same_commands(
            script.send(msg::AudioDeviceEvent{ev::ChooseDevice{.key = c.key, .role = c.role}}),
            expected))
            << c.name;
        // Choosing a device clears the lost mark of its role, even when the key stays the same.
        // The other mark was false from the start and must stay so.
        EXPECT_FALSE(script.state.main_output_lost) << c.name;
        EXPECT_FALSE(script.state.preview_output_lost) << c.name;
        EXPECT_EQ(script.state.settings.audio.device(c.role), c.key) << c.name;
    }

    Script script;
    script.start_signed_out();
    // Role 3 matches none of the roles, so it must not reach the per-role device lookup: nothing
    // is selected and the settings keep their defaults.
    EXPECT_TRUE(same_commands(script.send(msg::AudioDeviceEvent{ev::ChooseDevice{
                                  .key = usb, .role = static_cast<DeviceRole>(3)}}),
                              {}));
    EXPECT_EQ(script.state.settings, domain::Settings{});
}

TEST(DeviceEvents, KeepTheMarksTheNoticesShow) {
    Script script;
    script.start_signed_out();
    CoreState& state = script.state;

    // Each lost stream sets the mark of its own role.
    script.send(msg::AudioDeviceEvent{ev::StreamLost{DeviceRole::Main}});
    script.send(msg::AudioDeviceEvent{ev::StreamLost{DeviceRole::Preview}});
    EXPECT_TRUE(state.main_output_lost && state.preview_output_lost);
    // The payload decides: false leaves the mark standing, true clears it.
    script.send(msg::AudioDeviceEvent{ev::MainOutputChanged{false}});
    EXPECT_TRUE(state.main_output_lost);
    script.send(msg::AudioDeviceEvent{ev::MainOutputChanged{true}});
    EXPECT_FALSE(state.main_output_lost);
    script.send(msg::AudioDeviceEvent{ev::DismissPreviewWarning{}});
    EXPECT_FALSE(state.preview_output_lost);

    // The preview mark follows the preview output entering and leaving the missing roles.
    script.send(msg::AudioDeviceEvent{ev::MissingDevices{{DeviceRole::Preview}}});
    EXPECT_TRUE(state.preview_output_lost);
    // Dismissing takes away the mark but not the role in missing_device_roles. That list is what
    // later events are compared with.
    script.send(msg::AudioDeviceEvent{ev::DismissPreviewWarning{}});
    EXPECT_FALSE(state.preview_output_lost);
    EXPECT_EQ(state.missing_device_roles, std::vector{DeviceRole::Preview});
    script.send(
        msg::AudioDeviceEvent{ev::MissingDevices{{DeviceRole::Input, DeviceRole::Preview}}});
    EXPECT_FALSE(state.preview_output_lost);  // still missing: no new notice
    // Preview leaves the list here, so its return in the next event counts as newly missing and
    // raises the mark again.
    script.send(msg::AudioDeviceEvent{ev::MissingDevices{{DeviceRole::Input}}});
    EXPECT_FALSE(state.preview_output_lost);
    script.send(msg::AudioDeviceEvent{ev::MissingDevices{{DeviceRole::Preview}}});
    EXPECT_TRUE(state.preview_output_lost);
    // An empty list means that no device is missing, so a mark that was not dismissed goes away
    // too.
    script.send(msg::AudioDeviceEvent{ev::MissingDevices{{}}});
    EXPECT_FALSE(state.preview_output_lost);
    EXPECT_TRUE(state.missing_device_roles.empty());

    const domain::DeviceLists lists{
        .inputs = {{.key = "k", .name = "Mic"}},
        .outputs = {{.key = "o", .name = "BlackHole", .is_virtual = true}}};
    // A new device list is stored as it came, without commands.
    EXPECT_TRUE(same_commands(script.send(msg::AudioDeviceEvent{ev::DevicesListed{lists}}), {}));
    EXPECT_EQ(state.device_lists, lists);
}

TEST(HelpLinks, OpenTheirAddressAndIgnoreUnknownBytes) {
    Script script;
    for (std::uint8_t link = 0; link < 5; ++link) {
        const auto commands_out = script.send(msg::OpenHelpLink{static_cast<HelpLink>(link)});
        // Must stop the test on failure, since the next line reads element 0.
        ASSERT_EQ(commands_out.size(), 1u);
        const auto& url = std::get<cmd::OpenUrl>(commands_out[0]).url;
        EXPECT_TRUE(url.starts_with("https://")) << url;
    }
    // 5 is the first number after the valid links and 255 the highest a byte can hold. Neither
    // opens anything.
    EXPECT_TRUE(same_commands(script.send(msg::OpenHelpLink{static_cast<HelpLink>(5)}), {}));
    EXPECT_TRUE(same_commands(script.send(msg::OpenHelpLink{static_cast<HelpLink>(255)}), {}));
}

TEST(Navigate, ChangesThePageAndIgnoresUnknownBytes) {
    Script script;
    script.send(msg::Navigate{Page::GoLiveWithObs});
    EXPECT_EQ(script.state.page, Page::GoLiveWithObs);
    // 6 names no page, so the page set before stays.
    EXPECT_TRUE(same_commands(script.send(msg::Navigate{static_cast<Page>(6)}), {}));
    EXPECT_EQ(script.state.page, Page::GoLiveWithObs);
}

}  // namespace
}  // namespace qm::core::testing
