/*
 * Checks which area changed_area reports between two recorded frames of a view. A view is drawn
 * through a RecordingRenderer wrapped around a QtRenderer, and two of the resulting primitive
 * lists are compared: no value means both frames look alike, otherwise the rectangle must take in
 * what differs. The views are built from tiles of a fixed size, so the expected rectangles can be
 * worked out by hand. Most comparisons build a fresh interface for each frame, while the scrolling
 * one draws the same interface twice because its offset has to survive in between.
 */
#include <gtest/gtest.h>

#include <quillmarsh/ui/core/recording.hpp>
#include <quillmarsh/ui/core/user_interface.hpp>
#include <quillmarsh/ui/qt/painter.hpp>
#include <quillmarsh/ui/widgets/canvas.hpp>
#include <quillmarsh/ui/widgets/container.hpp>
#include <quillmarsh/ui/widgets/flex.hpp>
#include <quillmarsh/ui/widgets/layer.hpp>
#include <quillmarsh/ui/widgets/scrollable.hpp>
#include <quillmarsh/ui/widgets/space.hpp>
#include <quillmarsh/ui/widgets/text.hpp>

namespace qm::ui {
namespace {

// The fixed 80 by 40 size makes positions predictable. The hard shadow is offset by (3, 3), so a
// tile paints a little outside its own box, and checks on reported areas have to allow for that.
Element tile(std::string label, Color fill) {
    return Container(Element(Text(std::move(label)).size(14)))
        .width(Length::fixed(80))
        .height(Length::fixed(40))
        .style([fill](const Style&) {
            return ContainerStyle{.background = fill,
                                  .text_color = std::nullopt,
                                  .border = Border{Color::rgb(0x1A1423), 2},
                                  .radius = Radius::all(8),
                                  .shadow = HardShadow{Color::rgb(0x1A1423), {3, 3}}};
        });
}

// With padding 10 and spacing 20, tile i starts at x = 10 + 100 * i. Just index 1 takes
// `second_fill`, so two grids with equal labels can differ in that tile alone.
Element grid(const std::vector<std::string>& labels, Color second_fill) {
    Row row;
    for (std::size_t i = 0; i < labels.size(); ++i) {
        row.push(tile(labels[i], i == 1 ? second_fill : Color::rgb(0xFFFFFF)));
    }
    return std::move(row).spacing(20).padding(Padding::all(10));
}

// Draws without a cursor, so no hover look gets into the recording. The interface is taken by
// reference, which lets a caller change its state between two recordings.
std::vector<DrawnPrimitive> record(Renderer& renderer, UserInterface& ui) {
    RecordingRenderer recording(renderer);
    ui.draw(recording, Style{}, Cursor::unavailable());
    return recording.take();
}

// Starts from an empty tree, so two recordings made this way share no widget state. Three tiles
// need 10 + 3 * 80 + 2 * 20 + 10 = 300 of the 400 width.
std::vector<DrawnPrimitive> record(Renderer& renderer, Element view) {
    UserInterface ui(std::move(view), {400, 100}, Tree::empty(), renderer);
    return record(renderer, ui);
}

// The second tile spans x 110..190 (plus its shadow), y 10..50.
constexpr Rect kSecondTile{110, 10, 80, 40};

// Shared edges count as covered, so a rectangle covers itself.
bool covers(const Rect& outer, const Rect& inner) {
    return outer.x <= inner.x && outer.y <= inner.y && outer.right() >= inner.right() &&
           outer.bottom() >= inner.bottom();
}

TEST(ChangedArea, OnlyWhatLooksDifferent) {
    QtRenderer renderer;
    const auto base = record(renderer, grid({"one", "two", "three"}, Color::rgb(0xFFFFFF)));
    // Two empty recordings would also compare as unchanged, so the next check needs a base with
    // content.
    ASSERT_FALSE(base.empty());
    EXPECT_EQ(
        changed_area(base, record(renderer, grid({"one", "two", "three"}, Color::rgb(0xFFFFFF)))),
        std::nullopt);

    struct Case {
        const char* name;
        std::vector<std::string> labels;
        Color fill;
    };
    // Each case alters one property of the second tile: its label from "two" to "2", or its fill.
    for (const auto& c : {Case{"text", {"one", "2", "three"}, Color::rgb(0xFFFFFF)},
                          Case{"fill", {"one", "two", "three"}, Color::rgb(0xFF4FA0)}}) {
        const auto area = changed_area(base, record(renderer, grid(c.labels, c.fill)));
        ASSERT_TRUE(area.has_value()) << c.name;
        // Within the second tile (with its shadow and a little antialiasing margin).
        EXPECT_TRUE(covers(kSecondTile.expanded(5), *area)) << c.name;
        // An empty rectangle inside the tile would pass the check above, so the width is checked
        // too.
        EXPECT_GT(area->width, 0) << c.name;
    }
    const auto fill_area =
        changed_area(base, record(renderer, grid({"one", "two", "three"}, Color::rgb(0xFF4FA0))));
    // A new fill touches the whole tile, so here the area must contain it. A new label may change
    // less than that.
    EXPECT_TRUE(covers(*fill_area, kSecondTile));
}

TEST(ChangedArea, MovedScaledAndReorderedContent) {
    QtRenderer renderer;
    const auto before =
        record(renderer, Container(tile("a", Color::rgb(0xFFFFFF))).padding(Padding::all(10)));
    // Moved: both the old and the new place.
    const auto moved = changed_area(
        before, record(renderer,
                       Container(tile("a", Color::rgb(0xFFFFFF))).padding(Padding{10, 0, 0, 60})));
    ASSERT_TRUE(moved.has_value());
    // The tile goes from x 10..90 to x 60..140, so the union is x 10..140, which is 130 wide.
    EXPECT_TRUE(covers(*moved, Rect{10, 10, 130, 40}));
    // Scaled by a layer: the drawn area shrinks about the centre.
    const auto scaled = changed_area(
        before, record(renderer,
                       Container(Element(Transformed(tile("a", Color::rgb(0xFFFFFF))).scale(0.5f)))
                           .padding(Padding::all(10))));
    ASSERT_TRUE(scaled.has_value());
    // At half size about its centre (50, 30) the tile covers x 30..70, y 20..40. The area must
    // still reach the old edges, or the rim the tile gave up would keep its old pixels.
    EXPECT_TRUE(covers(*scaled, Rect{10, 10, 80, 40}));

    // Two overlapping layers swapped: same primitives, other order.
    auto stacked = [](bool swapped) {
        // The second tile is shifted by (10, 10), so the two overlap in x 10..80, y 10..40, where
        // the order decides which fill shows.
        Element a = tile("", Color::rgb(0xFF4FA0));
        Element b = Container(tile("", Color::rgb(0xB6F23A))).padding(Padding{10, 0, 0, 10});
        return Element(swapped ? Stack{}.push(std::move(b)).push(std::move(a))
                               : Stack{}.push(std::move(a)).push(std::move(b)));
    };
    EXPECT_TRUE(changed_area(record(renderer, stacked(false)), record(renderer, stacked(true)))
                    .has_value());
}

// Draws a dot straight onto the frame, or from a kept recording.
struct Dot final : canvas::Program {
    bool cached = false;
    canvas::Cache cache;
    void draw(const std::any&, Renderer& renderer, const Style&, const Rect& bounds,
              Cursor) const override {
        auto dot = [](canvas::Frame& frame) {
            frame.fill(canvas::Path().circle(frame.center(), 5), Color::rgb(0x1A1423));
        };
        // Both branches draw the same circle, so the two modes differ just in how the drawing
        // reaches the renderer.
        if (cached) {
            cache.draw(renderer, bounds, dot);
        } else {
            canvas::draw_uncached(renderer, bounds, dot);
        }
    }
};

TEST(ChangedArea, CanvasesAndScrolledContent) {
    QtRenderer renderer;
    auto uncached = std::make_shared<Dot>();
    // The same object goes into both recorded views, so its cache outlives the first one and can
    // be replayed in the second.
    auto cached = std::make_shared<Dot>();
    cached->cached = true;
    auto with_canvas = [](std::shared_ptr<const Dot> dot) {
        return Element(
            Row{}
                .push(tile("x", Color::rgb(0xFFFFFF)))
                .push(Canvas(std::move(dot)).width(Length::fixed(30)).height(Length::fixed(30))));
    };
    // A drawing made straight onto the frame cannot be compared, so it always counts as
    // changed, and nothing else does; a kept recording replayed in place is unchanged.
    const auto area = changed_area(record(renderer, with_canvas(uncached)),
                                   record(renderer, with_canvas(uncached)));
    ASSERT_TRUE(area.has_value());
    // The row has no spacing, so the canvas follows the 80 wide tile and covers x 80..110, y
    // 0..30.
    EXPECT_EQ(*area, (Rect{80, 0, 30, 30}));
    EXPECT_EQ(
        changed_area(record(renderer, with_canvas(cached)), record(renderer, with_canvas(cached))),
        std::nullopt);

    // Scrolling moves what is drawn; only the visible part counts.
    auto list = [] {
        Column content;
        // Six tiles of 40 make 240 of content in a view 100 high, so the offset of 30 used below
        // is within range.
        for (int i = 0; i < 6; ++i) {
            content.push(tile(std::to_string(i), Color::rgb(0xFFFFFF)));
        }
        return Element(Scrollable(std::move(content)).id("s").height(Length::fixed(100)));
    };
    UserInterface ui(list(), {400, 100}, Tree::empty(), renderer);
    const auto top = record(renderer, ui);
    ScrollTo scroll("s", {0, 30});
    ui.operate(renderer, scroll);
    const auto scrolled = record(renderer, ui);
    const auto scroll_area = changed_area(top, scrolled);
    ASSERT_TRUE(scroll_area.has_value());
    EXPECT_LE(scroll_area->bottom(), 100);
    for (const auto& p : scrolled) {
        // At offset 30 the tile with index 3 would span y 90..130, so its recorded bounds have to
        // be cut at 100.
        EXPECT_LE(p.bounds.bottom(), 100);
    }
}

}  // namespace
}  // namespace qm::ui
