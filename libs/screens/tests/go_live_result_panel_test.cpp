// The result panel of the automatic set-up: the outcome text per placement, the callout on live
// microphone sources with "Mute Them", the muted panel, and the failure with "Try Again".
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <quillmarsh/screens/go_live/go_live_screen.hpp>
#include <quillmarsh/ui-testing/simulator.hpp>
#include <quillmarsh/ui/widgets/container.hpp>
#include <quillmarsh/ui/widgets/flex.hpp>
#include <quillmarsh/ui/widgets/space.hpp>

#include "support/go_live_fixture.hpp"

namespace qm::screens {
namespace {

using ui::testing::by_id;
using ui::testing::by_text;
using ui::testing::Simulator;
using ui::testing::SimulatorSettings;
using El = ui::ElementOf<ViewMessage>;

// Defaults matter to the expected texts: a test that passes only `placed` gets "QuillMarsh" as
// source and "Live" as scene, the names spelled out in the sentences checked below. The strings
// and the list are taken by value and moved into the result, so callers can hand over temporaries.
core::ObsSetupOutcome outcome(obs::SourceOutcome placed, std::vector<core::ObsMicSource> mics = {},
                              std::string source = "QuillMarsh", std::string scene = "Live") {
    return {.obs_version = "30.2.0",
            .scene_name = std::move(scene),
            .source_name = std::move(source),
            .mic_sources = std::move(mics),
            .macos = false,
            .source_outcome = placed};
}

using GoLive = testing::GoLiveFixture;

// Shared by two tests that expect opposite things: the line is there in the Done state and gone
// once the state is Muted. A change to the page's wording has to be made here too, or the absence
// check would pass without testing anything.
constexpr const char* kTestLine =
    "Now test it: talk, watch the QuillMarsh meter in OBS's Audio Mixer and play an effect.";

// Each case is put on the page as a Done status and its texts are looked up whole. `mic_title`
// steers the case: without it the mute button must be absent, with it the callout, its place on
// the page and the message of its button are checked.
TEST(ResultPanel, DoneSaysWhereTheSourceIsAndOffersToMuteTheLiveMicrophones) {
    struct Case {
        const char* name;
        core::ObsSetupOutcome outcome;
        std::string text;
        // The live-microphone callout's title and text; none when it is left out.
        std::optional<std::string> mic_title;
        std::optional<std::string> mic_text;
    };
    // The callout depends on unmuted sources, not on how many there are. Muted "Cam" plus live
    // "Mic/Aux" names just "Mic/Aux" and uses "source" and "it"; "Headset" and "Mic/Aux", both
    // live, give the plural and are joined by a comma in list order. Quotes inside a source name
    // are shown as they are, and an empty scene name still gets its pair of quotes.
    const std::vector<Case> cases = {
        {"created, no microphone", outcome(obs::SourceOutcome::Created),
         "Added \"QuillMarsh\" to the scene \"Live\".", std::nullopt, std::nullopt},
        {"existing source, every microphone muted",
         outcome(obs::SourceOutcome::AddedExisting, {{.name = "Mic/Aux", .muted = true}}),
         "Added your existing \"QuillMarsh\" to the scene \"Live\".", std::nullopt, std::nullopt},
        {"already there, quotes in the name, empty scene name",
         outcome(obs::SourceOutcome::AlreadyInScene, {}, "Quill \"M\"", ""),
         "\"Quill \"M\"\" is already in the scene \"\". Nothing to change.", std::nullopt,
         std::nullopt},
        {"one live microphone among muted ones",
         outcome(obs::SourceOutcome::Created,
                 {{.name = "Cam", .muted = true}, {.name = "Mic/Aux", .muted = false}}),
         "Added \"QuillMarsh\" to the scene \"Live\".",
         "Your scene also has a microphone source: Mic/Aux.",
         "Mute it so viewers don't hear your voice twice."},
        {"two live microphones, in the outcome's order",
         outcome(obs::SourceOutcome::Created,
                 {{.name = "Headset", .muted = false}, {.name = "Mic/Aux", .muted = false}}),
         "Added \"QuillMarsh\" to the scene \"Live\".",
         "Your scene also has microphone sources: Headset, Mic/Aux.",
         "Mute them so viewers don't hear your voice twice."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GoLive f(core::obs_status::Done{c.outcome});
        auto sim = f.show();
        EXPECT_TRUE(sim.exists(by_text("You're set up")));
        EXPECT_TRUE(sim.exists(by_text(c.text)));
        EXPECT_TRUE(sim.exists(by_text(kTestLine)));
        // This sentence belongs to the Muted status. It must not show up for Done even in the case
        // where the one microphone was muted beforehand.
        EXPECT_FALSE(sim.exists(by_text("Your microphone sources are muted.")));
        // Leaves the case here, since the checks further down dereference `mic_title` and
        // `mic_text`, which are both empty in such a case.
        if (!c.mic_title) {
            EXPECT_FALSE(sim.exists(by_id("a11y:Mute Them")));
            continue;
        }
        EXPECT_TRUE(sim.exists(by_text(*c.mic_title)));
        EXPECT_TRUE(sim.exists(by_text(*c.mic_text)));
        // The test line comes after the callout.
        EXPECT_LT(sim.find(by_text(*c.mic_title))->bounds.y,
                  sim.find(by_text(kTestLine))->bounds.y);
        ASSERT_TRUE(sim.click(by_id("a11y:Mute Them")));
        EXPECT_TRUE(testing::only_core<core::msg::MuteMicSources>(sim.published()));
    }
}

// Muted carries the same kind of outcome as Done, so the sentence for AddedExisting stays word for
// word. What changes is the rest of the panel: the confirmation takes over, while the mute button
// and the test line go away.
TEST(ResultPanel, MutedKeepsTheOutcomeAndSaysTheMicrophonesAreMuted) {
    GoLive f(core::obs_status::Muted{
        outcome(obs::SourceOutcome::AddedExisting, {{.name = "Mic/Aux", .muted = true}})});
    auto sim = f.show();
    EXPECT_TRUE(sim.exists(by_text("You're set up")));
    EXPECT_TRUE(sim.exists(by_text("Added your existing \"QuillMarsh\" to the scene \"Live\".")));
    EXPECT_TRUE(sim.exists(by_text("Your microphone sources are muted.")));
    EXPECT_FALSE(sim.exists(by_id("a11y:Mute Them")));
    EXPECT_FALSE(sim.exists(by_text(kTestLine)));
}

// The expected strings come from the error's own `headline()` and `detail_text()`, so this checks
// that the panel passes them on unchanged, not how they are worded. The three errors cover one
// with host and port, one without data, and a refused request without a comment.
TEST(ResultPanel, AFailureShowsItsHeadlineAndDetailWithTryAgain) {
    const std::vector<core::ObsSetupError> errors = {
        obs::setup_error::Unreachable{.host = "localhost", .port = 4455},
        obs::setup_error::WrongPassword{},
        obs::setup_error::Refused{.request = "SetInputMute", .comment = std::nullopt, .code = 600},
    };
    for (const core::ObsSetupError& error : errors) {
        SCOPED_TRACE(error.headline());
        GoLive f(core::obs_status::Failed{error});
        auto sim = f.show();
        EXPECT_TRUE(sim.exists(by_text(std::string(error.headline()))));
        EXPECT_TRUE(sim.exists(by_text(error.detail_text())));
        EXPECT_FALSE(sim.exists(by_text("You're set up")));
        EXPECT_FALSE(sim.exists(by_id("a11y:Mute Them")));
        // A failed mute tries the whole set-up again.
        ASSERT_TRUE(sim.click(by_id("a11y:Try Again")));
        EXPECT_TRUE(testing::only_core<core::msg::StartObsSetup>(sim.published()));
    }
}

// `obs_setup_result_view` works as a cursor over the notices: it takes the span by reference and
// moves its start past whatever it has looked at. Three entries are given, with the ObsDone one in
// the middle, so both skipping and stopping can be seen from how much of the span is left.
TEST(ResultPanel, TheViewPassesOverOtherNoticesAndGivesNoHeightToAPanelWithoutStatus) {
    // The ObsDone entry holds a Muting status, which has no panel to show, yet it must still be
    // found by its key. Its scale, reveal and leaving flag differ from one another, so a mix-up
    // between them would be noticed; 0.5 and 0.25 are exact as floats and can be compared
    // directly.
    const std::vector<motion::NoticeView> entries = {
        {.content = motion::notice_content::None{}, .key = motion::notice_key::GoLive{}},
        {.content = motion::notice_content::ObsStatus{.status = core::obs_status::Muting{}},
         .key = motion::notice_key::ObsDone{},
         .scale = 0.5f,
         .reveal = 0.25f,
         .leaving = true},
        {.content = motion::notice_content::None{}, .key = motion::notice_key::BabyTips{}},
    };
    std::span<const motion::NoticeView> rest(entries);
    std::optional<ResultPanel> panel = obs_setup_result_view(rest);
    ASSERT_TRUE(panel.has_value());
    EXPECT_EQ(panel->scale, 0.5f);
    EXPECT_EQ(panel->reveal, 0.25f);
    EXPECT_TRUE(panel->leaving);
    // The GoLive entry was passed over and the ObsDone entry used up, which leaves BabyTips. The
    // second call finds no match in it, returns nothing and still consumes it, so the span ends up
    // empty.
    EXPECT_EQ(rest.size(), 1u);
    EXPECT_FALSE(obs_setup_result_view(rest).has_value());
    EXPECT_TRUE(rest.empty());

    // Measures the panel's height through its neighbour: the column places the 10 by 10 box
    // directly after the panel, so a box at y 0 means the panel took no height. The element is
    // moved out of `panel` here, which is why its other values are checked earlier.
    Simulator<ViewMessage> sim(
        El(ui::Column<ViewMessage>{}
               .push(std::move(panel->element))
               .push(ui::Container<ViewMessage>(
                         El(ui::Space(ui::Length::fixed(10), ui::Length::fixed(10))))
                         .id("a11y:Below"))),
        SimulatorSettings{.window = {400, 400}});
    EXPECT_EQ(sim.find(by_id("a11y:Below"))->bounds.y, 0.0f);
}

}  // namespace
}  // namespace qm::screens
