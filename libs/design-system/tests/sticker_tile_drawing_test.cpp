#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include <quillmarsh/design-system/colors.hpp>
#include <quillmarsh/design-system/icon_tile.hpp>
#include <quillmarsh/design-system/sticker.hpp>
#include <quillmarsh/ui-testing/frame_recorder.hpp>
#include <quillmarsh/ui/core/recording.hpp>
#include <quillmarsh/ui/qt/painter.hpp>

namespace qm::ds {
namespace {

using ui::testing::CanvasRecorder;
using ui::testing::Drawn;

// What a program draws on a canvas of `size`, as geometry.
std::vector<Drawn> drawn(const ui::canvas::Program& program, ui::Size size, bool dark) {
    ui::QtRenderer measure;
    CanvasRecorder canvases(measure);
    const std::any state = program.new_state();
    program.draw(state, canvases, ui::Style::of(ui::Theme::of(dark)),
                 {0, 0, size.width, size.height}, ui::Cursor::unavailable());
    EXPECT_EQ(canvases.drawings.size(), 1u);
    return canvases.drawings.empty() ? std::vector<Drawn>{} : canvases.drawings[0].ops;
}

TEST(StickerDrawing, TiltedCardOverAnInkShadowOutlinedInInk) {
    const StickerProgram lime(
        {.tilt_degrees = -2, .inset = {7, 11}, .radius = 12, .shadow = {3, 3}, .tone = 4});
    for (const bool dark : {false, true}) {
        const auto ops = drawn(lime, {400, 80}, dark);
        ASSERT_EQ(ops.size(), 3u);
        // Shadow, card, outline; the card is the canvas less the inset, less half the outline.
        EXPECT_EQ(ops[0].color, dark ? rgb(0x16113A) : rgb(0x1A1423));
        EXPECT_EQ(ops[0].shape().rect, (ui::Rect{-191.5f + 3, -27.5f + 3, 383, 55}));
        EXPECT_EQ(ops[1].color, rgb(0xB6F23A));
        EXPECT_EQ(ops[1].shape().rect, (ui::Rect{-191.5f, -27.5f, 383, 55}));
        EXPECT_FLOAT_EQ(ops[1].shape().radius.top_left, 12);
        EXPECT_EQ(ops[2].color, kInk);
        EXPECT_FLOAT_EQ(ops[2].stroke.width, 3);
        EXPECT_NEAR(ops[1].transform.angle(), -2 * 0.017453292f, 1e-6f) << "counter-clockwise";
        EXPECT_EQ(ops[1].transform.map({0, 0}), (ui::Point{200, 40}));
    }
    // Blue and Neutral show white cards; a canvas too small for the insets a box of no size.
    EXPECT_EQ(sticker_fill(0), rgb(0xFFFFFF));
    EXPECT_EQ(sticker_fill(1), rgb(0xFFFFFF));
    const auto squeezed = drawn(StickerProgram({.inset = {7, 11}, .tone = 2}), {17, 25}, false);
    EXPECT_EQ(squeezed[1].shape().rect.size(), (ui::Size{0, 0}));
}

TEST(IconTileDrawing, UprightTileSpansItsCanvasLessTheShadow) {
    struct Case {
        Accent accent;
        Rgba8 tile;
        Rgba8 glyph;
    };
    for (const Case& c : {Case{Accent::Yellow, rgb(0xFFD23F), rgb(0x1A1423)},
                          Case{Accent::Blue, rgb(0x2D5BFF), rgb(0xFFFFFF)}}) {
        for (const bool dark : {false, true}) {
            const auto ops = drawn(IconTileProgram(0, Icon::Mic, c.accent), {38, 38}, dark);
            ASSERT_EQ(ops.size(), 4u);
            const ui::Point origin = ops[1].transform.map({0, 0});
            EXPECT_EQ(origin, (ui::Point{18, 18}));
            // The outlined box covers 0 to 36; the shadow reaches 36.75.
            const ui::Rect box = ops[1].shape().rect;
            EXPECT_FLOAT_EQ(origin.x + box.x - ops[2].stroke.width / 2, 0);
            EXPECT_FLOAT_EQ(origin.x + box.x + box.width + ops[2].stroke.width / 2, 36);
            const ui::Rect shadow = ops[0].shape().rect;
            EXPECT_FLOAT_EQ(origin.x + shadow.x + shadow.width, 36.75f);
            EXPECT_EQ(ops[1].color, c.tile) << dark;
            EXPECT_EQ(ops[3].text, icon_utf8(Icon::Mic));
            EXPECT_EQ(ops[3].color, c.glyph) << dark;
            EXPECT_EQ(ops[3].font.family, "lucide");
            EXPECT_FLOAT_EQ(ops[3].size_px, 20);
        }
    }
}

// Drawn again by the program of a rebuilt view, a tile is the same picture, so the window does
// not repaint it; in another theme it is drawn anew.
TEST(IconTileDrawing, DrawnAgainItIsTheSamePictureUntilTheThemeChanges) {
    ui::QtRenderer measure;
    const std::any state = IconTileProgram(6, Icon::Pencil, Accent::Lime).new_state();
    const auto record = [&](bool dark) {
        ui::RecordingRenderer recording(measure);
        IconTileProgram(6, Icon::Pencil, Accent::Lime)
            .draw(state, recording, ui::Style::of(ui::Theme::of(dark)), {0, 0, 42, 42},
                  ui::Cursor::unavailable());
        return recording.take();
    };
    const std::vector<ui::DrawnPrimitive> first = record(false);
    EXPECT_EQ(ui::changed_area(first, record(false)), std::nullopt);
    EXPECT_NE(ui::changed_area(first, record(true)), std::nullopt);
}

}  // namespace
}  // namespace qm::ds
