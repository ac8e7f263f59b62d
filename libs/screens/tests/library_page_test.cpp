/*
 * Checks the effects library: the arithmetic of its card grid, the sections shown for each loading
 * state, search, creating effects, and cards that animate out. Most tests build a core state and a
 * motion state with builders, pass both to `page_sim`, and then look up elements by id or text or
 * read the card actions that clicks and typing publish. The last two tests drive the renderer
 * themselves, one to look at pixels and one to compare recorded frames. Embedded fonts are
 * registered before anything is laid out, because sizes depend on the text.
 */
#include <QImage>
#include <QPainter>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <quillmarsh/design-system/fonts.hpp>
#include <quillmarsh/desktop-core/effect_view_models.hpp>
#include <quillmarsh/screens/effects/library_page.hpp>
#include <quillmarsh/screens/effects/library_sections.hpp>
#include <quillmarsh/ui-testing/find.hpp>
#include <quillmarsh/ui/core/recording.hpp>
#include <quillmarsh/ui/qt/painter.hpp>

#include "effects_fixture.hpp"

namespace qm::screens {
namespace {

using namespace std::chrono_literals;
using testing::card_actions;
using testing::CoreBuilder;
using testing::effect;
using testing::effects;
using testing::MotionBuilder;
using ui::testing::by_id;
using ui::testing::by_text;
using Sim = ui::testing::Simulator<EffectsMessage>;

// Default width of the simulated page, also used by the test that compares frames.
constexpr float kWidth = 1000.0f;

// Lays the page out in a container of fixed width in a window just as wide. `narrow` is a flag of
// its own and is not worked out from `width`, so a test can set it at the full 1000. Callers often
// pass a temporary motion state that is gone once this returns, so the built page must not hold
// references into it.
Sim page_sim(const core::CoreState& core, const motion::MotionState& motion, bool narrow = false,
             float width = kWidth) {
    ds::register_embedded_fonts();
    return Sim(
        ui::Container<EffectsMessage>(library_and_extension_slots(core, motion, width, narrow))
            .width(ui::Length::fixed(width)),
        {.window = {width, 1600}});
}

// Columns are at least 133 wide with gaps of 10, so a second one needs 133 + 10 + 133 = 276; at
// 275 a single card takes it all. At 1000, seven columns have six gaps, which leaves (1000 - 60) /
// 7 for each card. NaN, infinity and negative widths fall back to one column of 133, while 0 gives
// one column of width 0. Huge widths stop at 1000 columns with 999 gaps, hence the 9990.
TEST(LibraryGrid, ColumnsAndCardWidthFollowTheWidth) {
    struct Case {
        float width;
        GridGeometry grid;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    for (const Case& c : std::vector<Case>{{0, {1, 0}},
                                           {133, {1, 133}},
                                           {275, {1, 275}},
                                           {276, {2, 133}},
                                           {1000, {7, (1000 - 60) / 7.0f}},
                                           {nan, {1, 133}},
                                           {inf, {1, 133}},
                                           {-1, {1, 133}},
                                           {1.0e9f, {1000, (1.0e9f - 9990) / 1000.0f}}}) {
        EXPECT_EQ(grid_geometry(c.width), c.grid) << c.width;
    }
}

TEST(LibraryGrid, CardsLayOutInEqualCellsOf224Px) {
    std::vector<ui::ElementOf<EffectsMessage>> cells;
    for (int i = 0; i < 5; ++i) {
        cells.push_back(ui::Container<ui::NoMessage>(testing::effects(0).empty()
                                                         ? ds::label_text({.text = "x"})
                                                         : ds::label_text({.text = "y"}))
                            .id(ds::a11y_id("cell " + std::to_string(i))));
    }
    ds::register_embedded_fonts();
    // The width is chosen for whole numbers: four cells of 143 and three gaps of 10 make 602. The
    // second cell then starts at 143 + 10 = 153, and the fifth wraps to a new row at 224 plus a
    // row gap of 14.
    Sim sim(ui::Container<EffectsMessage>(card_grid<EffectsMessage>(std::move(cells), 4))
                .width(ui::Length::fixed(602)),
            {.window = {602, 600}});
    const auto first = sim.find(by_id("a11y:cell 0"));
    const auto fifth = sim.find(by_id("a11y:cell 4"));
    ASSERT_TRUE(first && fifth);
    EXPECT_EQ(first->bounds.y, 0.0f);
    EXPECT_EQ(fifth->bounds.x, 0.0f) << "the fifth card starts the second row";
    EXPECT_EQ(fifth->bounds.y, 224.0f + 14.0f);
    const auto second = sim.find(by_id("a11y:cell 1"));
    ASSERT_TRUE(second);
    EXPECT_FLOAT_EQ(second->bounds.x, 153.0f) << "four equal cells of 143 with 10-px gaps";
}

// While loading, the slot counter is already there with 0 of 9, and the failure text must not
// appear. The menu button can be clicked but must not open anything.
TEST(LibraryPage, LoadingShowsPlaceholdersAndADisabledMenu) {
    CoreBuilder core;
    core.signed_in().loading();
    Sim sim = page_sim(core.get(), MotionBuilder().get());
    EXPECT_TRUE(sim.exists(by_id("a11y:Loading effects")));
    EXPECT_TRUE(sim.exists(by_id("a11y:0 of 9 slots used")));
    EXPECT_FALSE(sim.exists(by_text("Couldn't load your effects")));
    ASSERT_TRUE(sim.click(by_id("a11y:New effect")));
    // Gives an opening menu time to appear, so the missing entry means the menu stayed shut and
    // was not just still on its way.
    sim.advance(300ms);
    EXPECT_FALSE(sim.exists(by_text(std::string(core::effect_type_cards().front().name))));
}

// Signed in, with neither a library nor a load in progress, is the state the page takes for a
// failed load. The grid of empty slots must not appear either, since the number of used slots is
// not known.
TEST(LibraryPage, FailedLoadSaysSo) {
    CoreBuilder core;
    core.signed_in();
    Sim sim = page_sim(core.get(), MotionBuilder().get());
    EXPECT_TRUE(sim.exists(by_id("a11y:Effects failed to load")));
    EXPECT_TRUE(sim.exists(by_text("Couldn't load your effects")));
    EXPECT_FALSE(sim.exists(by_id("a11y:Loading effects")));
    EXPECT_FALSE(sim.exists(by_id("a11y:Empty slots")));
}

// The library has twelve effects in every case, and the number of them in the extension varies.
// All twelve cards must be on the page, whichever of the two grids holds them.
TEST(LibraryPage, LoadedShowsBothGridsAndTheEmptySlots) {
    struct Case {
        std::size_t in_extension;
        std::optional<std::string> empty_slots;
    };
    // There are nine slots, so 8 used gives "1 empty slot" in the singular and 0 gives nine. At 9
    // the block goes away, and at 10 it must stay away and not count below zero.
    for (const Case& c : std::vector<Case>{{8, "1 empty slot"},
                                           {0, "9 empty slots"},
                                           {3, "6 empty slots"},
                                           {9, std::nullopt},
                                           {10, std::nullopt}}) {
        SCOPED_TRACE(c.in_extension);
        CoreBuilder core;
        core.signed_in().library(effects(12, c.in_extension));
        Sim sim = page_sim(core.get(), MotionBuilder().get());
        for (std::size_t i = 0; i < 12; ++i) {
            EXPECT_TRUE(sim.exists(by_id("a11y:Card Effect " + std::to_string(i))));
        }
        EXPECT_EQ(sim.exists(by_id("a11y:Empty slots")), c.empty_slots.has_value());
        if (c.empty_slots) {
            EXPECT_TRUE(sim.exists(by_text(*c.empty_slots)));
        }
        const std::size_t shown = std::min<std::size_t>(c.in_extension, 9);
        // The counters show the real number and are not capped at the slots: ten effects read "10
        // of 9 slots used", and the library counter then says 2 more.
        EXPECT_TRUE(
            sim.exists(by_id("a11y:" + std::to_string(c.in_extension) + " of 9 slots used")))
            << shown;
        EXPECT_TRUE(
            sim.exists(by_id("a11y:" + std::to_string(c.in_extension) + "/9 in extension")));
        EXPECT_TRUE(sim.exists(
            by_id("a11y:" + std::to_string(12 - c.in_extension) + " more in the library")));
    }
}

// The search field appears from seven effects on. With six, a search text left in the state must
// be ignored, because the user would have no field in which to clear it.
TEST(LibraryPage, SearchShowsFromSevenLibraryEffects) {
    CoreBuilder six;
    six.signed_in().library(effects(6)).search("zzz");
    Sim without = page_sim(six.get(), MotionBuilder().get());
    EXPECT_FALSE(without.exists(by_id("a11y:Search library")));
    EXPECT_TRUE(without.exists(by_id("a11y:Card Effect 5"))) << "no filtering without the field";

    CoreBuilder seven;
    seven.signed_in().library(effects(7)).search("Effect 3");
    Sim with = page_sim(seven.get(), MotionBuilder().get());
    EXPECT_TRUE(with.exists(by_id("a11y:Search library")));
    EXPECT_TRUE(with.exists(by_id("a11y:Card Effect 3")));
    EXPECT_FALSE(with.exists(by_id("a11y:Card Effect 4")));
    // One line high, with its glyph inside it, and the library's cards right below the header.
    const ui::Rect field = with.find(by_id("a11y:Search library"))->bounds;
    // The upper bounds are loose on purpose. They catch a field that stretches over several lines
    // or pushes the cards away, without tying the test to exact sizes.
    EXPECT_LT(field.height, 50.0f);
    const auto glyph = with.drawn_text(ds::icon_utf8(ds::Icon::Search));
    ASSERT_TRUE(glyph.has_value());
    EXPECT_GT(glyph->bounds.center().y, field.y);
    EXPECT_LT(glyph->bounds.center().y, field.bottom());
    EXPECT_LT(with.find(by_id("a11y:Card Effect 3"))->bounds.y, field.bottom() + 40.0f);
    ASSERT_TRUE(with.click(by_id("a11y:Search library")));
    with.type("x");
    // Typing adds to the text already in the field, and the action carries the result as a whole,
    // so "x" after "Effect 3" gives "Effect 3x".
    EXPECT_EQ(
        card_actions(with),
        (std::vector<core::EffectCardAction>{core::card_action::Search{.text = "Effect 3x"}}));
}

// The filter affects the cards and not the counter, which still says 7. An unsuccessful search
// also has its own text, so it cannot be mistaken for an empty library.
TEST(LibraryPage, ASearchMatchingNothingSaysSoWhileTheCountKeepsEveryEffect) {
    CoreBuilder core;
    core.signed_in().library(effects(7)).search("no such effect");
    Sim sim = page_sim(core.get(), MotionBuilder().get());
    EXPECT_TRUE(sim.exists(by_text("No effect matches the search.")));
    EXPECT_TRUE(sim.exists(by_id("a11y:7 more in the library")));
    EXPECT_FALSE(sim.exists(by_text("Your library is empty. Make something weird!")));
}

// All four effects are in the extension, so the library grid has nothing to show even though
// effects exist. The mascot block stands for that, not for a failed search.
TEST(LibraryPage, NothingOutsideTheExtensionShowsTheEmptyLibraryBlock) {
    CoreBuilder core;
    core.signed_in().library(effects(4, 4));
    Sim sim = page_sim(core.get(), MotionBuilder().get());
    EXPECT_TRUE(sim.exists(by_id("a11y:Mystery mascot")));
    EXPECT_TRUE(sim.exists(by_text("Your library is empty. Make something weird!")));
    EXPECT_FALSE(sim.exists(by_text("No effect matches the search.")));

    // With the same library, a card that is still animating out of the library grid counts as
    // content. The mascot must wait until it is gone, or the two would compete for the same place.
    MotionBuilder leaving;
    leaving.leaving(effect({.id = "gone", .title = "Gone"}), 0.5f, false);
    Sim animating = page_sim(core.get(), leaving.get());
    EXPECT_TRUE(animating.exists(by_text("Gone"))) << "the leaving card keeps its place";
    EXPECT_FALSE(animating.exists(by_id("a11y:Mystery mascot")));
}

TEST(LibraryPage, NarrowWithTheSearchFieldDropsTheLibrarySubtitle) {
    const std::string subtitle = "Play anytime, or switch one into the extension";
    struct Case {
        bool narrow;
        std::size_t effects;
        bool subtitle;
    };
    // Both conditions are needed to drop the subtitle: a narrow page and the search field, which
    // takes seven effects. Narrow with three effects has no field, so the subtitle stays.
    for (const Case& c : std::vector<Case>{{false, 7, true}, {true, 7, false}, {true, 3, true}}) {
        CoreBuilder core;
        core.signed_in().library(effects(c.effects));
        Sim sim = page_sim(core.get(), MotionBuilder().get(), c.narrow);
        EXPECT_EQ(sim.exists(by_text(subtitle)), c.subtitle) << c.narrow << " " << c.effects;
    }
}

// Opens the "Add FX" menu and picks the first offered effect type.
std::vector<core::EffectCardAction> pick_first_type(Sim& sim) {
    // Returns an empty list when the button is not found, which reads the same as a menu that does
    // not create anything. The click on the entry is not checked either: with a disabled menu
    // there is no entry, and the empty list is the expected result.
    if (!sim.click(by_id("a11y:New effect"))) {
        return {};
    }
    sim.advance(500ms);
    sim.click(by_text(std::string(core::effect_type_cards().front().name)));
    return card_actions(sim);
}

// The limit is tested on both sides: 99 effects still allow one more, 100 do not. Nine effects are
// in the extension in the large cases, so full slots alone must not stop an effect from being
// created.
TEST(LibraryPage, AddFxCreatesOnlySignedInAndBelowOneHundredEffects) {
    const std::vector<core::EffectCardAction> created = {
        core::card_action::Create{.key = std::string(core::effect_type_cards().front().key)}};
    struct Case {
        const char* what;
        bool signed_in;
        std::size_t count;
        bool creates;
    };
    for (const Case& c : std::vector<Case>{{"signed in", true, 3, true},
                                           {"99 effects", true, 99, true},
                                           {"100 effects", true, 100, false},
                                           {"signed out", false, 3, false}}) {
        SCOPED_TRACE(c.what);
        CoreBuilder core;
        core.library(effects(c.count, 9));
        if (c.signed_in) {
            core.signed_in();
        }
        Sim sim = page_sim(core.get(), MotionBuilder().get());
        // The menu entry is found by its visible name, but the action must carry the key of the
        // type.
        EXPECT_EQ(pick_first_type(sim),
                  c.creates ? created : std::vector<core::EffectCardAction>{});
    }
}

// The last argument of `leaving` says whether the card was in the extension. Neither card is in
// the library any more, so this flag alone decides the grid, and the library's title serves as the
// dividing line between the two.
TEST(LibraryPage, LeavingCardsFollowTheGridTheyLeft) {
    CoreBuilder core;
    core.signed_in().library(effects(2, 1));
    MotionBuilder motion;
    motion.leaving(effect({.id = "x", .title = "Was in"}), 0.8f, true)
        .leaving(effect({.id = "y", .title = "Was out"}), 0.3f, false);
    Sim sim = page_sim(core.get(), motion.get());
    const auto in = sim.find(by_text("Was in"));
    const auto out = sim.find(by_text("Was out"));
    const auto library_title = sim.find(by_id("a11y:Section Library"));
    ASSERT_TRUE(in && out && library_title);
    EXPECT_LT(in->bounds.y, library_title->bounds.y);
    EXPECT_GT(out->bounds.y, library_title->bounds.y);
}

// The page with 20 effects drawn offscreen; with QM_SCREENSHOT_DIR set it is also saved there.
TEST(LibraryPage, TwentyEffectsDrawOffscreen) {
    ds::register_embedded_fonts();
    CoreBuilder core;
    // Some effects get other types, one is playing and one has failed, so that a single picture
    // shows several kinds of card.
    auto library = effects(20, 5);
    library[1].type = "giant";
    library[1].sku = "larkmoss_voiceChange_100";
    library[7].type = "pitch-snap";
    library[9].type = "baby";
    core.signed_in().library(std::move(library)).playing("fx-1").lane_failed("fx-7", "muted");
    const ui::Size size{1046, 1500};
    QImage image(static_cast<int>(size.width), static_cast<int>(size.height),
                 QImage::Format_ARGB32_Premultiplied);
    // Qt does not clear a new image, so it has to be filled before drawing. The fill is the paper
    // colour that the check at the end expects in the corner.
    image.fill(QColor(0xFF, 0xF6, 0xE5));
    ui::QtRenderer renderer;
    // A function, because the page is needed twice: once for drawing and once for finding the
    // card. The padding of 23 on both sides takes up the 46 subtracted from the width, so the
    // content is 1000 wide.
    const auto page = [&] {
        return ui::Element(ui::Container<EffectsMessage>(
                               library_and_extension_slots(core.get(), MotionBuilder().get(),
                                                           size.width - 46, false))
                               .padding(ui::Padding::all(23)));
    };
    ui::UserInterface ui(page(), size, ui::Tree::empty(), renderer);
    QPainter painter(&image);
    renderer.begin_frame(painter);
    ui.draw(renderer, ui::Style::of(ui::Theme::of(false)), ui::Cursor::unavailable());
    renderer.end_frame();
    // The painter has to finish before the image is saved or its pixels are read.
    painter.end();
    if (const char* dir = std::getenv("QM_SCREENSHOT_DIR")) {
        image.save(QString::fromUtf8(dir) + "/effects-library-20.png");
    }
    // The playing card is tinted pink inside its frame; the page paper shows between the cards.
    ui::testing::ViewSimulator sim(page(), {.window = size});
    const auto playing = sim.find(by_id("a11y:Card Effect 1"));
    ASSERT_TRUE(playing);
    // Samples a point 14 px in from the right edge and 110 px down, inside the frame and on the
    // card's own background. A change to the card's layout may put something else at this spot.
    const QColor tint =
        image.pixelColor(static_cast<int>(playing->bounds.x + playing->bounds.width - 14),
                         static_cast<int>(playing->bounds.y + 110));
    EXPECT_EQ(tint, QColor(0xFF, 0xD6, 0xEA));
    // Point (2, 2) lies in the outer padding, so it shows whether the page leaves the paper
    // untouched there.
    EXPECT_EQ(image.pixelColor(2, 2), QColor(0xFF, 0xF6, 0xE5));
}

// The window repaints what a frame draws differently from the last one. Built again from the
// same state, the page draws the same; while a mascot wobbles, only its square changes.
TEST(LibraryPage, AFrameDiffersFromTheLastOnlyWhereSomethingMoved) {
    ds::register_embedded_fonts();
    CoreBuilder core;
    core.signed_in().library(effects(12, 5)).playing("fx-2");
    motion::MotionState motion = MotionBuilder().last_active("fx-2").get();
    motion.wobble_started_at = ui::Instant{};
    const ui::Size size{kWidth, 1600};
    ui::QtRenderer renderer;
    // Widget state that outlives a frame: each call moves it into the new interface and takes it
    // back afterwards. Starting from an empty tree each time would not match how frames follow one
    // another.
    ui::Tree kept;
    std::optional<ui::Rect> mascot;
    const auto frame_at = [&](std::chrono::milliseconds wobbled) {
        motion.wobble_now = ui::Instant{} + wobbled;
        ui::UserInterface ui(ui::Container<EffectsMessage>(
                                 library_and_extension_slots(core.get(), motion, kWidth, false)),
                             size, std::move(kept), renderer);
        // Passes the drawing through a recorder, so two frames can be compared by their drawing
        // commands without an image.
        ui::RecordingRenderer recording(renderer);
        ui.draw(recording, ui::Style::of(ui::Theme::of(false)), ui::Cursor::unavailable());
        const auto found = ui::testing::find_all(ui, renderer, by_id("a11y:Mascot Effect 2"));
        // Copies the bounds while the interface still exists, since the next line moves it away.
        // An empty result is kept as no value and is caught by the assertion below.
        mascot = found.empty() ? std::nullopt : std::optional(found.front().bounds);
        kept = std::move(ui).into_cache();
        return recording.take();
    };
    const auto first = frame_at(100ms);
    // The second frame is built anew from the same state at the same moment. Any difference here
    // would mean that the window repaints although nothing moved.
    EXPECT_EQ(ui::changed_area(first, frame_at(100ms)), std::nullopt);
    // 16 ms later the mascot has turned a little, so there must be a changed area. Both
    // comparisons use the first recording as their base.
    const auto area = ui::changed_area(first, frame_at(116ms));
    ASSERT_TRUE(area && mascot);
    // The mascot's square, with the pixel of antialiasing the recording adds around it.
    const ui::Rect square = mascot->expanded(1);
    // The area may be smaller than the square but must not reach past any of its sides; otherwise
    // something other than the mascot would have changed as well.
    EXPECT_GE(area->x, square.x);
    EXPECT_GE(area->y, square.y);
    EXPECT_LE(area->right(), square.right());
    EXPECT_LE(area->bottom(), square.bottom());
}

}  // namespace
}  // namespace qm::screens
