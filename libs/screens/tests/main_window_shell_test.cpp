// The page shell: sidebar and its selection, the window's width thresholds, the header's meter,
// LIVE tag and connection row, toasts and the debug overlay.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <quillmarsh/screens/main_window/app_view.hpp>
#include <quillmarsh/ui-testing/simulator.hpp>

#include "main_window/header.hpp"
#include "support/window_fixture.hpp"

namespace qm::screens {
namespace {

using testing::WindowFixture;
using ui::testing::by_id;
using ui::testing::by_text;
using ui::testing::Simulator;
using ui::testing::SimulatorSettings;
using namespace std::chrono_literals;

// Builds the window from the fixture as it stands at the call, so a test fills in the fixture
// first and calls this again after changing it. The same width and height go to the window and to
// the simulator, which keeps the layout thresholds and the drawn viewport in agreement.
Simulator<ViewMessage> show(const WindowFixture& f, float width = 1280, float height = 800) {
    return Simulator<ViewMessage>(f.window(width, height),
                                  SimulatorSettings{.window = {width, height}});
}

TEST(WindowLayout, SidebarShrinksBelow896AndTheContentIsNarrowBelow1100) {
    struct Case {
        float width;
        bool compact;
        float sidebar;
        float item;
        bool narrow;
    };
    // The sidebar is compact below a window width of 896, but narrow is judged on the content
    // width, which is the window less the sidebar. A 1195 window leaves 1195 - 96 = 1099 and is
    // narrow; 1196 leaves 1100 and is not. At 896 the wider sidebar makes the content smaller than
    // one pixel earlier: 895 - 72 = 823, then 896 - 96 = 800.
    for (const Case& c : {Case{895, true, 72, 64, true}, Case{896, false, 96, 76, true},
                          Case{1195, false, 96, 76, true}, Case{1196, false, 96, 76, false},
                          Case{400, true, 72, 64, true}}) {
        const WindowLayout layout = window_layout(c.width);
        EXPECT_EQ(layout.compact, c.compact) << c.width;
        EXPECT_EQ(layout.sidebar_width, c.sidebar) << c.width;
        EXPECT_EQ(layout.item_width, c.item) << c.width;
        EXPECT_EQ(layout.content_width, c.width - c.sidebar) << c.width;
        EXPECT_EQ(layout.narrow, c.narrow) << c.width;
    }
}

TEST(WindowLayout, TheBuiltWindowPlacesThePageBesideTheSidebar) {
    WindowFixture f;
    // The first two widths sit on either side of the compact threshold, so the built window is
    // held to the same numbers that window_layout gives. The page has to start exactly where the
    // sidebar ends and fill the rest; at 1300 that is x 96 and width 1204.
    for (const float width : {895.0f, 896.0f, 1300.0f}) {
        auto sim = show(f, width);
        const auto page = sim.find(by_id("a11y:Page"));
        const auto effects = sim.find(by_id("a11y:Effects"));
        ASSERT_TRUE(page && effects) << width;
        const float sidebar = width < 896 ? 72.0f : 96.0f;
        EXPECT_FLOAT_EQ(page->bounds.x, sidebar) << width;
        EXPECT_FLOAT_EQ(page->bounds.width, width - sidebar) << width;
        EXPECT_FLOAT_EQ(effects->bounds.width, width < 896 ? 64.0f : 76.0f) << width;
        // The item's height does not follow the compact switch; only its width changes.
        EXPECT_FLOAT_EQ(effects->bounds.height, 64.0f);
    }
}

TEST(Sidebar, ItemsNavigateAndTheHeaderFollowsThePage) {
    struct Case {
        core::Page page;
        std::string title;
        std::vector<std::string> crumbs;  // clickable breadcrumbs
    };
    for (const Case& c :
         {Case{core::Page::Effects, "Effects", {}},
          Case{core::Page::StreamOverlay, "Stream Overlay", {}}, Case{core::Page::Help, "Help", {}},
          Case{core::Page::Settings, "Settings", {}},
          Case{core::Page::TwitchExtension, "Settings", {"Settings"}},
          Case{core::Page::GoLiveWithObs, "Settings", {"Settings"}}}) {
        WindowFixture f;
        // The page is set before the window is built, because the title, the trail and the
        // settings page below are all made from the core state at that moment.
        f.core.page = c.page;
        auto sim = show(f);
        const auto title = sim.find(by_id("a11y:Page title"));
        ASSERT_TRUE(title);
        EXPECT_TRUE(sim.find(by_text(c.title))) << c.title;
        // Only a trail of two or more crumbs shows, and its first crumb leads back to Settings.
        // The trail is the line under the title (the settings page below names those pages
        // too).
        const auto in_trail = [&](const char* text) {
            // Position tells the trail from other uses of the same words: a match counts only if
            // its top lies less than 40 pixels below the title's bottom edge. Without that limit,
            // the settings page's own mention of these names would count as a trail.
            return std::ranges::any_of(sim.find_all(by_text(text)), [&](const auto& found) {
                return found.bounds.y < title->bounds.y + title->bounds.height + 40;
            });
        };
        EXPECT_EQ(in_trail("Twitch Extension"), c.page == core::Page::TwitchExtension);
        EXPECT_EQ(in_trail("Go Live With OBS"), c.page == core::Page::GoLiveWithObs);
        // Pages without a trail have an empty list and skip this loop. For the two pages under
        // Settings, the one clickable crumb must publish a navigation to Settings.
        for (const std::string& crumb : c.crumbs) {
            ASSERT_TRUE(sim.click(by_id("a11y:" + crumb)));
            const auto go = testing::only_core<core::msg::Navigate>(sim.published());
            ASSERT_TRUE(go);
            EXPECT_EQ(go->page, core::Page::Settings);
        }
    }

    WindowFixture f;
    auto sim = show(f);
    // One simulator serves all three clicks. A click only publishes a message and nothing here
    // applies it to the core, so the sidebar stays as built and the messages are read after each
    // click, before the next one adds its own.
    for (const auto& [label, page] :
         {std::pair{"Effects", core::Page::Effects}, std::pair{"Settings", core::Page::Settings},
          std::pair{"Help", core::Page::Help}}) {
        ASSERT_TRUE(sim.click(by_id(std::string("a11y:") + label)));
        const auto go = testing::only_core<core::msg::Navigate>(sim.published());
        ASSERT_TRUE(go) << label;
        EXPECT_EQ(go->page, page) << label;
    }
}

TEST(Sidebar, TheSelectedItemIsTheOneOfThePagesSection) {
    // The selected item is drawn on white with an ink border; the others on the yellow rail.
    const auto selected_items = [](core::Page page) {
        WindowFixture f;
        f.core.page = page;
        auto sim = show(f);
        std::vector<std::string> out;
        for (const char* label : {"Effects", "Settings", "Help"}) {
            const auto item = sim.find(by_id(std::string("a11y:") + label));
            for (const ui::DrawnPrimitive& p : sim.drawn()) {
                // A quad counts as the selection when its centre lies inside the item and it is
                // white, at least 64 wide and has a border of 3. The width limit keeps smaller
                // white shapes inside an item, such as parts of an icon, from counting.
                if (p.kind == ui::DrawnPrimitive::Kind::Quad &&
                    item->bounds.contains(p.bounds.center()) && p.bounds.width >= 64 &&
                    p.color == ds::rgb(0xFFFFFF) && p.border.width == 3) {
                    // The label is added once for each matching quad, so the comparisons below
                    // also fail if an item draws its selected background twice or if two items
                    // look selected.
                    out.emplace_back(label);
                }
            }
        }
        return out;
    };
    using V = std::vector<std::string>;
    EXPECT_EQ(selected_items(core::Page::Effects), V{"Effects"});
    EXPECT_EQ(selected_items(core::Page::Help), V{"Help"});
    EXPECT_EQ(selected_items(core::Page::Settings), V{"Settings"});
    // Pages reached through Settings have no item of their own and keep Settings selected. The
    // stream overlay page belongs to none of the three labels checked here, so its list is empty.
    EXPECT_EQ(selected_items(core::Page::TwitchExtension), V{"Settings"});
    EXPECT_EQ(selected_items(core::Page::GoLiveWithObs), V{"Settings"});
    EXPECT_EQ(selected_items(core::Page::StreamOverlay), V{});
}

TEST(MicMeter, LightsItsShareOfMinusSixtyToZeroDecibels) {
    struct Case {
        float db;
        std::uint32_t wide;
        std::uint32_t narrow;
    };
    // The lit count is the reading's share of the 60 dB range times the number of segments. At -30
    // that is half, so 8 of 16 and 5 of 10; at -6 it is 0.9, so 14.4 gives 14 and 9 of 10.
    // Readings outside the range are held at its ends, and NaN lights nothing rather than reaching
    // an integer conversion.
    for (const Case& c :
         {Case{-80, 0, 0}, Case{-60, 0, 0}, Case{-30, 8, 5}, Case{-6, 14, 9}, Case{0, 16, 10},
          Case{12, 16, 10}, Case{std::numeric_limits<float>::quiet_NaN(), 0, 0}}) {
        EXPECT_EQ(detail::lit_segments(c.db, 16), c.wide) << c.db;
        EXPECT_EQ(detail::lit_segments(c.db, 10), c.narrow) << c.db;
    }
}

TEST(MicMeter, SegmentsAreColouredByBandWithSignalAndGreyWithout) {
    // Counts the meter's segment fills: green, yellow, pink, grey and unlit.
    const auto fills = [](float db, bool signal, float width) {
        WindowFixture f;
        // NaN stands for a meter that has had no reading: the fixture's spring is then left as it
        // was made instead of being given a value.
        if (!std::isnan(db)) {
            // Start and target are the same value, so the meter shows the reading at once and the
            // counts do not depend on how far a movement has come.
            f.motion.mic_meter = ui::motion::SpringValue::from_to({}, db, db);
        }
        f.core.mic_signal_recent = signal;
        auto sim = show(f, width);
        const auto meter = sim.find(by_id("a11y:Mic level"));
        std::map<std::uint32_t, int> counts;
        for (const ui::DrawnPrimitive& p : sim.drawn()) {
            // A quad's recorded bounds take in its border's outer edge.
            if (p.kind == ui::DrawnPrimitive::Kind::Quad && p.bounds.width <= 8 &&
                p.bounds.height >= 18 && p.bounds.height <= 20 &&
                meter->bounds.contains(p.bounds.center())) {
                // Packs red, green and blue into one 0xRRGGBB number so that the counts can be
                // compared with plain hex colours. Alpha is left out, so two fills that differ
                // only in opacity would be counted together.
                ++counts[(std::uint32_t{p.color.r} << 16) | (std::uint32_t{p.color.g} << 8) |
                         p.color.b];
            }
        }
        return counts;
    };
    using C = std::map<std::uint32_t, int>;
    const ds::Palette& light = ds::Palette::for_theme(false);
    const auto rgb = [](ds::Rgba8 c) {
        return (std::uint32_t{c.r} << 16) | (std::uint32_t{c.g} << 8) | c.b;
    };
    // At 1400 the content is 1304 wide and the meter has 16 segments, split 11, 3 and 2 between
    // the bands. At 1000 it is 904 wide, which is narrow, and the 10 segments split 7, 2 and 1.
    // Each expected map adds up to the full segment count, so a missing or additional segment
    // fails too.
    EXPECT_EQ(fills(0, true, 1400), (C{{0x7BC41A, 11}, {0xFFD23F, 3}, {0xFF4FA0, 2}}));
    EXPECT_EQ(fills(0, true, 1000), (C{{0x7BC41A, 7}, {0xFFD23F, 2}, {0xFF4FA0, 1}}));
    EXPECT_EQ(fills(-30, true, 1400), (C{{0x7BC41A, 8}, {rgb(light.surface), 8}}));
    // Without a recent signal the level still decides how many segments are lit, 14 of 16 at -6,
    // but they take one neutral colour instead of the bands.
    EXPECT_EQ(fills(-6, false, 1400),
              (C{{rgb(light.surface_strong), 14}, {rgb(light.surface), 2}}));
    // No measurement yet: nothing is lit.
    EXPECT_EQ(fills(std::numeric_limits<float>::quiet_NaN(), true, 1400),
              (C{{rgb(light.surface), 16}}));
}

TEST(Header, LiveOnlyWhileConnectedAndTheConnectionIsNamed) {
    for (const RealtimeLink link : {RealtimeLink::Connecting, RealtimeLink::Connected,
                                    RealtimeLink::Closing, RealtimeLink::Closed}) {
        WindowFixture f;
        f.realtime = link;
        auto sim = show(f);
        // Closing already counts as offline: only Connected shows LIVE, and exactly one of the two
        // tags is present in each state.
        const bool live = link == RealtimeLink::Connected;
        EXPECT_EQ(sim.exists(by_text("LIVE")), live);
        EXPECT_EQ(sim.exists(by_text("OFFLINE")), !live);
        EXPECT_TRUE(
            sim.exists(by_id("a11y:Connection " + std::string(detail::connection_name(link)))));
    }
}

TEST(Header, TheMuteToggleAsksForTheOppositeStateAndNarrowWindowsDropItsLabel) {
    for (const bool muted : {false, true}) {
        WindowFixture f;
        f.core.mic_muted = muted;
        auto sim = show(f, 1400);
        EXPECT_TRUE(sim.exists(by_text(muted ? "Muted" : "Mute mic")));
        EXPECT_TRUE(sim.exists(by_text("Mic")));
        // The accessible name stays "Mute mic" in both states while the visible text changes, so
        // the button is found by id whether or not the microphone is muted.
        ASSERT_TRUE(sim.click(by_id("a11y:Mute mic")));
        const auto toggle = testing::only_core<core::msg::ToggleMicMute>(sim.published());
        ASSERT_TRUE(toggle);
        // The message carries the wanted state, not a request to flip, so it must be the opposite
        // of what the window was built with.
        EXPECT_EQ(toggle->muted, !muted);
    }
    WindowFixture f;
    f.core.twitch_profile = testing::profile("marsh_streams");
    auto wide = show(f, 1400);
    EXPECT_TRUE(wide.exists(by_text("marsh_streams")));
    // A 1000 wide window has 904 of content and is narrow. The visible labels go, but the ids
    // stay, so the mute button and the avatar can still be found by name.
    auto narrow = show(f, 1000);
    EXPECT_TRUE(narrow.exists(by_id("a11y:Mute mic")));
    EXPECT_FALSE(narrow.exists(by_text("Mute mic")));
    EXPECT_FALSE(narrow.exists(by_text("Mic")));
    EXPECT_FALSE(narrow.exists(by_text("marsh_streams")));
    EXPECT_TRUE(narrow.exists(by_id("a11y:Avatar marsh_streams")));
}

TEST(Header, TheAvatarIsNamedByWhatIsKnownOfTheProfile) {
    // The fields are set one after another and never cleared, which tests their precedence. A
    // failure outranks loading, which is still true at that step, and a loaded profile outranks
    // both.
    WindowFixture f;
    EXPECT_EQ(detail::avatar_label(f.core), "Profile not loaded");
    f.core.profile_loading = true;
    EXPECT_EQ(detail::avatar_label(f.core), "Avatar");
    f.core.twitch_profile_failure = core::RequestFailure{};
    EXPECT_EQ(detail::avatar_label(f.core), "Profile not loaded");
    f.core.twitch_profile = testing::profile("Quill");
    EXPECT_EQ(detail::avatar_label(f.core), "Avatar Quill");
}

TEST(Toasts, TheFrontToastDismissesItselfAfterFiveSeconds) {
    WindowFixture f;
    f.toasts = {"Saved", "Second", "Third"};
    // The list and the motion state are separate in the fixture, so both must be told about the
    // front toast.
    f.motion.set_toast_key(f.toasts.front());
    auto sim = show(f);
    EXPECT_TRUE(sim.exists(by_text("Saved")));
    EXPECT_FALSE(sim.exists(by_text("Second")));
    // The two steps land at 4.9 and 5.1 seconds, on either side of the five-second limit. Exactly
    // one dismissal follows although two more toasts wait, since the message is only published and
    // the list here does not move on.
    sim.advance(4900ms);
    EXPECT_TRUE(sim.published().empty());
    sim.advance(200ms);
    const std::vector<ViewMessage> published = sim.published();
    ASSERT_EQ(published.size(), 1u);
    EXPECT_TRUE(std::holds_alternative<view_msg::DismissToast>(published.front()));
}

TEST(Toasts, AReplacedToastStaysOnScreenWhileItLeavesAndTakesNoInput) {
    WindowFixture f;
    f.toasts = {"Old"};
    f.motion.set_toast_key(std::string("Old"));
    f.toasts = {"New"};
    // Setting a second key is what turns the first toast into the leaving one. The list no longer
    // holds "Old", so its text on screen can only come from the motion state.
    f.motion.set_toast_key(std::string("New"));
    auto sim = show(f);
    EXPECT_TRUE(sim.exists(by_text("Old")));
    EXPECT_TRUE(sim.exists(by_text("New")));
    // The leaving toast never dismisses; only the new one does, five seconds on.
    sim.advance(5100ms);
    EXPECT_EQ(sim.published().size(), 1u);

    WindowFixture empty;
    auto none = show(empty);
    EXPECT_FALSE(none.exists(by_id("a11y:Notification")));
}

TEST(DebugOverlay, ShowsTheSnapshotWithOneDecimalOfDrift) {
    WindowFixture f;
    auto hidden = show(f);
    EXPECT_FALSE(hidden.exists(by_text("Audio debug")));
    f.debug_overlay = true;
    // The drift of -12.25 is exactly representable in binary and so a true tie at one decimal. The
    // expected -12.3 rounds it away from zero, where rounding to even would give -12.2. The zero
    // drift checks that the decimal is kept.
    f.debug_stats = {.input_fill_frames = 480,
                     .preview_fill_frames = 12,
                     .input_xruns = 1,
                     .main_xruns = 2,
                     .preview_xruns = 3,
                     .input_drift_ppm = 0.0f,
                     .preview_drift_ppm = -12.25f,
                     .events_dropped = 7};
    auto sim = show(f);
    for (const char* text : {"Audio debug", "Input fill: 480 frames", "Preview fill: 12 frames",
                             "Xruns: input 1, main 2, preview 3",
                             "Drift: input 0.0 ppm, preview -12.3 ppm", "Events dropped: 7"}) {
        EXPECT_TRUE(sim.exists(by_text(text))) << text;
    }
}

}  // namespace
}  // namespace qm::screens
