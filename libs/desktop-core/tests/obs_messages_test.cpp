/*
 * Checks how the core answers the OBS form, guide, setup and mute messages: which commands come
 * back and what status and settings remain. No OBS is involved; a test starts a job and then plays
 * its part by sending the finished message itself. The status in obs_setup links the steps: Idle
 * to Running, then Done or Failed, and from Done through Muting to Muted or Failed. A result
 * counts only while its job is awaited, so the start message has to come first.
 */
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core_script.hpp"

namespace qm::core::testing {
namespace {

using domain::StreamSetup;

// All fields except the microphone sources are fixed, so two outcomes differ only in those. The
// tests compare whole statuses, which include the outcome.
ObsSetupOutcome outcome_with(std::vector<ObsMicSource> mics) {
    return {.obs_version = "30.2.0",
            .scene_name = "Live",
            .source_name = "QuillMarsh",
            .mic_sources = std::move(mics),
            .macos = false,
            .source_outcome = obs::SourceOutcome::Created};
}

// Without a password the job carries no secret at all, which is what a test expects when nothing
// was typed.
cmd::RunObsJob set_up_job(std::string host, std::uint16_t port,
                          std::optional<std::string> password = std::nullopt) {
    std::optional<SecretString> secret;
    if (password) {
        secret.emplace(*password);
    }
    return cmd::RunObsJob{
        obs_job::SetUp{.host = std::move(host), .port = port, .password = std::move(secret)}};
}

// The OBS messages are tested without a session, which shows that setting up OBS does not depend
// on being signed in.
Script started_signed_out() {
    Script script;
    script.start_signed_out();
    return script;
}

TEST(ObsForm, PortTexts) {
    // Outer whitespace is dropped, including the no-break space, and one leading plus and leading
    // zeros are accepted. The number must lie in 1..65535: 65536 is refused instead of wrapping to
    // 0, and so is a number far too long for 16 bits. Space inside the digits is an error.
    const std::vector<std::pair<std::string, std::optional<std::uint16_t>>> cases = {
        {" 4455 ", 4455}, {"+4455", 4455}, {"\u00a04455\t", 4455}, {"065535", 65535},
        {"1", 1},         {"0", {}},       {"65536", {}},          {"-1", {}},
        {"+", {}},        {"-", {}},       {"44a5", {}},           {"", {}},
        {"++1", {}},      {"4 455", {}},   {"99999999999999", {}},
    };
    for (const auto& [text, port] : cases) {
        EXPECT_EQ(parse_obs_port(text), port) << '"' << text << '"';
    }
}

TEST(ObsForm, TheAddressComesFromTheFormElseTheSettings) {
    Script script = started_signed_out();
    // Nothing has been edited yet, so both values come from the settings.
    EXPECT_EQ(obs_address(script.state), (ObsAddress{.host = "localhost", .port = 4455}));
    EXPECT_EQ(obs_port_field_text(script.state), "4455");

    script.send(msg::ObsHostEdited{"  studio "});
    script.send(msg::ObsPortEdited{" +4456"});
    // The address uses the trimmed host and the parsed port, while the field keeps showing the
    // text exactly as typed, so the cursor and spaces are not disturbed during editing.
    EXPECT_EQ(obs_address(script.state), (ObsAddress{.host = "studio", .port = 4456}));
    EXPECT_EQ(obs_port_field_text(script.state), " +4456");

    // A blank host is still an edit. It gives no address instead of falling back to the saved
    // host, so a job cannot go to a machine the form does not show.
    script.send(msg::ObsHostEdited{"   "});
    EXPECT_EQ(obs_address(script.state), std::nullopt) << "a blank host";
    script.send(msg::ObsHostEdited{"studio"});
    script.send(msg::ObsPortEdited{""});
    EXPECT_EQ(obs_address(script.state), std::nullopt) << "an emptied port field";
    // Without a valid address no job starts, and the status stays Idle rather than turning into a
    // failure.
    EXPECT_TRUE(same_commands(script.send(msg::StartObsSetup{}), {}));
    EXPECT_EQ(script.state.obs_setup, ObsSetupStatus(obs_status::Idle{}));
}

TEST(ObsForm, GuideChoicesAndThePassword) {
    Script script = started_signed_out();
    script.send(msg::SelectGuideOs{1});
    script.send(msg::SelectGuideApp{1});
    EXPECT_EQ(script.state.guide_os, ObsGuideOs::MacOs);
    EXPECT_EQ(script.state.guide_app, ObsGuideApp::StreamlabsDesktop);
    // Only 0 and 1 could name a choice here; 2 and 9 leave the earlier selections in place.
    script.send(msg::SelectGuideOs{2});
    script.send(msg::SelectGuideApp{9});
    EXPECT_EQ(script.state.guide_os, ObsGuideOs::MacOs) << "an unknown byte changes nothing";
    EXPECT_EQ(script.state.guide_app, ObsGuideApp::StreamlabsDesktop);

    script.send(msg::ObsPasswordEdited{SecretString("pw")});
    ASSERT_TRUE(script.state.obs_password_text.has_value());
    EXPECT_EQ(script.state.obs_password_text->expose(), "pw");
    script.send(msg::ObsPasswordEdited{SecretString("")});
    EXPECT_FALSE(script.state.obs_password_text.has_value());
}

TEST(ObsGuideState, DismissAndMarkDone) {
    Script script = started_signed_out();
    auto out = script.send(msg::DismissObsGuide{});
    // The expected command is built from the state after the message, so it has to carry the
    // settings with the new value already in them.
    EXPECT_TRUE(same_commands(out, commands(cmd::SaveSettings{script.state.settings})));
    EXPECT_EQ(script.state.settings.streaming.setup, StreamSetup::Dismissed);
    EXPECT_TRUE(same_commands(script.send(msg::DismissObsGuide{}), {}));
    out = script.send(msg::MarkObsSetupDone{});
    EXPECT_TRUE(same_commands(out, commands(cmd::SaveSettings{script.state.settings})));
    EXPECT_EQ(script.state.settings.streaming.setup, StreamSetup::Done);
    EXPECT_TRUE(same_commands(script.send(msg::MarkObsSetupDone{}), {}));
    // Dismissing works only before the setup is done. Going back from Done would lose the fact
    // that it was completed.
    EXPECT_TRUE(same_commands(script.send(msg::DismissObsGuide{}), {})) << "Done stays Done";
    EXPECT_EQ(script.state.settings.streaming.setup, StreamSetup::Done);
}

TEST(ObsSetUp, OneJobAtATime) {
    Script script = started_signed_out();
    script.send(msg::ObsPasswordEdited{SecretString("pw")});
    EXPECT_TRUE(same_commands(script.send(msg::StartObsSetup{}),
                              commands(set_up_job("localhost", 4455, "pw"))));
    EXPECT_EQ(script.state.obs_setup, ObsSetupStatus(obs_status::Running{}));
    // A second start while Running gives nothing, so two jobs never work on OBS at once.
    EXPECT_TRUE(same_commands(script.send(msg::StartObsSetup{}), {})) << "while running";

    // The result brings along the address the job was given, although a failure leaves the
    // settings as they were.
    script.send(msg::ObsSetupFinished{
        .result = std::unexpected(ObsSetupError(obs::setup_error::WrongPassword{})),
        .address = {.host = "localhost", .port = 4455}});
    EXPECT_EQ(script.state.obs_setup,
              ObsSetupStatus(obs_status::Failed{obs::setup_error::WrongPassword{}}));
    EXPECT_EQ(script.state.settings.streaming.setup, StreamSetup::None) << "nothing saved";

    // After a failure a new start forgets the error; the password is still sent.
    EXPECT_TRUE(same_commands(script.send(msg::StartObsSetup{}),
                              commands(set_up_job("localhost", 4455, "pw"))));
    EXPECT_EQ(script.state.obs_setup, ObsSetupStatus(obs_status::Running{}));
}

TEST(ObsSetUp, ASuccessSavesTheAddressTheJobUsed) {
    Script script = started_signed_out();
    script.send(msg::ObsHostEdited{"studio"});
    script.send(msg::ObsPortEdited{"4456"});
    EXPECT_TRUE(
        same_commands(script.send(msg::StartObsSetup{}), commands(set_up_job("studio", 4456))));
    // The form stays editable while the job runs; what it says now did not connect.
    script.send(msg::ObsHostEdited{"elsewhere"});
    script.send(msg::ObsPortEdited{"1"});

    const auto outcome = outcome_with({{"Mic/Aux", false}});
    // The address comes from the result, not from the form, which by now reads "elsewhere" and
    // port 1. Saving the form would store an address that was never tried.
    const auto out = script.send(
        msg::ObsSetupFinished{.result = outcome, .address = {.host = "studio", .port = 4456}});
    EXPECT_TRUE(same_commands(out, commands(cmd::SaveSettings{script.state.settings})));
    EXPECT_EQ(script.state.obs_setup, ObsSetupStatus(obs_status::Done{outcome}));
    EXPECT_EQ(script.state.settings.streaming.obs_host, "studio");
    EXPECT_EQ(script.state.settings.streaming.obs_port, 4456);
    EXPECT_EQ(script.state.settings.streaming.setup, StreamSetup::Done);
    // The edited texts are cleared, so the form falls back to the settings and shows the address
    // that worked, studio and 4456.
    EXPECT_EQ(script.state.obs_host_text, std::nullopt);
    EXPECT_EQ(script.state.obs_port_text, std::nullopt);
}

TEST(ObsSetUp, LateResultsAreDropped) {
    Script script = started_signed_out();
    // The status is Idle, so no job is awaited. Neither a setup result nor a mute result may
    // change the status or save its address.
    EXPECT_TRUE(
        same_commands(script.send(msg::ObsSetupFinished{.result = outcome_with({}),
                                                        .address = {.host = "studio", .port = 1}}),
                      {}));
    EXPECT_TRUE(same_commands(script.send(msg::MicSourcesMuted{}), {}));
    EXPECT_EQ(script.state.obs_setup, ObsSetupStatus(obs_status::Idle{}));
    EXPECT_EQ(script.state.settings.streaming.obs_host, "localhost");
}

TEST(ObsMute, MutesTheUnmutedSourcesOfTheOutcome) {
    Script script = started_signed_out();
    script.send(msg::StartObsSetup{});
    const auto outcome = outcome_with({{"Desk", false}, {"Headset", true}, {"Mic/Aux", false}});
    script.send(
        msg::ObsSetupFinished{.result = outcome, .address = {.host = "localhost", .port = 4455}});
    // "Headset" is muted already and left out; the others keep their order.
    EXPECT_EQ(unmuted_mic_sources(outcome), (std::vector<std::string>{"Desk", "Mic/Aux"}));

    // The job names only the sources that need muting and uses the address saved by the successful
    // setup.
    EXPECT_TRUE(
        same_commands(script.send(msg::MuteMicSources{}),
                      commands(cmd::RunObsJob{obs_job::MuteSources{
                          .host = "localhost", .port = 4455, .sources = {"Desk", "Mic/Aux"}}})));
    // Muting keeps the outcome, because the answer to the job brings no source list and the final
    // status is built from this one.
    EXPECT_EQ(script.state.obs_setup, ObsSetupStatus(obs_status::Muting{outcome}));
    EXPECT_TRUE(same_commands(script.send(msg::StartObsSetup{}), {})) << "while muting";
    EXPECT_TRUE(same_commands(script.send(msg::MuteMicSources{}), {})) << "while muting";

    EXPECT_TRUE(same_commands(script.send(msg::MicSourcesMuted{}), {}));
    // All three sources are now marked as muted, including "Headset", which was so before the job.
    EXPECT_EQ(script.state.obs_setup,
              ObsSetupStatus(obs_status::Muted{
                  outcome_with({{"Desk", true}, {"Headset", true}, {"Mic/Aux", true}})}));
    EXPECT_TRUE(same_commands(script.send(msg::MuteMicSources{}), {})) << "only from Done";
}

TEST(ObsMute, NothingToMuteOrAFailedMute) {
    Script script = started_signed_out();
    script.send(msg::StartObsSetup{});
    const auto all_muted = outcome_with({{"Mic/Aux", true}});
    script.send(
        msg::ObsSetupFinished{.result = all_muted, .address = {.host = "localhost", .port = 4455}});
    // With nothing left to mute, no job is started and the status stays Done; entering Muting
    // would wait for an answer that never comes.
    EXPECT_TRUE(same_commands(script.send(msg::MuteMicSources{}), {}));
    EXPECT_EQ(script.state.obs_setup, ObsSetupStatus(obs_status::Done{all_muted}));

    // A new setup may start from Done, which gives this test a second outcome, this time with an
    // unmuted source.
    script.send(msg::StartObsSetup{});
    script.send(msg::ObsSetupFinished{.result = outcome_with({{"Mic/Aux", false}}),
                                      .address = {.host = "localhost", .port = 4455}});
    script.send(msg::MuteMicSources{});
    const ObsSetupError refused =
        obs::setup_error::Refused{.request = "SetInputMute", .comment = "no input", .code = 600};
    // A failed mute replaces the whole status with Failed and its error, so the outcome is no
    // longer available and MuteMicSources needs a new setup first.
    EXPECT_TRUE(same_commands(script.send(msg::MicSourcesMuted{std::unexpected(refused)}), {}));
    EXPECT_EQ(script.state.obs_setup, ObsSetupStatus(obs_status::Failed{refused}));
}

}  // namespace
}  // namespace qm::core::testing
