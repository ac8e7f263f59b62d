// The effect drawer over the window: what it shows of the edited effect, how it slides in and
// out with the motion state, and how the edit ends (Done, the close button, the scrim, Escape).
#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <quillmarsh/desktop-core/core_update.hpp>
#include <quillmarsh/domain/device_key.hpp>
#include <quillmarsh/screens/effects/effect_drawer.hpp>
#include <quillmarsh/ui-testing/simulator.hpp>

#include "support/editing_fixture.hpp"

namespace qm::screens {
namespace {

using testing::EditingFixture;
using testing::record;
using ui::testing::by_id;
using ui::testing::by_text;
using ui::testing::Simulator;
using ui::testing::SimulatorSettings;

using namespace std::chrono_literals;

// Reading uses the messages up: a second call on the same simulator gives only what was sent
// since. The parameter test relies on this when it reads two messages after Home and then just one
// after Done.
std::vector<core::CoreMessage> published(Simulator<ViewMessage>& sim) {
    return testing::core_messages(sim.published());
}

// Keeps the action codes of the DrawerAction messages in the order sent and drops the other kinds,
// so an empty result alone does not mean that nothing was sent. It reads through published() and
// so uses the messages up too.
std::vector<std::uint8_t> drawer_actions(Simulator<ViewMessage>& sim) {
    std::vector<std::uint8_t> out;
    for (const core::CoreMessage& m : published(sim)) {
        if (const auto* action = std::get_if<core::msg::DrawerAction>(&m)) {
            out.push_back(action->action);
        }
    }
    return out;
}

// The size goes in twice because the built window and the simulator's window have to agree;
// drawn() later compares the scrim with that same size. A change to the fixture after this call is
// not seen until the test passes a newly built window to sim.show().
Simulator<ViewMessage> show(const EditingFixture& f, float width = 1280, float height = 800) {
    return Simulator<ViewMessage>(f.window(width, height),
                                  SimulatorSettings{.window = {width, height}});
}

// The panel's face as drawn (its raised fill inside the 4-px stroke), and the scrim's colour.
struct Drawn {
    // Empty when no quad matched, which is how the closing test tells that the drawer has gone.
    std::optional<ui::Rect> panel;
    std::optional<ds::Rgba8> scrim;
};
// Finds both parts by their look, not by an id, using the light palette, so it suits only windows
// drawn in the light theme. When several quads match, the one drawn last wins.
Drawn drawn(Simulator<ViewMessage>& sim, ui::Size window) {
    Drawn out;
    const ds::Palette& light = ds::Palette::for_theme(false);
    for (const ui::DrawnPrimitive& p : sim.drawn()) {
        if (p.kind != ui::DrawnPrimitive::Kind::Quad) {
            continue;
        }
        // A quad's recorded bounds reach 1 px past its edges.
        const ui::Rect b = p.bounds.expanded(-1);
        // Stroke width and fill must both match. Changing either in the drawer's style makes the
        // panel come back empty in these tests, even though it is still drawn.
        if (p.border.width == 4 && p.color == light.raised) {
            // Its recorded bounds take in the hard shadow 8 px to its left.
            out.panel = ui::Rect{b.x + 8, b.y, b.width - 8, b.height};
        } else if (b == ui::Rect{0, 0, window.width, window.height} && p.color.r == light.ink.r &&
                   p.color.g == light.ink.g) {
            // The alpha is left out of the match because it changes during the fade; it is what
            // the opening test reads from here.
            out.scrim = p.color;
        }
    }
    return out;
}

TEST(EffectDrawer, OpensBySlidingInFromTheRightOverAFadingInScrim) {
    EditingFixture f({record("fx", "robot", "Robo")});
    // The edit starts: the motion state runs the drawer's spring from 0.
    f.motion = motion::MotionState{};
    // The fixture's own motion state already has the drawer in place, as the width test sees
    // without a single tick. A fresh state synced with a core that has an open edit starts the
    // slide, and the position stays 0 until the first tick.
    f.motion.sync(f.core);
    ASSERT_EQ(f.motion.drawer.position, 0.0f);
    auto sim = show(f);
    const Drawn start = drawn(sim, {1280, 800});
    ASSERT_TRUE(start.panel);
    // The panel rests at 1280 - 448 = 832, and the slide distance is added to that while the
    // position is 0.
    EXPECT_EQ(start.panel->x, 1280 - 448 + kDrawerSlidePx) << "beyond the edge, shadow and all";
    EXPECT_EQ(start.panel->width, 448);
    // A scrim that is fully transparent may be drawn or left out; both count as not visible.
    EXPECT_TRUE(!start.scrim || start.scrim->a == 0);

    ui::Instant now{};
    float last_x = start.panel->x;
    bool moved_in_steps = false;
    // At 16 ms a frame, 240 frames make 3.84 s of simulated time. The cap keeps a spring that
    // never settles from hanging the test.
    for (int frame = 0; frame < 240 && f.motion.is_animating(); ++frame) {
        f.motion.tick(now);
        now += 16ms;
        // The motion ticks on every frame, but the window is rebuilt and measured only on frames
        // 1, 9, 17 and so on.
        if (frame % 8 == 1) {
            sim.show(f.window(1280, 800));
            const float x = drawn(sim, {1280, 800}).panel->x;
            // One sample left of the previous one and still right of the resting place at 832 is
            // enough. It rules out a jump straight to the end without asking each sample to move
            // left.
            moved_in_steps = moved_in_steps || (x < last_x && x > 1280 - 448);
            last_x = x;
        }
    }
    EXPECT_TRUE(moved_in_steps);
    // The spring may settle between two samples, so the window is built once more before the
    // resting place is checked.
    sim.show(f.window(1280, 800));
    const Drawn end = drawn(sim, {1280, 800});
    EXPECT_EQ(end.panel->x, 1280 - 448);
    ASSERT_TRUE(end.scrim);
    EXPECT_EQ(end.scrim->a, 140);
}

TEST(EffectDrawer, DoneCloseTheScrimAndEscapeEndTheEditOthersTheirAction) {
    struct Case {
        std::string name;
        std::function<void(Simulator<ViewMessage>&)> act;
        std::uint8_t action;
    };
    // The first four rows are ways to leave the drawer and share one code, done; the last two
    // check that the other buttons keep codes of their own.
    const std::vector<Case> cases = {
        {"Done", [](auto& sim) { sim.click(by_id("a11y:Done")); }, core::drawer_action::done},
        {"close", [](auto& sim) { sim.click(by_id("a11y:Close Edit effect")); },
         core::drawer_action::done},
        // The page area left of the panel, over the sidebar's Settings item.
        {"scrim", [](auto& sim) { sim.click(by_id("a11y:Settings")); }, core::drawer_action::done},
        {"Escape", [](auto& sim) { sim.press(ui::NamedKey::Escape); }, core::drawer_action::done},
        {"Remove", [](auto& sim) { sim.click(by_id("a11y:Remove this effect")); },
         core::drawer_action::remove},
        {"Preview", [](auto& sim) { sim.click(by_id("a11y:Preview")); },
         core::drawer_action::toggle_preview},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each row gets its own fixture and simulator, so no message or state from the row before
        // can count towards this one.
        EditingFixture f({record("fx", "robot", "Robo")});
        auto sim = show(f);
        c.act(sim);
        const std::vector<core::CoreMessage> sent = published(sim);
        // The count matters as much as the kind: if the scrim let the click through, Settings
        // behind it would add a Navigate message, as it does in the closing test once the drawer
        // has gone.
        ASSERT_EQ(sent.size(), 1u) << "nothing reaches the page behind";
        const auto* action = std::get_if<core::msg::DrawerAction>(&sent[0]);
        ASSERT_NE(action, nullptr);
        EXPECT_EQ(action->action, c.action);
    }
}

TEST(EffectDrawer, WhileClosingItShowsTheKeptCopyAndTakesNoInput) {
    EditingFixture f({record("fx", "robot", "Robo")});
    // Ending the edit leaves the drawer closing with a snapshot of the effect in the motion state.
    // The window draws from that copy until the slide is over.
    f.end_edit();
    ASSERT_TRUE(f.motion.drawer_closing);
    auto sim = show(f);
    EXPECT_TRUE(sim.drawn_text("Robo")) << "the kept copy";
    EXPECT_TRUE(drawn(sim, {1280, 800}).panel);
    // The results of these clicks are ignored on purpose: whether a control can still be hit does
    // not matter, only that no message comes out.
    sim.click(by_id("a11y:Done"));
    sim.click(by_id("a11y:Close Edit effect"));
    sim.click(by_id("a11y:Settings"));
    sim.press(ui::NamedKey::Escape);
    EXPECT_TRUE(drawer_actions(sim).empty());
    EXPECT_TRUE(published(sim).empty()) << "nor does the page behind get the click";

    // Slid out: the drawer is gone and the page takes input again.
    ui::Instant now{};
    // The snapshot is what keeps the drawer on screen, so the loop runs until the motion state
    // lets go of it, with the same cap of 240 frames as the opening test.
    for (int frame = 0; frame < 240 && f.motion.drawer_snapshot; ++frame) {
        f.motion.tick(now);
        now += 16ms;
    }
    // Tells a finished slide from a loop that merely ran into its cap.
    ASSERT_FALSE(f.motion.drawer_snapshot);
    sim.show(f.window(1280, 800));
    EXPECT_FALSE(drawn(sim, {1280, 800}).panel);
    // The same click that was swallowed during the slide now reaches the sidebar and navigates.
    ASSERT_TRUE(sim.click(by_id("a11y:Settings")));
    const std::vector<core::CoreMessage> sent = published(sim);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_TRUE(std::holds_alternative<core::msg::Navigate>(sent[0]));
}

TEST(EffectDrawer, ThePanelKeepsToTheRightThreeFifthsAtMost448Wide) {
    struct Case {
        float window;
        float x;
        float width;
    };
    // The width is the smaller of 448 and three fifths of the window, and x is what remains. At
    // 800, three fifths is 480, cut to 448, so x is 352; at 600 it is 360, below the cap, so x is
    // 240.
    for (const Case& c : std::vector<Case>{{800, 352, 448}, {1280, 832, 448}, {600, 240, 360}}) {
        SCOPED_TRACE(c.window);
        EditingFixture f({record("fx", "robot", "Robo")});
        auto sim = show(f, c.window);
        const Drawn d = drawn(sim, {c.window, 800});
        ASSERT_TRUE(d.panel);
        EXPECT_EQ(d.panel->x, c.x);
        EXPECT_EQ(d.panel->width, c.width);
    }
}

TEST(EffectDrawer, TheHeaderNamesTheEffectAndItsKind) {
    struct Case {
        std::string type;
        std::string title;
        std::string name;
        std::string kind;
    };
    // A title of its own replaces the kind's name in the heading but not in the pill, as "Beep
    // Boop" over "ROBOT" shows. A type without a known name, such as zap-3000, is shown by its raw
    // type.
    for (const Case& c : std::vector<Case>{{"pitch-snap", "", "Rap Star", "RAP STAR"},
                                           {"robot", "Beep Boop", "Beep Boop", "ROBOT"},
                                           {"zap-3000", "", "zap-3000", ""}}) {
        SCOPED_TRACE(c.type);
        EditingFixture f({record("fx", c.type, c.title)});
        auto sim = show(f);
        const std::vector<std::string> texts = sim.drawn_texts();
        // The texts come as a flat list, so the name is found as the entry right after the
        // eyebrow.
        const auto eyebrow = std::ranges::find(texts, "EDIT EFFECT");
        ASSERT_NE(eyebrow, texts.end());
        // The eyebrow itself counts as one of the two, so this makes sure that eyebrow[1] exists
        // before it is read.
        ASSERT_GE(texts.end() - eyebrow, 2);
        EXPECT_EQ(eyebrow[1], c.name);
        const auto pill = sim.find(by_id("a11y:Effect type"));
        ASSERT_TRUE(pill);
        // The pill's text is gathered from every text whose centre lies inside the pill's bounds,
        // so text split over several primitives is still compared as one string.
        std::string in_pill;
        for (const ui::DrawnPrimitive& p : sim.drawn()) {
            if (p.kind == ui::DrawnPrimitive::Kind::Text && p.text &&
                pill->bounds.contains(p.bounds.center())) {
                in_pill += p.text->text();
            }
        }
        EXPECT_EQ(in_pill, c.kind);
    }
}

TEST(EffectDrawer, ThePreviewButtonNamesWhereThePreviewPlays) {
    EditingFixture f({record("fx", "robot", "Robo"), record("other", "giant", "Big")});
    auto sim = show(f);
    EXPECT_TRUE(sim.drawn_text("Preview"));
    // Holds the id of the effect being previewed. Only a match with the edited effect turns the
    // button into "Stop".
    f.core.preview_effect = "other";
    sim.show(f.window(1280, 800));
    EXPECT_TRUE(sim.drawn_text("Preview")) << "another effect's preview";
    f.core.preview_effect = "fx";
    sim.show(f.window(1280, 800));
    EXPECT_TRUE(sim.drawn_text("Stop"));
    EXPECT_TRUE(sim.exists(by_id("a11y:Preview"))) << "the label stays";

    // The same string serves as the saved setting and as the key of the listed device, which is
    // what lets the two match below.
    const std::string headphones = domain::device_key_to_setting(
        domain::DeviceKey{.host = "Pulse", .id = "hp", .name = "Headphones"});
    struct Case {
        std::string setting;
        bool listed;
        std::string text;
    };
    // The name shown comes from the device list: "My Headphones", not the "Headphones" stored in
    // the key. A key that is not listed, or no list at all, gives the unavailable text, while the
    // default needs no list.
    for (const Case& c : std::vector<Case>{{"default", false, "Plays on System default"},
                                           {headphones, true, "Plays on My Headphones"},
                                           {headphones, false, "Plays on Unavailable device"},
                                           {"[\"gone\"]", true, "Plays on Unavailable device"}}) {
        f.core.settings.audio.preview_output_device = c.setting;
        // Without the reset, the list of an earlier row would still be there for a row that
        // expects none.
        f.core.device_lists.reset();
        if (c.listed) {
            f.core.device_lists = domain::DeviceLists{
                .inputs = {}, .outputs = {{.key = headphones, .name = "My Headphones"}}};
        }
        EXPECT_EQ(preview_device_text(f.core), c.text) << c.setting;
    }
}

TEST(EffectDrawer, TheEditorKnowsATallWindowFrom700) {
    // The limit includes 700 itself: 699.5 already counts as not tall.
    for (const auto& [height, tall] :
         std::vector<std::pair<float, bool>>{{700, true}, {699.5f, false}}) {
        SCOPED_TRACE(height);
        EditingFixture f({record("fx", "censor", "Bleep")});
        auto sim = show(f, 1280, height);
        // This note is drawn only in a tall window, so its presence stands for what the editor was
        // told about the height.
        EXPECT_EQ(sim.exists(by_text("Your voice is always muted. Sounds above this line beep")),
                  tall);
    }
}

// A slider of the drawer moved through the window: each change is heard at once (the core sends
// lane commands only); the release commits the settings to the web API, and so does Done for
// moves not yet committed.
TEST(EffectDrawer, AParameterMoveIsHeardAtOnceAndSavedWhenCommitted) {
    // The start value is positive, so the negative result checked further down can only come from
    // the drag.
    EditingFixture f({record("fx", "intergalactic", "Space", R"({"frequency": 750})")});
    auto sim = show(f);
    const auto slider = sim.find(by_id("a11y:Frequency Shift"));
    ASSERT_TRUE(slider);
    const float y = slider->bounds.center().y;
    sim.move_to({slider->bounds.x + slider->bounds.width * 0.25f, y});
    sim.send({testing::kPress});
    sim.move_to({slider->bounds.x + slider->bounds.width * 0.1f, y});
    sim.send({testing::kRelease});
    std::vector<core::CoreMessage> sent = published(sim);
    // At least one edit from the press, one from the move and the commit from the release, which
    // is last.
    ASSERT_GE(sent.size(), 3u);
    const auto is_api = [](const core::CoreCommand& c) {
        return std::holds_alternative<core::cmd::Api>(c);
    };
    // Stops before the last message, the commit, which is handled on its own below.
    for (std::size_t i = 0; i + 1 < sent.size(); ++i) {
        SCOPED_TRACE(i);
        const auto* edit = std::get_if<core::msg::EditEffect>(&sent[i]);
        ASSERT_NE(edit, nullptr);
        ASSERT_TRUE(std::holds_alternative<core::effect_edit::ParamValue>(edit->edit));
        // The message is moved into the update, so the edit pointer into it must not be read after
        // this call; the checks on it come first.
        const std::vector<core::CoreCommand> commands =
            core::core_update(f.core, std::move(sent[i]), core::Now::at(0, 0));
        EXPECT_FALSE(commands.empty()) << "the lane follows the slider";
        for (const core::CoreCommand& c : commands) {
            EXPECT_TRUE(std::holds_alternative<core::cmd::Audio>(c));
        }
    }
    const JsonValue* frequency = f.core.editing->settings.find("frequency");
    ASSERT_NE(frequency, nullptr);
    ASSERT_NE(frequency->number(), std::nullopt);
    // A bound instead of an exact value, since the result depends on where the slider's track lies
    // in pixels.
    EXPECT_LT(*frequency->number(), -500.0);

    // The release: the settings go to the web API.
    const std::vector<core::CoreCommand> saved =
        core::core_update(f.core, std::move(sent.back()), core::Now::at(0, 0));
    EXPECT_EQ(std::ranges::count_if(saved, is_api), 1);

    // A move left without its release is saved by Done.
    auto next = show(f);
    ASSERT_TRUE(next.focus("a11y:Frequency Shift"));
    next.press(ui::NamedKey::Home);
    std::vector<core::CoreMessage> moved = published(next);
    // The key sends the change and then its commit. Only the first is passed on to the core, so
    // the draft is left with a move that nobody has committed.
    ASSERT_EQ(moved.size(), 2u);
    EXPECT_TRUE(std::ranges::none_of(
        core::core_update(f.core, std::move(moved[0]), core::Now::at(0, 0)), is_api));
    next.click(by_id("a11y:Done"));
    std::vector<core::CoreMessage> done = published(next);
    ASSERT_EQ(done.size(), 1u);
    // Done has to save what is pending, once, before the edit is cleared.
    EXPECT_EQ(std::ranges::count_if(
                  core::core_update(f.core, std::move(done[0]), core::Now::at(0, 0)), is_api),
              1);
    EXPECT_FALSE(f.core.editing);
}

// The open drawer of a censor (with its meter), a robot (an affiliate's, with a price) and a baby
// drawn offscreen, the censor in the dark theme too; with QM_SCREENSHOT_DIR set they are saved
// there.
TEST(EffectDrawer, OpenDrawersDrawOverTheWindow) {
    for (const auto& [type, dark] : std::vector<std::pair<std::string, bool>>{
             {"censor", false}, {"robot", false}, {"baby", false}, {"censor", true}}) {
        SCOPED_TRACE(type);
        EditingFixture f({record("fx", type, "My " + type)});
        f.core.mic_muted = false;
        f.core.mic_level_db = -4.0f;
        if (type == "robot") {
            // An affiliate's effect priced at 300 Bits: the price chips are live.
            f.core.twitch_profile = testing::profile("Alice");
            f.core.twitch_profile->broadcaster_type = "affiliate";
            f.core.library->front().sku = "larkmoss_voiceChange_300";
        }
        const ui::Size size{1280, 800};
        const QImage image =
            testing::draw_offscreen(ui::Element(f.window(size.width, size.height)), size, dark);
        // Without the variable the pictures are still drawn and checked, just not written. A dark
        // censor would be saved as effect-drawer-censor-dark.png.
        if (const char* dir = std::getenv("QM_SCREENSHOT_DIR")) {
            image.save(QString::fromUtf8(dir) + "/effect-drawer-" + QString::fromStdString(type) +
                       (dark ? "-dark" : "") + ".png");
        }
        // The panel's pink shadow runs down its left edge, 8 px wide.
        EXPECT_EQ(image.pixelColor(1280 - 448 - 4, 400), QColor(0xFF, 0x4F, 0xA0));
    }
}

}  // namespace
}  // namespace qm::screens
