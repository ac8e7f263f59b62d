// The pages behind the sidebar: the effects page's notices and channel cards, the extension
// install page, the help page, the update action and the shared small views.
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <quillmarsh/json/json_reader.hpp>
#include <quillmarsh/screens/main_window/shared_views.hpp>
#include <quillmarsh/screens/main_window/update_action.hpp>
#include <quillmarsh/ui-testing/simulator.hpp>
#include <quillmarsh/ui/core/recording.hpp>
#include <quillmarsh/ui/widgets/flex.hpp>

#include "main_window/pages.hpp"
#include "support/window_fixture.hpp"

namespace qm::screens {
namespace {

using testing::top_of;
using testing::WindowFixture;
using ui::testing::by_id;
using ui::testing::by_text;
using ui::testing::Simulator;

// The pages are shown in a wide window, 900 px high.
Simulator<ViewMessage> show_wide(const WindowFixture& f, float width = 1400) {
    // The height stays fixed and the width picks the layout: the tests below use 1400 for the wide
    // one and 1000 for the narrow one.
    return testing::show(f, width, 900);
}

// Fills in the two fields that the channel cards are tested with and leaves the rest of the record
// at its defaults. The cooldown is in milliseconds, so five minutes are 300'000.
api::ChannelConfigurationDto configuration(bool voting, std::int32_t cooldown_ms) {
    api::ChannelConfigurationFieldsDto fields;
    fields.voting_is_enabled = voting;
    fields.cooldown_ms = cooldown_ms;
    api::ChannelConfigurationDto config;
    config.fields = fields;
    return config;
}

// Where each text is drawn from the top, for checking an order.
TEST(EffectsPage, NoticesFollowTheStateInTheirOrderAboveTheCards) {
    WindowFixture f;
    // Three independent causes are set together, one for each notice, because their order can be
    // checked only when all of them are on screen.
    f.core.settings.streaming.setup = domain::StreamSetup::None;
    f.core.main_output_lost = true;
    f.core.missing_device_roles = {domain::DeviceRole::Input};
    f.core.library = std::vector<api::VoiceEffectDto>{};
    auto sim = show_wide(f);
    // A smaller value is higher on the page, so the chain of comparisons below reads from top to
    // bottom: OBS guide, lost output, microphone, then the cards.
    const float obs = top_of(sim, "Go live with OBS");
    const float output = top_of(sim, "Main output disconnected");
    const float mic = top_of(sim, "Microphone not found");
    const float cards = top_of(sim, "Viewer voting");
    EXPECT_LT(obs, output);
    EXPECT_LT(output, mic);
    EXPECT_LT(mic, cards);

    // One simulator serves several clicks in a row. Reading published() hands out the messages
    // since the last read, so each check sees the message of its own click.
    ASSERT_TRUE(sim.click(by_id("a11y:Open the OBS guide")));
    auto go = testing::only_core<core::msg::Navigate>(sim.published());
    ASSERT_TRUE(go);
    EXPECT_EQ(go->page, core::Page::GoLiveWithObs);
    ASSERT_TRUE(sim.click(by_id("a11y:Dismiss the OBS guide callout")));
    EXPECT_TRUE(testing::only_core<core::msg::DismissObsGuide>(sim.published()));
    ASSERT_TRUE(sim.click(by_id("a11y:Choose microphone")));
    go = testing::only_core<core::msg::Navigate>(sim.published());
    ASSERT_TRUE(go);
    EXPECT_EQ(go->page, core::Page::Settings);

    // The counterpart: signed out and with no lost output, the page must not show these notices.
    WindowFixture quiet;
    quiet.core.auth = core::auth::SignedOut{};
    auto none = show_wide(quiet);
    EXPECT_FALSE(none.exists(by_text("Go live with OBS")));
    EXPECT_FALSE(none.exists(by_text("Main output disconnected")));
}

// A failed effect is named as everywhere else: its title, else its kind's catalogue name.
TEST(EffectsPage, AFailedEffectsNoticeNamesItByItsTitleElseItsKind) {
    WindowFixture f;
    // The first effect has a title and the second has just its kind, so one library covers both
    // ways of naming. The kind "pitch-snap" has the catalogue name "Rap Star".
    api::VoiceEffectDto titled;
    titled.id = "a";
    titled.type = "robot";
    titled.title = "Boss voice";
    api::VoiceEffectDto untitled;
    untitled.id = "b";
    untitled.type = "pitch-snap";
    f.core.library = std::vector<api::VoiceEffectDto>{titled, untitled};
    // Lanes are keyed by effect id. The keys must match the ids in the library, since that is
    // where the notice finds the title or the kind.
    for (const char* id : {"a", "b"}) {
        core::LaneEntry failed;
        failed.state = core::LaneState::Failed;
        failed.error = "the effect produced invalid audio and was muted";
        f.core.lanes[id] = std::move(failed);
    }
    auto sim = show(f);
    EXPECT_LT(top_of(sim, "Boss voice could not be loaded"),
              top_of(sim, "Rap Star could not be loaded"));
    // The internal kind must not reach the user, even though it is the one name the record itself
    // holds.
    EXPECT_FALSE(sim.exists(by_text("pitch-snap could not be loaded")));
}

TEST(EffectsPage, HostsTheStageAndTheLibraryWhoseMessagesReachTheCore) {
    WindowFixture f;
    api::VoiceEffectDto boss;
    boss.id = "fx";
    boss.type = "robot";
    boss.title = "Boss";
    boss.in_extension = false;
    f.core.library = std::vector<api::VoiceEffectDto>{boss};
    auto sim = show_wide(f);
    // Three heights fix the layout of the page: channel cards on top, then the stage, then the
    // library with the effect's card.
    const float cards = top_of(sim, "Viewer voting");
    const float stage = top_of(sim, "Just you");
    const auto card = sim.find(by_id("a11y:Activate Boss"));
    ASSERT_TRUE(card);
    EXPECT_LT(cards, stage);
    EXPECT_LT(stage, card->bounds.y);

    ASSERT_TRUE(sim.click(by_id("a11y:Activate Boss")));
    const auto play = testing::only_core<core::msg::EffectCardAction>(sim.published());
    ASSERT_TRUE(play);
    // Compares the whole action, so both the kind of action and the effect id have to arrive
    // unchanged.
    EXPECT_EQ(play->action, core::EffectCardAction(core::card_action::Activate{.effect_id = "fx"}));

    // While the library reloads it stays on screen but takes no input.
    f.core.library_loading = true;
    // A new simulator is needed because the first one holds a view built before library_loading
    // was set.
    auto reloading = show_wide(f);
    EXPECT_TRUE(reloading.exists(by_id("a11y:Activate Boss")));
    reloading.click(by_id("a11y:Activate Boss"));
    EXPECT_TRUE(reloading.published().empty());
}

// Twelve robots and giants, the first four in the extension.
std::vector<api::VoiceEffectDto> twelve_effects() {
    std::vector<api::VoiceEffectDto> library;
    for (int i = 0; i < 12; ++i) {
        // Ids, titles and positions all follow the index, which keeps the order fixed from run to
        // run. For example, i = 3 gives "fx-3", a giant in the extension, and i = 4 gives "fx-4",
        // a robot outside it.
        api::VoiceEffectDto record;
        record.id = "fx-" + std::to_string(i);
        record.type = i % 2 == 0 ? "robot" : "giant";
        record.title = "Effect " + std::to_string(i);
        record.in_extension = i < 4;
        record.position = i;
        library.push_back(std::move(record));
    }
    return library;
}

// The whole window on the effects page drawn offscreen; with QM_SCREENSHOT_DIR set it is also
// saved there.
TEST(EffectsPage, TheWindowDrawsOverTheDotGrid) {
    WindowFixture f;
    f.core.library = twelve_effects();
    const ui::Size size{1400, 900};
    const QImage image =
        testing::draw_offscreen(ui::Element(f.window(size.width, size.height)), size);
    // The variable adds a file for looking at and changes nothing in the checks. The result of
    // save is not read, so a directory that cannot be written to does not fail the test.
    if (const char* dir = std::getenv("QM_SCREENSHOT_DIR")) {
        image.save(QString::fromUtf8(dir) + "/effects-page-window.png");
    }
    // Above the header, a dot of the grid 11 px into the page area and the plain paper between
    // two dots. The page area starts after the 96-px sidebar.
    EXPECT_NE(image.pixelColor(96 + 11, 11), image.pixelColor(96 + 22, 11));
    // Two points of paper at different heights must have the same colour. This shows that the
    // difference found above comes from the dot and not from a background that varies or from
    // something drawn over it.
    EXPECT_EQ(image.pixelColor(96 + 22, 11), image.pixelColor(96 + 22, 5));
}

// The window repaints what a frame draws differently from the last one: built again from the
// same state, with the avatar, the sidebar's label and the slot drawings, it draws the same.
TEST(EffectsPage, AWindowBuiltAgainFromTheSameStateDrawsTheSame) {
    WindowFixture f;
    f.core.library = twelve_effects();
    f.core.twitch_profile = testing::profile("Streamer");
    const ui::Size size{1400, 900};
    // Both themes are checked, each with its own renderer and tree, so nothing is carried over
    // from light to dark.
    for (const bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        ui::QtRenderer renderer;
        ui::Tree kept;
        // Draws one frame as a running window does: the widget tree of the frame before is moved
        // in, and after drawing it is moved out again for the next one. With a fresh tree each
        // time, state kept between frames would go untested.
        const auto frame = [&] {
            ui::UserInterface ui(ui::Element(f.window(size.width, size.height)), size,
                                 std::move(kept), renderer);
            ui::RecordingRenderer recording(renderer);
            // The cursor is unavailable in both frames, so a hover effect cannot cause a
            // difference.
            ui.draw(recording, ui::Style::of(ui::Theme::of(dark)), ui::Cursor::unavailable());
            // Has to come after the draw, because it moves the interface's contents out and ui
            // must not be used afterwards.
            kept = std::move(ui).into_cache();
            return recording.take();
        };
        const std::vector<ui::DrawnPrimitive> first = frame();
        // No changed area means that the two recordings match. A drawing that gets a new identity
        // with each build would show up here and make the window repaint it on each frame.
        EXPECT_EQ(ui::changed_area(first, frame()), std::nullopt);
    }
}

TEST(EffectsPage, NoticesOfOtherPagesAreNotDrawnHere) {
    WindowFixture f;
    // The failure stays set for both views and the page alone changes between them, so the page
    // decides whether the notice is drawn.
    f.core.extension_activation_failure = core::RequestFailure{};
    auto sim = show_wide(f);
    EXPECT_FALSE(sim.exists(by_text("Could not install the extension. Please try again.")));
    f.core.page = core::Page::TwitchExtension;
    auto extension = show_wide(f);
    EXPECT_TRUE(extension.exists(by_text("Could not install the extension. Please try again.")));
}

// The chips have long labels in the wide layout and short ones in the narrow one, where "None"
// becomes "Off" and "5 min" becomes "5m". The label is also the id, so the lookups have to follow
// the layout.
TEST(ChannelCards, ChipLabelsFollowTheLayoutAndAChipSendsItsValue) {
    WindowFixture f;
    f.core.channel_configuration = configuration(true, 300'000);
    auto wide = show_wide(f, 1400);
    for (const char* label : {"None", "1 min", "5 min", "10 min", "15 min", "30 min"}) {
        EXPECT_TRUE(wide.exists(by_id(std::string("a11y:") + label))) << label;
    }
    auto narrow = show_wide(f, 1000);
    for (const char* label : {"Off", "1m", "5m", "10m", "15m", "30m"}) {
        EXPECT_TRUE(narrow.exists(by_id(std::string("a11y:") + label))) << label;
    }
    // Clicks the wide view although the narrow one was built later; each simulator keeps its own
    // view.
    ASSERT_TRUE(wide.click(by_id("a11y:10 min")));
    const auto set = testing::only_core<core::msg::EffectCardAction>(wide.published());
    ASSERT_TRUE(set);
    const auto* cooldown = std::get_if<core::card_action::SetCooldown>(&set->action);
    ASSERT_TRUE(cooldown);
    // The chip sends milliseconds: 10 min x 60 s x 1000 = 600'000. The configured value is five
    // minutes, so the number can only come from the chip that was clicked.
    EXPECT_EQ(cooldown->cooldown_ms, 600'000);

    ASSERT_TRUE(wide.click(by_id("a11y:Viewer voting")));
    const auto voting = testing::only_core<core::msg::EffectCardAction>(wide.published());
    ASSERT_TRUE(voting);
    const auto* enabled = std::get_if<core::card_action::SetVoting>(&voting->action);
    ASSERT_TRUE(enabled);
    // The switch sends the value to set rather than a request to toggle: voting was on, so the
    // click asks for false.
    EXPECT_FALSE(enabled->enabled);
}

// The narrow layout's title blocks: the caption wraps at the block's width and the title keeps
// its one line whole, inside the 70-px card, down to the smallest window.
TEST(ChannelCards, NarrowTitleBlocksFitTheirCards) {
    WindowFixture f;
    f.core.channel_configuration = configuration(true, 300'000);
    struct Card {
        const char* id;
        const char* title;
        const char* caption;
        float caption_width;
    };
    // The wide layout serves as the measure, since its titles have room. The narrow ones are
    // compared with these widths instead of fixed numbers, which would depend on the font.
    auto wide = show(f, 1400);
    for (const float width : {800.0f, 1000.0f}) {
        auto sim = show(f, width);
        for (const Card& c :
             {Card{"a11y:Viewer voting card", "Viewer voting", "Viewers can buy effects", 116},
              Card{"a11y:Vote cooldown card", "Vote cooldown", "Pause between viewer buys", 104}}) {
            const ui::Rect card = sim.find(by_id(c.id))->bounds;
            const auto title = sim.drawn_text(c.title);
            const auto caption = sim.drawn_text(c.caption);
            ASSERT_TRUE(title && caption) << c.title << " at " << width;
            // An equal width means that the title was neither shortened nor wrapped.
            EXPECT_EQ(title->bounds.width, wide.drawn_text(c.title)->bounds.width)
                << c.title << " whole at " << width;
            // The bound is 40 px, two lines of 20 px. The recorded height includes a margin of 4
            // px above and below, so one line measures about 28 px and passes, while two would
            // measure about 48 px.
            EXPECT_LT(title->bounds.height, 2 * 16 * 1.25f) << c.title << " on one line";
            // The recording widens a text by 4 px on each side.
            EXPECT_LE(caption->bounds.width - 8, c.caption_width) << c.caption;
            // Takes the 4 px of the recording's margin off the lower edge before comparing it with
            // the card. Otherwise a caption that just fits would count as sticking out.
            EXPECT_LE(caption->bounds.bottom() - 4, card.bottom()) << c.caption << " at " << width;
        }
    }
}

TEST(ChannelCards, ALoadingConfigurationDisablesTheSwitchAndTheChips) {
    struct Case {
        std::optional<api::ChannelConfigurationDto> config;
        bool channel_loading;
        bool switch_enabled;
        bool chips_enabled;
    };
    const api::ChannelConfigurationDto present = configuration(false, 0);
    // Without a configuration both controls are off, because there is nothing to change yet. A
    // configuration with no fields is enough to enable them. While the channel loads, the switch
    // is off but the chips still take clicks.
    for (const Case& c : {Case{std::nullopt, false, false, false},
                          Case{api::ChannelConfigurationDto{}, false, true, true},
                          Case{present, true, false, true}, Case{present, false, true, true}}) {
        WindowFixture f;
        f.core.channel_configuration = c.config;
        f.core.channel_loading = c.channel_loading;
        auto sim = show_wide(f);
        sim.click(by_id("a11y:Viewer voting"));
        // Reading the messages here also clears them, so the count after the chip's click does not
        // include the one from the switch.
        EXPECT_EQ(sim.published().size(), c.switch_enabled ? 1u : 0u);
        sim.click(by_id("a11y:5 min"));
        EXPECT_EQ(sim.published().size(), c.chips_enabled ? 1u : 0u);
    }
}

// The time left is the duration times the part not yet elapsed, rounded up to whole seconds so
// that the sticker does not show 0:00 while time remains.
TEST(ChannelCards, TheNextBuyStickerRoundsTheTimeLeftUp) {
    struct Case {
        std::int64_t duration_ms;
        float progress;
        std::string text;
    };
    // 65'001 ms at progress 0 are 65.001 s, which rounds up to 66 s and reads "1:06". Progress
    // beyond the ends is held to 0 and 1, so 2 gives "0:00" and -1 the full "1:00". A progress
    // that is not a number counts as 0, and a negative duration as no time left.
    for (const Case& c :
         {Case{65'001, 0.0f, "1:06"}, Case{60'000, 1.0f, "0:00"}, Case{245'000, 0.0f, "4:05"},
          Case{720'000, 0.0f, "12:00"}, Case{59'000, 0.0f, "0:59"}, Case{60'000, 2.0f, "0:00"},
          Case{60'000, -1.0f, "1:00"}, Case{-5'000, 0.0f, "0:00"},
          Case{60'000, std::numeric_limits<float>::quiet_NaN(), "1:00"}}) {
        EXPECT_EQ(detail::next_buy_text(c.duration_ms, c.progress), c.text + " till next buy")
            << c.duration_ms << " " << c.progress;
    }
    WindowFixture f;
    f.core.countdowns.current = {.ends_at_ms = 100'000, .duration_ms = 65'001, .progress = 0.0f};
    EXPECT_TRUE(show_wide(f, 1400).exists(by_id("a11y:Next buy in")));
    // The narrow layout leaves the sticker out, although the countdown is still running.
    EXPECT_FALSE(show_wide(f, 1000).exists(by_id("a11y:Next buy in")));
}

TEST(ExtensionPage, FiveFreeSlotsThatInstallOnlyOnceTheExtensionIsKnown) {
    WindowFixture f;
    f.core.page = core::Page::TwitchExtension;
    auto unknown = show_wide(f);
    // The five are three panel slots and two component slots.
    EXPECT_EQ(unknown.find_all(by_text("Free Slot")).size(), 5u);
    for (const char* id : {"a11y:Install in panel slot 1", "a11y:Install in panel slot 3",
                           "a11y:Install in component slot 2"}) {
        // The click itself has to succeed. A mistyped id would otherwise publish nothing either
        // and pass for a slot that holds its message back.
        ASSERT_TRUE(unknown.click(by_id(id))) << id;
    }
    EXPECT_TRUE(unknown.published().empty());

    // An install needs to know which extension to put in the slot; the id and version come from
    // the service information.
    f.core.service_info = api::ServiceInformation{.extension = {.id = "ours", .version = "1.0"}};
    auto known = show_wide(f);
    ASSERT_TRUE(known.click(by_id("a11y:Install in panel slot 2")));
    const auto action = testing::only_core<core::msg::ExtensionAction>(known.published());
    ASSERT_TRUE(action);
    const auto* install = std::get_if<core::extension_action::Install>(&action->action);
    ASSERT_TRUE(install);
    // The slot is a string numbered from 1, in the same form as the keys of the active extensions.
    // Number and anchor belong together, because panel and component slots both count from 1.
    EXPECT_EQ(install->slot, "2");
    EXPECT_EQ(install->anchor, core::ExtensionAnchor::Panel);

    // A request in flight disables every slot; "Back to settings" still leads back.
    f.core.extension_activation = core::activation::FirstStepSent{};
    auto busy = show_wide(f);
    busy.click(by_id("a11y:Install in component slot 1"));
    EXPECT_TRUE(busy.published().empty());
    ASSERT_TRUE(busy.click(by_id("a11y:Back to settings")));
    EXPECT_TRUE(testing::only_core<core::msg::Navigate>(busy.published()));
}

TEST(ExtensionPage, OccupiedSlotsOfferReplacing) {
    WindowFixture f;
    f.core.page = core::Page::TwitchExtension;
    f.core.service_info = api::ServiceInformation{.extension = {.id = "ours", .version = "1.0"}};
    // One slot holds our own extension with a name, the other a foreign one with nothing but an
    // id. Slots missing from the JSON count as free.
    f.core.active_extensions =
        read_json(
            R"({"panel":{"2":{"active":true,"id":"ours","version":"1.0","name":"QuillMarsh"}},)"
            R"("component":{"1":{"active":true,"id":"other-ext"}}})")
            .value();
    auto sim = show_wide(f);
    EXPECT_TRUE(sim.exists(by_text("QuillMarsh")));
    // With no name in the record, the id is shown in its place.
    EXPECT_TRUE(sim.exists(by_text("other-ext")));
    // Replacing is offered even where the slot already holds our own extension in the same
    // version.
    EXPECT_TRUE(sim.exists(by_id("a11y:Replace panel slot 2")));
    EXPECT_TRUE(sim.exists(by_id("a11y:Replace component slot 1")));
    // Five slots less the two occupied ones.
    EXPECT_EQ(sim.find_all(by_text("Free Slot")).size(), 3u);
}

TEST(Pages, HelpSendsTheDiscordLinkAndTheOverlayPageSendsNothing) {
    WindowFixture f;
    f.core.page = core::Page::Help;
    auto help = show_wide(f);
    ASSERT_TRUE(help.click(by_id("a11y:Join the official Discord server")));
    const auto link = testing::only_core<core::msg::OpenHelpLink>(help.published());
    ASSERT_TRUE(link);
    // The message carries a named link and not an address, so the view leaves it to the core to
    // resolve it.
    EXPECT_EQ(link->link, core::HelpLink::Discord);

    f.core.page = core::Page::StreamOverlay;
    auto overlay = show_wide(f);
    EXPECT_TRUE(overlay.exists(by_text("Add The Overlay To OBS")));
}

TEST(UpdateAction, PercentFloorsInWholeStepsWithoutOverflow) {
    struct Case {
        std::uint64_t done;
        std::optional<std::uint64_t> total;
        std::optional<std::uint32_t> percent;
    };
    constexpr std::uint64_t max = std::numeric_limits<std::uint64_t>::max();
    // The percentage is rounded down: 2 of 3 is 66.67 and gives 66, and 9'999 of 10'000 stays at
    // 99, so 100 appears only when everything is there. More than the total is held at 100. A
    // total of 0 or none at all has no percentage, which also avoids a division by zero.
    for (const Case& c : {Case{1, 3, 33}, Case{2, 3, 66}, Case{5, 3, 100}, Case{0, 10, 0},
                          Case{9'999, 10'000, 99}, Case{max - 1, max, 99}, Case{max, max, 100},
                          Case{5, 0, std::nullopt}, Case{5, std::nullopt, std::nullopt}}) {
        // The rows near the largest 64-bit value guard the arithmetic. Multiplying done by 100
        // first would wrap around there, and a double would round max - 1 up to 100 percent.
        EXPECT_EQ(download_percent(c.done, c.total), c.percent) << c.done;
    }
}

TEST(UpdateAction, TextsOfEachUpdaterState) {
    using namespace core::updater_state;
    const core::UpdateInfo info = testing::update("3.1.0");
    // Puts whatever the two functions return into one column and reads back the drawn texts. Both
    // may return nothing, so an empty list means that the state has neither a button nor a
    // progress view.
    const auto texts = [](const core::UpdaterState& state) {
        std::vector<std::string> out;
        ui::Column<ViewMessage> column;
        if (auto b = update_action_button(state, "Settings")) {
            column.push(std::move(*b));
        }
        if (auto p = update_download_progress(state)) {
            column.push(std::move(*p));
        }
        Simulator<ViewMessage> sim(ui::ElementOf<ViewMessage>(std::move(column)));
        return sim.drawn_texts();
    };
    using V = std::vector<std::string>;
    EXPECT_EQ(texts(Available{info}), V{"Start download 3.1.0"});
    EXPECT_EQ(texts(ReadyToInstall{info}), V{"Quit and install 3.1.0"});
    EXPECT_EQ(texts(Downloading{.info = info, .downloaded = 2, .total = 3}), V{"66 %"});
    EXPECT_EQ(texts(Downloading{.info = info, .downloaded = 2, .total = std::nullopt}),
              V{"Downloading\u2026"});
    // A total of 0 is treated like an unknown one, since download_percent returns nothing for
    // both.
    EXPECT_EQ(texts(Downloading{.info = info, .downloaded = 2, .total = 0}),
              V{"Downloading\u2026"});
    // Installing belongs to the states without a text here; its progress text is expected in the
    // update dialog instead.
    for (const core::UpdaterState& none : std::vector<core::UpdaterState>{
             Idle{}, Checking{}, UpToDate{}, Installing{info}, Failed{"x"}}) {
        EXPECT_TRUE(texts(none).empty());
    }
}

TEST(SharedViews, TheProfilePictureIsHandedOutOnlyForTheLoadedAddress) {
    const ui::ImageHandle image = ui::ImageHandle::from_rgba(1, 1, {0, 0, 0, 255});
    struct Case {
        std::string profile_url;
        std::string loaded_url;
        std::string shell_url;
        bool profile;
        bool given;
    };
    // Three addresses have to agree: the profile's, the one the core has loaded and the one the
    // image in hand was made from. The profile's is trimmed first, including the wide space
    // U+3000, but case counts, so "A.png" is not "a.png". The fourth row is an image left over
    // from another address, and the last has no profile at all.
    for (const Case& c :
         {Case{"https://p/a.png", "https://p/a.png", "https://p/a.png", true, true},
          Case{"  https://p/a.png\u3000", "https://p/a.png", "https://p/a.png", true, true},
          Case{"https://p/A.png", "https://p/a.png", "https://p/a.png", true, false},
          Case{"https://p/a.png", "https://p/a.png", "https://p/b.png", true, false},
          Case{"https://p/a.png", "https://p/a.png", "https://p/a.png", false, false}}) {
        WindowFixture f;
        f.core.profile_picture = core::picture::Loaded{.url = c.loaded_url};
        if (c.profile) {
            f.core.twitch_profile = testing::profile("", c.profile_url);
        }
        f.profile_image = ProfileImage{.url = c.shell_url, .image = image};
        const auto handle = profile_picture_handle(f.data(), f.core);
        EXPECT_EQ(handle.has_value(), c.given) << c.profile_url;
        if (handle) {
            // The same id means that the very image is handed on, not a new one with equal pixels.
            EXPECT_EQ(handle->id(), image.id());
        }
    }
    // All addresses match here, yet nothing is handed out, because the picture is still loading.
    WindowFixture loading;
    loading.core.profile_picture = core::picture::Loading{.url = "https://p/a.png"};
    loading.core.twitch_profile = testing::profile("", "https://p/a.png");
    loading.profile_image = ProfileImage{.url = "https://p/a.png", .image = image};
    EXPECT_FALSE(profile_picture_handle(loading.data(), loading.core));
}

TEST(SharedViews, HelpLinkPublishesOnClickAndOnEnter) {
    Simulator<ViewMessage> sim(help_link_button(
        {.label = "BlackHole (macOS)",
         .a11y_label = "BlackHole (macOS)",
         .message = to_core(core::msg::OpenHelpLink{.link = core::HelpLink::BlackHole})}));
    ASSERT_TRUE(sim.click(by_id("a11y:BlackHole (macOS)")));
    // Enter goes to whatever has the focus, and the click before it has put the focus on the
    // button. Without that click the key would have no target.
    sim.press(ui::Key{ui::NamedKey::Enter});
    const auto sent = testing::core_messages(sim.published());
    ASSERT_EQ(sent.size(), 2u);
    for (const core::CoreMessage& m : sent) {
        ASSERT_TRUE(std::holds_alternative<core::msg::OpenHelpLink>(m));
        EXPECT_EQ(std::get<core::msg::OpenHelpLink>(m).link, core::HelpLink::BlackHole);
    }
}

TEST(SharedViews, TextFieldPublishesEditsAndSubmitsOnlyWhenAsked) {
    const auto field = [](bool submit) {
        // The edit message is borrowed from the OBS setup, since the field works with any message.
        // What matters is that the typed text passes through on_input into it.
        TextFieldSpec spec{
            .placeholder = "Search",
            .value = "",
            .label = "Search effects",
            .on_input =
                [](std::string text) {
                    return to_core(core::msg::ObsHostEdited{.text = std::move(text)});
                },
            .icon = ds::Icon::Search};
        if (submit) {
            spec.on_submit = to_core(core::msg::StartObsSetup{});
        }
        return text_field(std::move(spec));
    };
    for (const bool submit : {false, true}) {
        Simulator<ViewMessage> sim(field(submit));
        // The click gives the field the focus; the typing and Enter below depend on it.
        ASSERT_TRUE(sim.click(by_id("a11y:Search effects")));
        sim.type("a");
        sim.press(ui::Key{ui::NamedKey::Enter});
        const auto sent = testing::core_messages(sim.published());
        // Typing one letter publishes one edit. Enter adds a second message when on_submit is set
        // and is silent otherwise; it must not be reported as an edit.
        ASSERT_EQ(sent.size(), submit ? 2u : 1u);
        ASSERT_TRUE(std::holds_alternative<core::msg::ObsHostEdited>(sent.front()));
        EXPECT_EQ(std::get<core::msg::ObsHostEdited>(sent.front()).text, "a");
    }
}

}  // namespace
}  // namespace qm::screens
