// The go-live page: the button rule of "Set Up OBS For Me", the form's messages and its masked
// password, the progress line and result panel per status, the pickers and guides, and the
// window placing the page; through the simulator with fixture states.
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <quillmarsh/screens/go_live/go_live_screen.hpp>
#include <quillmarsh/ui-testing/simulator.hpp>

#include "support/go_live_fixture.hpp"

namespace qm::screens {
namespace {

using ui::testing::by_id;
using ui::testing::by_text;
using ui::testing::Simulator;
using ui::testing::SimulatorSettings;

using GoLive = testing::GoLiveFixture;

// Shared by the tests that need a status with an outcome. Its one microphone is unmuted on
// purpose: a Done panel built from it offers "Mute Them", which the test of the leaving panel
// relies on.
const core::ObsSetupOutcome kOutcome{.obs_version = "30.2.0",
                                     .scene_name = "Live",
                                     .source_name = "QuillMarsh",
                                     .mic_sources = {{.name = "Mic/Aux", .muted = false}}};

// Whether a press on "Set Up OBS For Me" starts the set-up.
bool set_up_enabled(Simulator<ViewMessage>& sim) {
    // The click must find the button whether it is enabled or not, so its return value says
    // nothing about the rule. The answer is read from the messages: none means disabled, and an
    // enabled button must give exactly one, a StartObsSetup.
    EXPECT_TRUE(sim.click(by_id("a11y:Set Up OBS For Me")));
    const std::vector<ViewMessage> published = sim.published();
    if (published.empty()) {
        return false;
    }
    EXPECT_EQ(published.size(), 1u);
    return testing::only_core<core::msg::StartObsSetup>(published).has_value();
}

// Returns the last message of type T, or nothing if there is none. Later matches overwrite earlier
// ones, so when typing gives several edits, the result is the one that holds the finished text.
template <typename T>
std::optional<T> last_core(const std::vector<ViewMessage>& published) {
    std::optional<T> last;
    for (core::CoreMessage& m : testing::core_messages(published)) {
        if (auto* typed = std::get_if<T>(&m)) {
            last = std::move(*typed);
        }
    }
    return last;
}

// Checks the rule in three rounds: typed host and port over the saved ones, a blank saved host
// with nothing typed, and each job status with a valid address. Every case builds its own fixture,
// so no state carries over from one to the next.
TEST(GoLiveScreen, TheButtonNeedsAHostAPortFrom1To65535AndNoJobRunning) {
    struct Case {
        std::optional<std::string> host;
        std::optional<std::string> port;
        bool enabled;
    };
    // An unset optional means that nothing was typed and the saved value counts; an empty string
    // means the field was cleared, which disables the button instead of falling back. Spaces
    // around a port and a leading plus are accepted, so " 4455 " and "+4455" both pass. The range
    // is tested at its edges: 65535 passes, 0 and 65536 do not. A host of spaces counts as blank.
    const std::vector<Case> cases = {
        {std::nullopt, std::nullopt, true},  // the saved localhost:4455
        {"studio.lan", " 4455 ", true},     {std::nullopt, "+4455", true},
        {std::nullopt, "65535", true},      {std::nullopt, "0", false},
        {std::nullopt, "65536", false},     {std::nullopt, "-4455", false},
        {std::nullopt, "44a55", false},     {std::nullopt, "", false},
        {"   ", std::nullopt, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.host.value_or("(saved host)") + " / " + c.port.value_or("(saved port)"));
        GoLive f;
        f.core.obs_host_text = c.host;
        f.core.obs_port_text = c.port;
        auto sim = f.show();
        EXPECT_EQ(set_up_enabled(sim), c.enabled);
    }

    // Nothing is typed here, so the saved host is the one that counts. A blank one must disable
    // the button just as a blank typed one does.
    GoLive blank_saved_host;
    blank_saved_host.core.settings.streaming.obs_host = "";
    auto blank = blank_saved_host.show();
    EXPECT_FALSE(set_up_enabled(blank));

    // Per status, with a valid address: disabled only while a job runs.
    const std::vector<std::pair<core::ObsSetupStatus, bool>> statuses = {
        {core::obs_status::Idle{}, true},
        {core::obs_status::Running{}, false},
        {core::obs_status::Done{kOutcome}, true},
        {core::obs_status::Muting{kOutcome}, false},
        {core::obs_status::Muted{kOutcome}, true},
        {core::obs_status::Failed{obs::setup_error::ConnectionLost{}}, true},
    };
    for (const auto& [status, enabled] : statuses) {
        SCOPED_TRACE(status.index());
        GoLive f;
        f.core.obs_setup = status;
        auto sim = f.show();
        EXPECT_EQ(set_up_enabled(sim), enabled);
    }
}

// For each status, checks both what is shown and what is not. In these cases a progress line and a
// panel title never come together: the two running jobs have the line, the finished ones have the
// title, and Idle has neither.
TEST(GoLiveScreen, EachStatusShowsItsProgressLineAndPanel) {
    struct Case {
        core::ObsSetupStatus status;
        std::optional<std::string> progress;
        std::optional<std::string> panel_title;
    };
    const std::vector<Case> cases = {
        {core::obs_status::Idle{}, std::nullopt, std::nullopt},
        {core::obs_status::Running{}, "Connecting to OBS…", std::nullopt},
        {core::obs_status::Done{kOutcome}, std::nullopt, "You're set up"},
        {core::obs_status::Muting{kOutcome}, "Muting your microphone sources…", std::nullopt},
        {core::obs_status::Muted{kOutcome}, std::nullopt, "Your microphone sources are muted."},
        {core::obs_status::Failed{obs::setup_error::PasswordRequired{}}, std::nullopt,
         "OBS needs a password"},
    };
    // Both lines are looked up in every case, so a wrong or extra line is caught as well.
    // Comparing an empty `progress` with a string gives false, which is exactly the expected
    // absence.
    const std::vector<std::string> progress_lines = {"Connecting to OBS…",
                                                     "Muting your microphone sources…"};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.status.index());
        GoLive f;
        f.core.obs_setup = c.status;
        auto sim = f.show();
        for (const std::string& line : progress_lines) {
            EXPECT_EQ(sim.exists(by_text(line)), c.progress == line) << line;
        }
        // The result block must exist in every status, with or without a panel. Without one it has
        // a height of zero, so the layout around it can keep using its position.
        const auto result = sim.find(by_id("a11y:Setup result"));
        ASSERT_TRUE(result);
        if (c.panel_title) {
            const auto title = sim.find(by_text(*c.panel_title));
            ASSERT_TRUE(title);
            // The title has to lie within the block from top to bottom. This shows that the panel
            // is really inside the block and that the block has grown to hold it.
            EXPECT_GE(title->bounds.y, result->bounds.y);
            EXPECT_LE(title->bounds.y + title->bounds.height,
                      result->bounds.y + result->bounds.height);
        } else {
            EXPECT_EQ(result->bounds.height, 0.0f);
        }
        // The result block is part of the automatic set-up card, above the manual guide.
        EXPECT_LT(result->bounds.y, sim.find(by_text("Or set it up by hand"))->bounds.y);
    }
}

// Each field is clicked for focus, typed into and sent with Enter. The messages must hold the
// edited text as a whole as well as a StartObsSetup, for all three fields alike.
TEST(GoLiveScreen, TheFieldsPublishTheirWholeTextAndEnterStartsTheSetUpAlways) {
    GoLive f;
    // Empty strings, not unset ones: an unset field would start with the saved text, and typing
    // "studio" would then not give "studio" as the whole content.
    f.core.obs_host_text = "";
    f.core.obs_port_text = "";
    // Running, so the button is off; Enter is still published and left to the core.
    f.core.obs_setup = core::obs_status::Running{};
    auto sim = f.show();

    ASSERT_TRUE(sim.click(by_id("a11y:OBS host")));
    sim.type("studio");
    sim.press(ui::Key{ui::NamedKey::Enter});
    std::vector<ViewMessage> published = sim.published();
    EXPECT_EQ(last_core<core::msg::ObsHostEdited>(published)->text, "studio");
    EXPECT_TRUE(last_core<core::msg::StartObsSetup>(published));

    ASSERT_TRUE(sim.click(by_id("a11y:OBS port")));
    sim.type("4456");
    sim.press(ui::Key{ui::NamedKey::Enter});
    published = sim.published();
    EXPECT_EQ(last_core<core::msg::ObsPortEdited>(published)->text, "4456");
    EXPECT_TRUE(last_core<core::msg::StartObsSetup>(published));

    ASSERT_TRUE(sim.click(by_id("a11y:OBS password")));
    sim.type("pw");
    sim.press(ui::Key{ui::NamedKey::Enter});
    published = sim.published();
    // The password reaches the core as a secret of its own.
    const auto password = last_core<core::msg::ObsPasswordEdited>(published);
    ASSERT_TRUE(password);
    EXPECT_EQ(password->text.expose(), "pw");
    EXPECT_TRUE(last_core<core::msg::StartObsSetup>(published));
}

// The first page has nothing typed, so host and port come from the settings, the number 4460 being
// drawn as text. The second page has typed texts, which take their place.
TEST(GoLiveScreen, TheFormShowsTypedTextsElseTheSavedOnesButNeverASavedPassword) {
    GoLive saved;
    saved.core.settings.streaming.obs_host = "studio.lan";
    saved.core.settings.streaming.obs_port = 4460;
    auto sim = saved.show();
    const std::vector<std::string> texts = sim.drawn_texts();
    EXPECT_NE(std::ranges::find(texts, "studio.lan"), texts.end());
    EXPECT_NE(std::ranges::find(texts, "4460"), texts.end());
    EXPECT_NE(std::ranges::find(texts, "Saved password"), texts.end());

    GoLive typed;
    typed.core.obs_host_text = "10.0.0.2";
    typed.core.obs_port_text = "+4461";
    auto shown = typed.show();
    const std::vector<std::string> typed_texts = shown.drawn_texts();
    EXPECT_NE(std::ranges::find(typed_texts, "10.0.0.2"), typed_texts.end());
    // The port is drawn as it was typed, plus sign included. Turning it into a number is left to
    // the check of the button and must not rewrite the field.
    EXPECT_NE(std::ranges::find(typed_texts, "+4461"), typed_texts.end());
}

// Looks at the two ways the typed text could get out: through what is drawn, where it must not
// appear even as part of a longer text, and through the copy and cut keys.
TEST(GoLiveScreen, TheTypedPasswordIsMaskedAndNeverReachesTheClipboard) {
    GoLive f;
    f.core.obs_password_text = SecretString("hunter2");
    auto sim = f.show();
    for (const std::string& text : sim.drawn_texts()) {
        EXPECT_EQ(text.find("hunter2"), std::string::npos) << text;
    }
    ASSERT_TRUE(sim.click(by_id("a11y:OBS password")));
    // Filling the clipboard first makes the result clear: if "before" is still there, the keys
    // wrote nothing at all, not even an empty string or the mask characters.
    sim.clipboard().write("before");
    // Selects everything first, so that copy and cut have a selection to act on. Without it they
    // could leave the clipboard alone simply because nothing was selected.
    sim.press(ui::Key{std::string("a")}, {.control = true});
    sim.press(ui::Key{std::string("c")}, {.control = true});
    EXPECT_EQ(sim.clipboard().read(), "before");
    sim.press(ui::Key{std::string("x")}, {.control = true});
    EXPECT_EQ(sim.clipboard().read(), "before");
}

// The first part goes through all four pairs of system and app and checks the guide, the automatic
// card and the links. The second part checks the messages the two pickers publish.
TEST(GoLiveScreen, ThePickersChooseTheGuideAndTheAppDecidesWhatIsShown) {
    struct Case {
        core::ObsGuideOs os;
        core::ObsGuideApp app;
        const char* heading;
        const char* callout_title;
        int steps;
        // The "More help:" link and the help link it opens; none without the row.
        std::optional<std::pair<std::string, core::HelpLink>> more_help;
    };
    using Os = core::ObsGuideOs;
    using App = core::ObsGuideApp;
    // The system changes the number of steps and the help link, the app changes the heading and
    // whether there is a "More help:" row. Streamlabs Desktop on macOS is the odd one out, with
    // "Not available" and no steps.
    const std::vector<Case> cases = {
        {Os::Windows, App::ObsStudio, "Or set it up by hand", "What you need", 5,
         std::pair{std::string("OBS application audio capture"), core::HelpLink::ObsAppAudioGuide}},
        {Os::MacOs, App::ObsStudio, "Or set it up by hand", "What you need", 6,
         std::pair{std::string("OBS macOS audio capture"), core::HelpLink::ObsMacosGuide}},
        {Os::Windows, App::StreamlabsDesktop, "Set it up", "What you need", 5, std::nullopt},
        {Os::MacOs, App::StreamlabsDesktop, "Set it up", "Not available", 0, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.heading) + " " + std::to_string(c.steps));
        GoLive f;
        f.core.guide_os = c.os;
        f.core.guide_app = c.app;
        // Done is set for every pair, so a result panel would be due. With Streamlabs Desktop it
        // must still be absent, because the whole automatic card is left out there.
        f.core.obs_setup = core::obs_status::Done{kOutcome};
        f.core.settings.streaming.setup = domain::StreamSetup::None;
        auto sim = f.show();
        // The requirement text is taken from the guide itself, so rewording it does not break this
        // test. Headings, callout titles and step counts are written out in the cases and do have
        // to be kept in line.
        const obs::ObsGuide guide = obs::obs_guide_steps(c.os, c.app);
        EXPECT_TRUE(sim.exists(by_text(c.heading)));
        EXPECT_TRUE(sim.exists(by_text(c.callout_title)));
        EXPECT_TRUE(sim.exists(by_text(std::string(guide.requirement))));
        // Runs to 6, the largest count among the cases, so steps that should not be there are
        // checked too. With 5 steps, "Step 6" must be absent; with 0, all six must be.
        for (int n = 1; n <= 6; ++n) {
            EXPECT_EQ(sim.exists(by_id("a11y:Step " + std::to_string(n))), n <= c.steps) << n;
        }
        const bool automatic = c.app == App::ObsStudio;
        EXPECT_EQ(sim.exists(by_text("Set up OBS for me")), automatic);
        EXPECT_EQ(sim.exists(by_id("a11y:OBS host")), automatic);
        EXPECT_EQ(sim.exists(by_id("a11y:Setup result")), automatic);
        EXPECT_EQ(sim.exists(by_text("You're set up")), automatic);
        EXPECT_EQ(sim.exists(by_text("More help:")), c.more_help.has_value());
        if (c.more_help) {
            ASSERT_TRUE(sim.click(by_id("a11y:" + c.more_help->first)));
            const auto open = testing::only_core<core::msg::OpenHelpLink>(sim.published());
            ASSERT_TRUE(open);
            EXPECT_EQ(open->link, c.more_help->second);
        }
        // "I'm Set Up" and the two side cards for every combination.
        ASSERT_TRUE(sim.click(by_id("a11y:I'm Set Up")));
        EXPECT_TRUE(testing::only_core<core::msg::MarkObsSetupDone>(sim.published()));
        EXPECT_TRUE(sim.exists(by_text("Discord, Zoom and games")));
        EXPECT_TRUE(sim.exists(by_text("Hearing yourself")));
    }

    GoLive f;
    auto sim = f.show();
    // A focused option answers Enter once, as a press.
    ASSERT_TRUE(sim.focus("a11y:macOS"));
    sim.press(ui::Key{ui::NamedKey::Enter});
    {
        const auto keyed = sim.published();
        // Exactly one message: a key press that counted both as the key and as a click would give
        // two.
        EXPECT_EQ(keyed.size(), 1u);
        const auto chosen = testing::only_core<core::msg::SelectGuideOs>(keyed);
        ASSERT_TRUE(chosen);
        EXPECT_EQ(chosen->choice, 1);
    }
    // Each entry has the label, whether it belongs to the system picker, and the expected choice.
    // Both pickers count from 0, so "Windows" and "OBS Studio" carry the same number and differ
    // just in the type of message.
    const std::vector<std::tuple<std::string, bool, std::uint8_t>> options = {
        {"Windows", true, 0},
        {"macOS", true, 1},
        {"OBS Studio", false, 0},
        {"Streamlabs Desktop", false, 1}};
    for (const auto& [label, os, value] : options) {
        SCOPED_TRACE(label);
        // The messages are not fed back into the state, so the page stays as it was built and each
        // option is pressed under the same conditions.
        ASSERT_TRUE(sim.click(by_id("a11y:" + label)));
        const std::vector<ViewMessage> published = sim.published();
        if (os) {
            const auto chosen = testing::only_core<core::msg::SelectGuideOs>(published);
            ASSERT_TRUE(chosen);
            EXPECT_EQ(chosen->choice, value);
        } else {
            const auto chosen = testing::only_core<core::msg::SelectGuideApp>(published);
            ASSERT_TRUE(chosen);
            EXPECT_EQ(chosen->choice, value);
        }
    }
    EXPECT_TRUE(sim.exists(by_id("a11y:Operating system")));
    EXPECT_TRUE(sim.exists(by_id("a11y:Streaming app")));
}

// None and Dismissed must look the same here: the button and no badge. Done swaps the two, so they
// are never shown together.
TEST(GoLiveScreen, ADoneSetUpShowsTheBadgeAndTheSideCardsOpenTheirLinks) {
    for (const domain::StreamSetup setup :
         {domain::StreamSetup::None, domain::StreamSetup::Dismissed, domain::StreamSetup::Done}) {
        GoLive f;
        f.core.settings.streaming.setup = setup;
        auto sim = f.show();
        const bool done = setup == domain::StreamSetup::Done;
        EXPECT_EQ(sim.exists(by_text("Setup done")), done);
        EXPECT_EQ(sim.exists(by_id("a11y:I'm Set Up")), !done);
    }
    GoLive f;
    auto sim = f.show();
    for (const auto& [label, link] : {std::pair{"BlackHole (macOS)", core::HelpLink::BlackHole},
                                      std::pair{"VB-CABLE (Windows)", core::HelpLink::VbCable}}) {
        ASSERT_TRUE(sim.click(by_id(std::string("a11y:") + label)));
        const auto open = testing::only_core<core::msg::OpenHelpLink>(sim.published());
        ASSERT_TRUE(open);
        EXPECT_EQ(open->link, link);
    }
}

// The panel's leaving comes from the motion state, which compares one sync with the next. It has
// to be synced with the old status first and with the new one after that; setting Muting without
// the first sync would give it no panel to animate out.
TEST(GoLiveScreen, APanelThatAnimatesOutTakesNoPresses) {
    GoLive f;
    f.core.obs_setup = core::obs_status::Done{kOutcome};
    f.motion.sync(f.core);
    // "Mute Them" was pressed: the mute job runs and the outcome panel leaves.
    f.core.obs_setup = core::obs_status::Muting{kOutcome};
    f.motion.sync(f.core);
    auto sim = f.show();
    EXPECT_TRUE(sim.exists(by_text("Muting your microphone sources…")));
    // Makes sure the leaving panel is still drawn with its button. Otherwise the check for no
    // messages would pass simply because there was nothing to press.
    ASSERT_TRUE(sim.exists(by_id("a11y:Mute Them")));
    // The result of the click is ignored on purpose: it does not matter whether the click lands,
    // as long as nothing is published.
    sim.click(by_id("a11y:Mute Them"));
    EXPECT_TRUE(sim.published().empty());

    // The operating system leaves the panel alone; Streamlabs Desktop takes the card away.
    f.core.obs_setup = core::obs_status::Done{kOutcome};
    // Brings the panel back before the pickers change. Each change then gets its own sync and a
    // newly built page, so the two effects can be told apart: the system keeps the panel, the app
    // removes it at once.
    f.motion.sync(f.core);
    f.core.guide_os = core::ObsGuideOs::MacOs;
    f.motion.sync(f.core);
    EXPECT_TRUE(f.show().exists(by_text("You're set up")));
    f.core.guide_app = core::ObsGuideApp::StreamlabsDesktop;
    f.motion.sync(f.core);
    EXPECT_FALSE(f.show().exists(by_text("You're set up")));
}

// The page in the window per status: the result block grows with the panel and the progress
// line follows it. With QM_SCREENSHOT_DIR set, each is also drawn offscreen and saved there.
TEST(GoLiveScreen, TheWindowShowsThePageInEachStatus) {
    const std::vector<std::pair<const char*, core::ObsSetupStatus>> statuses = {
        {"idle", core::obs_status::Idle{}},
        {"running", core::obs_status::Running{}},
        {"done", core::obs_status::Done{kOutcome}},
        {"muting", core::obs_status::Muting{kOutcome}},
        {"muted", core::obs_status::Muted{kOutcome}},
        {"failed", core::obs_status::Failed{obs::setup_error::Unreachable{.host = "localhost",
                                                                          .port = 4455}}},
    };
    // Every status uses the same window size, and the simulator, the page and the saved picture
    // all share it.
    const ui::Size size{1400, 2000};
    for (const auto& [name, status] : statuses) {
        SCOPED_TRACE(name);
        GoLive f;
        f.core.obs_setup = status;
        Simulator<ViewMessage> sim(f.window(size.width, size.height),
                                   SimulatorSettings{.window = size});
        EXPECT_TRUE(sim.exists(by_text("Go live with QuillMarsh")));
        const auto result = sim.find(by_id("a11y:Setup result"));
        ASSERT_TRUE(result);
        // The names double as the expectation, so renaming an entry changes what is checked. They
        // are wrapped in `string_view` because comparing two `const char*` would compare
        // addresses, not text.
        const bool panel = std::string_view(name) == "done" || std::string_view(name) == "muted" ||
                           std::string_view(name) == "failed";
        EXPECT_EQ(result->bounds.height > 0.0f, panel);
        const bool busy = std::string_view(name) == "running" || std::string_view(name) == "muting";
        if (busy) {
            const auto line = sim.find(by_text(std::string_view(name) == "running"
                                                   ? "Connecting to OBS…"
                                                   : "Muting your microphone sources…"));
            ASSERT_TRUE(line);
            // For the running jobs the block is empty and has no height, so the line may start
            // exactly at its lower edge. It must not start above that.
            EXPECT_GE(line->bounds.y, result->bounds.y + result->bounds.height);
        }
        if (const char* dir = std::getenv("QM_SCREENSHOT_DIR")) {
            // The window is built a second time because the first one was handed to the simulator.
            // The file name carries the status, for example "go-live-idle.png", so the pictures do
            // not overwrite each other.
            testing::draw_offscreen(ui::Element(f.window(size.width, size.height)), size)
                .save(QString::fromUtf8(dir) + "/go-live-" + name + ".png");
        }
    }
}

}  // namespace
}  // namespace qm::screens
