// The settings page: its nine cards in order, the account and extension cards, the update
// states, the chat notification editor and the appearance controls, through the simulator.
#include <cstdlib>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "settings_fixture.hpp"

namespace qm::screens {
namespace {

using testing::SettingsFixture;
using testing::show_page;
using ui::testing::by_id;
using ui::testing::by_text;
using ui::testing::Simulator;

// A text that isn't found gives NaN rather than a position. Each ordering comparison with NaN is
// false, so a missing card fails the caller's greater-than check instead of passing with some
// default such as 0.
float top_of(Simulator<ViewMessage>& sim, const std::string& text) {
    const auto found = sim.find(by_text(text));
    return found ? found->bounds.y : std::numeric_limits<float>::quiet_NaN();
}

// The first text of each card, in the page's order.
const std::vector<std::string> kCardTexts = {
    "Sign Out Of Quill Marsh", "Twitch Extension",  "Auto Update",
    "Microphone Input",        "Main Audio Output", "Preview Audio Output",
    "Activation Sound Volume", "Chat Notification", "Theme",
};

TEST(SettingsPage, NineCardsInTheirOrderWhateverTheState) {
    SettingsFixture loaded;
    SettingsFixture bare;
    // Replacing the whole core drops what the fixture's constructor filled in: profile, extension
    // data, device lists and editor text. The sign-in and the page have to be set after this line,
    // or they would be wiped with the rest.
    bare.core = core::CoreState{};
    bare.core.auth = core::auth::SignedIn{};
    bare.core.page = core::Page::Settings;
    bare.latency = {};
    bare.chat_editor_text.clear();
    for (const SettingsFixture* f : {&loaded, &bare}) {
        auto sim = show_page(*f);
        // Starts below zero so that a first card lying at y 0 would still count as lower than its
        // predecessor. From then on each card must lie strictly below the one before it, so two
        // cards at the same height fail too.
        float above = -1.0f;
        for (const std::string& text : kCardTexts) {
            SCOPED_TRACE(text);
            const float top = top_of(sim, text);
            EXPECT_GT(top, above);
            above = top;
        }
    }
    // The window's page content is this page.
    auto window = Simulator<ViewMessage>(loaded.window(1400, 900), {.window = {1400, 900}});
    EXPECT_TRUE(window.exists(by_text("Sign Out Of Quill Marsh")));
}

// The page alone in both themes, drawn offscreen; with QM_SCREENSHOT_DIR set also saved there.
TEST(SettingsPage, DrawsInBothThemes) {
    SettingsFixture f;
    // This relies on the order in the fixture: the virtual "CABLE Input" is the last output, so
    // removing the last entry leaves only "Speakers".
    f.core.device_lists->outputs.pop_back();  // no virtual output: the routing help shows
    // A message longer than the editor's width wraps onto its second row.
    f.chat_editor_text =
        "Thanks {{ voterName }} for the {{ bits }} bits! Enjoy {{ fxName }} on the stream now";
    for (const bool dark : {false, true}) {
        const ui::Size size{900, 2300};
        const QImage image = testing::draw_offscreen(ui::Element(f.page()), size, dark);
        // The variable is read on each pass, and getenv gives null when it is unset, so a normal
        // run writes no files. No expectation depends on the saved images.
        if (const char* dir = std::getenv("QM_SCREENSHOT_DIR")) {
            image.save(QString::fromUtf8(dir) +
                       (dark ? "/settings-page-dark.png" : "/settings-page-light.png"));
        }
        // The first card's surface differs between the themes.
        EXPECT_NE(image.pixelColor(450, 100), dark ? QColor(Qt::white) : QColor(Qt::black));
        // The second drawing puts the same state inside the whole window. No pixel of it is
        // compared; it runs the drawing code and supplies the second screenshot.
        const ui::Size window{1280, 800};
        const QImage shown =
            testing::draw_offscreen(ui::Element(f.window(1280, 800)), window, dark);
        if (const char* dir = std::getenv("QM_SCREENSHOT_DIR")) {
            shown.save(QString::fromUtf8(dir) +
                       (dark ? "/settings-window-dark.png" : "/settings-window-light.png"));
        }
    }
}

TEST(SettingsPage, TheProfileLineAndTheBroadcasterType) {
    struct Case {
        const char* name;
        bool profile;
        bool profile_failed;
        bool client_id;
        bool client_id_failed;
        bool in_flight;
        const char* line;
    };
    // The rows fix which state wins. A failed profile load reads "Profile not loaded" even with
    // the loading flag set, while a failed client id reads that only when no profile load is in
    // flight. With nothing asked and nothing failed, the line still reads as loading.
    const Case cases[] = {
        {"profile", true, false, false, false, false, "Alice"},
        {"client id known", false, false, true, false, false, "Loading profile\u2026"},
        {"client id not yet asked", false, false, false, false, false, "Loading profile\u2026"},
        {"profile load failed", false, true, true, false, true, "Profile not loaded"},
        {"client id failed", false, false, false, true, false, "Profile not loaded"},
        {"client id failed, profile in flight", false, false, false, true, true,
         "Loading profile\u2026"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SettingsFixture f;
        // The fixture starts with Alice's profile, so the cases without one have to remove it
        // before the failure and loading flags can decide the line.
        if (!c.profile) {
            f.core.twitch_profile.reset();
        }
        if (c.profile_failed) {
            f.core.twitch_profile_failure = core::RequestFailure{};
        }
        if (c.client_id) {
            f.core.app_client_id = "client";
        }
        if (c.client_id_failed) {
            f.core.app_config_failure = core::RequestFailure{};
        }
        f.core.profile_loading = c.in_flight;
        // The line is checked twice: first straight from the function, then as drawn on the page,
        // where the avatar's id is built from the same words. While loading, the avatar is
        // therefore found as "Avatar Loading profile…".
        EXPECT_EQ(detail::profile_line(f.core), c.line);
        auto sim = show_page(f);
        EXPECT_TRUE(sim.exists(by_text(c.line)));
        EXPECT_TRUE(sim.exists(by_id(std::string("a11y:Avatar ") + c.line)));
        // The fixture's broadcaster type is "affiliate", so this label must appear exactly in the
        // case that keeps the profile and be absent from the other five.
        EXPECT_EQ(sim.exists(by_text("Twitch Affiliate")), c.profile);
    }

    // Matching is exact: a capital letter or a space on either side already makes "partner" fall
    // through to the general text, as do an empty string and an unlisted type.
    EXPECT_EQ(detail::broadcaster_type_text("partner"), "Twitch Partner");
    EXPECT_EQ(detail::broadcaster_type_text("affiliate"), "Twitch Affiliate");
    for (const char* other : {"Partner", " partner", "partner ", "", "staff"}) {
        EXPECT_EQ(detail::broadcaster_type_text(other), "Non Affiliate / Partner") << other;
    }
}

TEST(SettingsPage, LogoutSignsOut) {
    SettingsFixture f;
    auto sim = show_page(f);
    ASSERT_TRUE(sim.click(by_id("a11y:Logout")));
    EXPECT_TRUE(testing::only_core<core::msg::Logout>(sim.published()));
}

TEST(SettingsPage, TheExtensionCardFollowsTheExtensionsState) {
    constexpr const char* kActive =
        R"({"panel":{"1":{"active":true,"id":"ext","version":"1.2.0"}}})";
    // What a click on the card's button must publish. Nothing means a button that is there but
    // disabled; in the "enabled" case there is no button, and the value isn't read.
    enum class Sends { Nothing, OpenDashboard, ExtensionPage };
    struct Case {
        const char* name;
        std::optional<std::vector<api::InstalledExtension>> installed;
        std::optional<const char*> active;
        bool expected_known;
        const char* pill;
        // None: no second row.
        std::optional<const char*> button;
        Sends sends;
    };
    using Installed = std::vector<api::InstalledExtension>;
    // The fixture expects extension "ext" at version 1.2.0, and the rows vary what is installed
    // and active against that. Installed 1.0.0 asks for an update, installed 1.2.0 with nothing
    // active asks for activation, and 1.2.0 active in a panel slot needs no button. Both
    // "Checking" rows show "Install Now", but it only works once the expected extension is known.
    const Case cases[] = {
        {"expected extension not known", Installed{}, "{}", false, "Checking Extension\u2026",
         "Install Now", Sends::Nothing},
        {"active extensions not known", Installed{}, std::nullopt, true, "Checking Extension\u2026",
         "Install Now", Sends::OpenDashboard},
        {"enabled", Installed{{"ext", "1.2.0", "Ours"}}, kActive, true,
         "Awesome! Twitch Extension Is Enabled", std::nullopt, Sends::Nothing},
        {"not activated", Installed{{"ext", "1.2.0", "Ours"}}, "{}", true,
         "Extension Is Not Activated", "Activate Now", Sends::ExtensionPage},
        {"update available", Installed{{"ext", "1.0.0", "Ours"}}, "{}", true,
         "Extension Update Available", "Update Now", Sends::OpenDashboard},
        {"not installed", Installed{}, "{}", true, "Extension Is Not Installed", "Install Now",
         Sends::OpenDashboard},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SettingsFixture f;
        f.core.installed_extensions = c.installed;
        // The fixture already holds an empty object here, which means loaded with nothing active.
        // It is cleared first so that a case without a value really tests the state where the
        // active extensions aren't known yet.
        f.core.active_extensions.reset();
        if (c.active) {
            f.core.active_extensions = testing::active_extensions_json(*c.active);
        }
        if (!c.expected_known) {
            f.core.service_info.reset();
        }
        auto sim = show_page(f);
        EXPECT_TRUE(sim.exists(by_text(c.pill)));
        EXPECT_EQ(sim.exists(by_text("You Need The Extension To Use All Features")),
                  c.button.has_value());
        // Leaves before the button's name is dereferenced below; a case without a button has
        // nothing to click.
        if (!c.button) {
            continue;
        }
        // The click has to succeed for the disabled button as well. Success here means that the
        // control was found and clicked, and whether it reacted is judged from the published
        // messages.
        ASSERT_TRUE(sim.click(by_id(std::string("a11y:") + *c.button)));
        const std::vector<ViewMessage> sent = sim.published();
        switch (c.sends) {
            case Sends::Nothing:
                EXPECT_TRUE(sent.empty()) << "disabled";
                break;
            case Sends::OpenDashboard: {
                const auto open = testing::only_core<core::msg::ExtensionAction>(sent);
                ASSERT_TRUE(open);
                EXPECT_TRUE(
                    std::holds_alternative<core::extension_action::OpenDashboard>(open->action));
                break;
            }
            case Sends::ExtensionPage: {
                // Activation leads to a page inside the app, so it is a navigation message and not
                // an extension action like the other two working buttons.
                const auto go = testing::only_core<core::msg::Navigate>(sent);
                ASSERT_TRUE(go);
                EXPECT_EQ(go->page, core::Page::TwitchExtension);
                break;
            }
        }
    }
}

TEST(SettingsPage, TheUpdateRowShowsEachUpdaterState) {
    using namespace core::updater_state;
    struct Case {
        core::UpdaterState state;
        // A text or a control id on the row.
        std::string shown;
    };
    // Idle and UpToDate share one text. The download row shows a share of the total: 50 of 200
    // gives "25 %".
    const Case cases[] = {
        {Idle{}, "No updates available (3.0.1)"},
        {UpToDate{}, "No updates available (3.0.1)"},
        {Checking{}, "Checking for updates\u2026"},
        {Installing{testing::update("3.1.0")}, "Installing 3.1.0"},
        {Failed{"the server said no"}, "Update failed: the server said no"},
        {Available{testing::update("3.1.0")}, "a11y:Start download 3.1.0 (Settings)"},
        {ReadyToInstall{testing::update("3.1.0")}, "a11y:Quit and install 3.1.0 (Settings)"},
        {Downloading{.info = testing::update("3.1.0"), .downloaded = 50, .total = 200}, "25 %"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shown);
        SettingsFixture f;
        f.core.updater.state = c.state;
        auto sim = show_page(f);
        // The prefix picks the lookup: entries starting with "a11y:" are control ids, the rest are
        // visible texts.
        EXPECT_TRUE(sim.exists(c.shown.starts_with("a11y:") ? by_id(c.shown) : by_text(c.shown)));
    }

    // A failed update offers "Check again" beside its error, on the same row.
    SettingsFixture f;
    f.core.updater.state = Failed{"the server said no"};
    auto sim = show_page(f);
    const auto error = sim.find(by_text("Update failed: the server said no"));
    const auto again = sim.find(by_id("a11y:Check again"));
    ASSERT_TRUE(error && again);
    // Same row means that the vertical centres agree to within one pixel, since the text and the
    // button may differ in height. The error must also start left of the button.
    EXPECT_NEAR(error->bounds.y + error->bounds.height / 2,
                again->bounds.y + again->bounds.height / 2, 1.0f);
    EXPECT_LT(error->bounds.x, again->bounds.x);
    ASSERT_TRUE(sim.click(by_id("a11y:Check again")));
    const auto check = testing::only_core<core::msg::UpdaterAction>(sim.published());
    ASSERT_TRUE(check);
    EXPECT_TRUE(std::holds_alternative<core::updater_action::CheckAgain>(check->action));
}

TEST(SettingsPage, TheChatCounterCountsCharactersAndThePreviewFillsThePlaceholders) {
    EXPECT_EQ(detail::chat_counter_text(""), "0/140 character(s)");
    // Three characters of three bytes each.
    EXPECT_EQ(detail::chat_counter_text("\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E"),
              "3/140 character(s)");

    SettingsFixture f;
    // Covers both spellings, with and without spaces inside the braces. voterName becomes "Lazy
    // Llama", fxName "Super Low" and bits "50", while a name that isn't known stays in the preview
    // exactly as written.
    f.core.chat_message_editor.text =
        "Hey {{ voterName }}, {{fxName}} for {{ bits }} bits! {{ unknown }}";
    // The counter counts the editor's text, the preview shows the core's.
    f.chat_editor_text = "Hey";
    auto sim = show_page(f);
    EXPECT_TRUE(sim.exists(by_text("Hey Lazy Llama, Super Low for 50 bits! {{ unknown }}")));
    EXPECT_TRUE(sim.exists(by_text("3/140 character(s)")));
}

TEST(SettingsPage, ChipsAndTheEditorWaitForTheChannelConfiguration) {
    struct Case {
        const char* name;
        std::optional<api::ChannelConfigurationDto> configuration;
        bool enabled;
    };
    // Loaded with empty fields differs from not loaded: this object is present, so the chips and
    // the editor are enabled, whereas nullopt keeps them disabled.
    api::ChannelConfigurationDto none;  // loaded: the channel has no configuration yet
    const Case cases[] = {
        {"loaded", testing::chat_configuration("Thanks!"), true},
        {"loading", std::nullopt, false},
        {"loaded without a configuration", none, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SettingsFixture f;
        f.core.channel_configuration = c.configuration;
        f.chat_editor_text = "Thanks!";
        auto sim = show_page(f);
        // The number is the index carried by the insert message: Effect 0, Voter 1, Bits 2.
        // Changing the numbering on one side only makes the comparison below fail.
        for (const auto& [chip, placeholder] :
             {std::pair{"Effect", 0}, std::pair{"Voter", 1}, std::pair{"Bits", 2}}) {
            ASSERT_TRUE(sim.click(by_id(std::string("a11y:") + chip)));
            // The test counts on published() handing over only what arrived since the last call.
            // Otherwise the second chip would still see the first one's message, and the single
            // typed message expected further down would be joined by three inserts.
            const auto insert = testing::only_core<core::msg::ChatMessageEdit>(sim.published());
            EXPECT_EQ(insert.has_value(), c.enabled) << chip;
            if (insert) {
                EXPECT_EQ(insert->edit,
                          core::ChatEdit(core::chat_edit::InsertPlaceholder{
                              .placeholder = static_cast<std::uint8_t>(placeholder)}));
            }
        }
        // The editor shows the text either way; typing reaches the shell only when enabled.
        EXPECT_TRUE(sim.exists(by_text("Thanks!")) || sim.exists(by_id("a11y:Chat message")));
        ASSERT_TRUE(sim.click(by_id("a11y:Chat message")));
        // Moves the caret behind the text, because the click may have put it anywhere inside.
        // Without this the "x" could land in the middle and the result would not be "Thanks!x".
        sim.press(ui::Key{ui::NamedKey::End});
        sim.type("x");
        const std::vector<ViewMessage> typed = sim.published();
        if (!c.enabled) {
            EXPECT_TRUE(typed.empty());
            continue;
        }
        // Asserted rather than expected, as the next line reads the first element. The message
        // carries the editor's whole text after the edit, not just the typed letter.
        ASSERT_EQ(typed.size(), 1u);
        const auto* action = std::get_if<view_msg::ChatEditorAction>(&typed[0]);
        ASSERT_NE(action, nullptr);
        EXPECT_EQ(action->edited_text, "Thanks!x");
    }
}

// Whether the open menu's row showing `text` (below the face with `id`) has a fill of its own:
// only the selected row is filled, the menu panel behind the rows is taller than a row.
bool row_highlighted(Simulator<ViewMessage>& sim, const std::string& id, const std::string& text) {
    const auto face = sim.find(by_id(id));
    std::optional<ui::Rect> row_text;
    // The menu must already be open. The face can show the same text as a row, so only matches
    // below the face's lower edge count, and the last such match is used.
    for (const auto& found : sim.find_all(by_text(text))) {
        if (face && found.bounds.y > face->bounds.y + face->bounds.height) {
            row_text = found.bounds;
        }
    }
    // False also stands for a row that wasn't found, so a caller that expects no highlight should
    // first make sure the row is there, as the theme test does with menu_texts.
    if (!row_text) {
        return false;
    }
    // A fill counts when it is a visible quad that encloses the text and is less than three times
    // its height. For text 20 high, a quad 30 high around it qualifies and a panel 90 high does
    // not.
    for (const ui::DrawnPrimitive& p : sim.drawn()) {
        if (p.kind == ui::DrawnPrimitive::Kind::Quad && p.color.a > 0 &&
            p.bounds.height < 3 * row_text->height && p.bounds.x <= row_text->x &&
            p.bounds.y <= row_text->y &&
            p.bounds.x + p.bounds.width >= row_text->x + row_text->width &&
            p.bounds.y + p.bounds.height >= row_text->y + row_text->height) {
            return true;
        }
    }
    return false;
}

TEST(SettingsPage, TheThemeMenuListsTheThreeThemesAndPublishesTheChoice) {
    SettingsFixture f;
    f.core.settings.theme = domain::Theme::Dark;
    auto sim = show_page(f);
    EXPECT_TRUE(sim.exists(by_text("Dark"))) << "the face shows the current theme";
    // With the menu closed only the face's text is on the page, so another theme's name must not
    // be found yet.
    EXPECT_FALSE(sim.exists(by_text("Light")));
    // menu_texts opens the menu and leaves it open, which the highlight checks below need. It
    // returns the rows sorted by height, so this compares the order on screen.
    EXPECT_EQ(testing::menu_texts(sim, "a11y:Theme", {"System", "Dark", "Light"}),
              (std::vector<std::string>{"System", "Dark", "Light"}));
    EXPECT_TRUE(row_highlighted(sim, "a11y:Theme", "Dark"));
    EXPECT_FALSE(row_highlighted(sim, "a11y:Theme", "System"));
    EXPECT_FALSE(row_highlighted(sim, "a11y:Theme", "Light"));

    // pick opens the menu itself by clicking the face, so it gets a new page on which the menu is
    // still closed.
    auto fresh = show_page(f);
    ASSERT_TRUE(testing::pick(fresh, "a11y:Theme", "Light"));
    const auto chosen = testing::only_core<core::msg::SettingChanged>(fresh.published());
    ASSERT_TRUE(chosen);
    EXPECT_EQ(chosen->change,
              core::SettingChange(core::setting_change::Theme{.theme = domain::Theme::Light}));
}

// The switch publishes the value it wants and leaves the settings alone: with reduce_motion true,
// the click must send enabled false. Running both start values rules out a switch that sends a
// fixed one.
TEST(SettingsPage, TheReduceMotionSwitchAsksForTheOtherValue) {
    for (const bool on : {false, true}) {
        SettingsFixture f;
        f.core.settings.reduce_motion = on;
        auto sim = show_page(f);
        ASSERT_TRUE(sim.click(by_id("a11y:Reduce Motion")));
        const auto changed = testing::only_core<core::msg::SettingChanged>(sim.published());
        ASSERT_TRUE(changed);
        EXPECT_EQ(changed->change,
                  core::SettingChange(core::setting_change::ReduceMotion{.enabled = !on}));
    }
}

}  // namespace
}  // namespace qm::screens
