/*
 * Renders small widget trees into in-memory images with the Qt renderer and checks the outcome by
 * exact pixels, by the extent of the ink or against stored golden pictures. A frame has a fixed
 * order: build a UserInterface, which needs the renderer for layout, open a QPainter on a
 * paper-filled image, draw between begin_frame and end_frame, then read pixels once painting is
 * over. Tests that need a step between building and drawing, or several frames on one tree, spell
 * this order out instead of calling render(). The scroller is checked through a simulator's
 * recorded primitives, and reuse of text and recordings through counters and layout bounds.
 */
#include <QBuffer>
#include <QColor>
#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include <quillmarsh/ui-testing/simulator.hpp>
#include <quillmarsh/ui/core/user_interface.hpp>
#include <quillmarsh/ui/qt/painter.hpp>
#include <quillmarsh/ui/widgets/canvas.hpp>
#include <quillmarsh/ui/widgets/container.hpp>
#include <quillmarsh/ui/widgets/flex.hpp>
#include <quillmarsh/ui/widgets/image.hpp>
#include <quillmarsh/ui/widgets/layer.hpp>
#include <quillmarsh/ui/widgets/scrollable.hpp>
#include <quillmarsh/ui/widgets/space.hpp>
#include <quillmarsh/ui/widgets/text.hpp>

namespace qm::ui {
namespace {

// Background, outline and two fills are far enough apart that one exact pixel comparison tells
// which part of a drawing was hit.
constexpr Color kPaper = Color::rgb(0xFFF8E7);
constexpr Color kInk = Color::rgb(0x1A1423);
constexpr Color kPink = Color::rgb(0xFF4FA0);
constexpr Color kLime = Color::rgb(0xB6F23A);

// The renderer belongs to the caller, so what it caches outlives this call, which the text cache
// test relies on. The widget tree starts empty on each call, so no widget state carries over.
QImage render(Element root, Size size, QtRenderer& renderer) {
    QImage image(static_cast<int>(size.width), static_cast<int>(size.height),
                 QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds uninitialised memory, and tests expect exact paper wherever nothing is
    // drawn.
    image.fill(QColor(kPaper.r, kPaper.g, kPaper.b));
    UserInterface ui(std::move(root), size, Tree::empty(), renderer);
    QPainter painter(&image);
    renderer.begin_frame(painter);
    ui.draw(renderer, Style{}, Cursor::unavailable());
    renderer.end_frame();
    // Painting has to be finished before the image is read.
    painter.end();
    // Golden pictures are converted to this same straight-alpha format, so both sides of a
    // comparison hold their channels alike.
    return image.convertToFormat(QImage::Format_ARGB32);
}

// For tests that need nothing from the renderer afterwards: it lives only for this call, and the
// returned image owns its pixels.
QImage render(Element root, Size size) {
    QtRenderer renderer;
    return render(std::move(root), size, renderer);
}

// Compares with tests/golden/<name>.png: every channel within `tolerance`, except for a few
// edge pixels where antialiasing may differ between Qt builds. QM_UI_WRITE_GOLDEN=1 writes
// the image instead (look at it before committing it).
void expect_matches_golden(const QImage& actual, const std::string& name) {
    const QString path =
        QString::fromStdString(std::string(QM_UI_GOLDEN_DIR) + "/" + name + ".png");
    // Only the presence of the variable counts, so setting it to 0 writes the picture too. Nothing
    // is compared in that mode.
    if (qEnvironmentVariableIsSet("QM_UI_WRITE_GOLDEN")) {
        ASSERT_TRUE(actual.save(path));
        return;
    }
    QImage golden(path);
    // A failed ASSERT leaves only this helper; the test that called it carries on with its next
    // statement.
    ASSERT_FALSE(golden.isNull()) << "missing golden " << path.toStdString();
    golden = golden.convertToFormat(QImage::Format_ARGB32);
    // The loop below uses the golden picture's coordinates on both images, so the sizes must agree
    // first.
    ASSERT_EQ(golden.size(), actual.size());
    constexpr int tolerance = 24;
    int off = 0;
    for (int y = 0; y < golden.height(); ++y) {
        for (int x = 0; x < golden.width(); ++x) {
            const QRgb a = actual.pixel(x, y);
            const QRgb g = golden.pixel(x, y);
            // The worst of the four channels decides: differences of 3, 25, 0 and 0 make the pixel
            // count as off, while 24 in all four does not.
            const int d =
                std::max({std::abs(qRed(a) - qRed(g)), std::abs(qGreen(a) - qGreen(g)),
                          std::abs(qBlue(a) - qBlue(g)), std::abs(qAlpha(a) - qAlpha(g))});
            if (d > tolerance) {
                ++off;
            }
        }
    }
    // One pixel in a hundred, rounded down: a 60 by 48 picture has 2880 pixels and may differ in
    // 28, and one under 100 pixels may not differ at all.
    const int allowed = golden.width() * golden.height() / 100;
    EXPECT_LE(off, allowed) << name << ": " << off << " pixels differ";
}

// Gives the channels as a Color so that they compare directly with the constants above. The
// position must lie inside the image, as QImage::pixel is undefined elsewhere.
Color pixel(const QImage& image, int x, int y) {
    const QRgb p = image.pixel(x, y);
    return {static_cast<std::uint8_t>(qRed(p)), static_cast<std::uint8_t>(qGreen(p)),
            static_cast<std::uint8_t>(qBlue(p)), static_cast<std::uint8_t>(qAlpha(p))};
}

// The box takes w by h in the layout. The border lies inside it, but the shadow reaches 4 px
// beyond its right and bottom edges, so callers leave room there and expect ink.
Element card(float w, float h, Color fill) {
    // The fill is captured by value because the returned element keeps this function after the
    // parameter is gone.
    return Container(Element(Space(Length::fixed(w), Length::fixed(h))))
        .style([fill](const Style&) {
            return ContainerStyle{.background = fill,
                                  .text_color = std::nullopt,
                                  .border = Border{kInk, 3},
                                  .radius = Radius::all(10),
                                  .shadow = HardShadow{kInk, {4, 4}}};
        });
}

TEST(Painting, RoundedRectangleWithBorderAndHardShadow) {
    // Padding of 6 puts the card at x 6 to 46 and y 6 to 34, and its shadow at x 10 to 50 and y 10
    // to 38. Both fit in 60 by 48, with paper left around them.
    const QImage image = render(Container(card(40, 28, kPink)).padding(Padding::all(6)), {60, 48});
    // Exact colours away from the edges: fill inside, border on the edge, the shadow's solid
    // copy below right, paper outside.
    EXPECT_EQ(pixel(image, 26, 20), kPink);
    // Row 7 falls within the 3-px border, which covers rows 6 to 8.
    EXPECT_EQ(pixel(image, 26, 7), kInk);
    EXPECT_EQ(pixel(image, 26, 35), kInk);  // shadow under the bottom edge
    EXPECT_EQ(pixel(image, 48, 20), kInk);  // shadow right of the right edge
    EXPECT_EQ(pixel(image, 3, 20), kPaper);
    // The corner's circle has its centre at 16, 16 and a radius of 10; this pixel is about 12
    // away. The shadow starts only at 10, 10, so it does not reach here either.
    EXPECT_EQ(pixel(image, 7, 7), kPaper);  // outside the rounded corner
    expect_matches_golden(image, "card_with_shadow");
}

TEST(Painting, ScaledLayerShrinksAboutItsCentre) {
    // A 40 by 40 card at half scale covers 20 by 20 around the middle of its 40 by 40 slot.
    const QImage image = render(
        Container(Element(Transformed(card(34, 34, kLime)).scale(0.5f))).padding(Padding::all(4)),
        {48, 48});
    // Shrinking towards the top left corner instead would end the lime fill before this pixel.
    EXPECT_EQ(pixel(image, 22, 22), kLime);
    // At full size the card's border would cover this pixel, and a card shrunk towards its top
    // left corner would still ink it.
    EXPECT_EQ(pixel(image, 8, 8), kPaper);
    // The unscaled card's shadow would reach this column, so paper here shows that the shadow
    // shrinks along with the box.
    EXPECT_EQ(pixel(image, 40, 22), kPaper);
    expect_matches_golden(image, "scaled_layer");
}

TEST(Painting, ScrollableClipsAndMovesItsContent) {
    Column content;
    content.push(card(30, 30, kPink))
        .push(Space::with_height(Length::fixed(10)))
        .push(card(30, 30, kLime));
    QtRenderer renderer;
    Tree cache;
    QImage image(48, 48, QImage::Format_ARGB32_Premultiplied);
    image.fill(QColor(kPaper.r, kPaper.g, kPaper.b));
    // Built by hand and not through render(), since the scroll operation has to run between
    // building the interface and drawing it.
    UserInterface ui(
        Container(Element(Scrollable(std::move(content)).id("s").height(Length::fixed(36))))
            .padding(Padding::all(4)),
        {48, 48}, Tree::empty(), renderer);
    // The operation finds its target by id, so "s" must match the id given to the Scrollable
    // above.
    ScrollTo scroll("s", {0, 38});
    ui.operate(renderer, scroll);
    QPainter painter(&image);
    renderer.begin_frame(painter);
    ui.draw(renderer, Style{}, Cursor::unavailable());
    renderer.end_frame();
    painter.end();
    const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
    // Scrolled by 38, the second card starts at 4 + 40 - 38 = 6; nothing is drawn past the
    // viewport's bottom at 40.
    EXPECT_EQ(pixel(argb, 18, 20), kLime);
    EXPECT_EQ(pixel(argb, 18, 44), kPaper);
    expect_matches_golden(argb, "scrolled");
}

// The scroller of a 100-px area over 300 px of content: 10 px wide against the right edge,
// corners of 4, in the palette's rest colour; darker while the pointer is over the area, which
// asks for the frame that shows it.
TEST(Painting, TheScrollerRunsAlongTheRightEdgeAndDarkensUnderThePointer) {
    // Picks the bar by its width: 10 px, or 12 as recorded, against 30 for the card. If several
    // quads are that narrow, the last one drawn wins; without one the result is empty.
    const auto scroller = [](testing::ViewSimulator& sim) {
        std::optional<DrawnPrimitive> found;
        for (const DrawnPrimitive& p : sim.drawn()) {
            if (p.kind == DrawnPrimitive::Kind::Quad && p.bounds.width < 20) {
                found = p;
            }
        }
        return found;
    };
    for (const bool dark : {false, true}) {
        const Palette palette = Theme::of(dark).palette;
        // The area spans x 20 to 220 and y 20 to 120, so a 10-px bar against its right edge starts
        // at 210.
        testing::ViewSimulator sim(Container(Element(Scrollable(card(30, 300, kPink))
                                                         .width(Length::fixed(200))
                                                         .height(Length::fixed(100))))
                                       .padding(Padding::all(20)),
                                   {.window = {300, 200}, .theme = Theme::of(dark)});
        sim.advance(std::chrono::milliseconds(20));
        const auto rest = scroller(sim);
        // The optional is dereferenced below, so a missing bar has to end the test here.
        ASSERT_TRUE(rest) << dark;
        // (The recording widens a quad by its 1-px antialiased edge.)
        const Rect bar = rest->bounds.expanded(-1);
        EXPECT_EQ(bar.x, 210);
        EXPECT_EQ(bar.y, 20);
        EXPECT_EQ(bar.width, 10);
        // The bar's share of the area equals the visible share of the content: 100 * 100 / 300 =
        // 33.33.
        EXPECT_NEAR(bar.height, 100.0f / 3, 1e-4f) << "a third of the area for a third shown";
        EXPECT_EQ(rest->color, palette.scroller);

        // This point is inside the area but far left of the bar, so hovering the content alone is
        // enough to darken it.
        sim.move_to({100, 60});
        EXPECT_TRUE(sim.frame_pending());
        sim.advance(std::chrono::milliseconds(20));
        EXPECT_EQ(scroller(sim)->color, palette.scroller_active);
        // Column 280 is past the area's right edge at 220 yet still inside the 300-px window, so
        // the pointer leaves the area and not the window.
        sim.move_to({280, 60});
        EXPECT_TRUE(sim.frame_pending());
        EXPECT_EQ(scroller(sim)->color, palette.scroller);
    }
    // The checks above compare the drawing with the palette itself; these fixed values also catch
    // a change to the palette.
    EXPECT_EQ(Theme::of(false).palette.scroller, Color::rgb(0xD8CFBF));
    EXPECT_EQ(Theme::of(true).palette.scroller_active, Color::rgb(0xD6CEFA));
}

// Encodes a one-colour picture in memory, so the test needs no file. PNG is lossless, which lets
// the decoded colour be compared exactly.
QByteArray png_of(int w, int h, QColor color) {
    QImage image(w, h, QImage::Format_ARGB32);
    image.fill(color);
    QByteArray bytes;
    // The buffer writes into bytes through a pointer, so bytes is declared first and outlives it.
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

TEST(Painting, RasterAndVectorPictures) {
    const QByteArray png = png_of(8, 4, QColor(0x30, 0x60, 0xF0));
    ImageHandle image = ImageHandle::from_bytes({png.begin(), png.end()});
    SvgHandle svg = SvgHandle::from_memory(
        R"(<svg xmlns="http://www.w3.org/2000/svg" width="10" height="10" viewBox="0 0 10 10">)"
        R"(<circle cx="5" cy="5" r="5" fill="#000"/></svg>)");
    QtRenderer renderer;
    // The picture takes columns 0 to 23, the gap 24 to 27 and the SVG 28 to 47, which fills the 48
    // px exactly.
    const QImage out = render(Row{}
                                  .spacing(4)
                                  .push(Image(image).width(Length::fixed(24)))
                                  .push(Svg(svg).width(Length::fixed(20)).tint(kPink)),
                              {48, 24}, renderer);
    // The PNG keeps its 2:1 ratio (24 by 12); the SVG is tinted and round.
    EXPECT_EQ(pixel(out, 12, 6), (Color{0x30, 0x60, 0xF0, 255}));
    // Only a width is given; the height follows from the ratio, 24 * 4 / 8 = 12, so row 14 is
    // already below the picture.
    EXPECT_EQ(pixel(out, 12, 14), kPaper);
    // The middle of the circle. Its source fill is black, so pink here can only come from the
    // tint.
    EXPECT_EQ(pixel(out, 38, 10), kPink);
    // Inside the SVG's square but about 12 px from the circle's centre, whose radius is 10 at this
    // size.
    EXPECT_EQ(pixel(out, 29, 1), kPaper);
    expect_matches_golden(out, "pictures");

    // A picture that does not decode takes no space and draws nothing.
    const QImage broken = render(Image(ImageHandle::from_bytes({1, 2, 3})), {8, 8});
    EXPECT_EQ(pixel(broken, 4, 4), kPaper);
}

TEST(Painting, DecodedPixelsWithStraightAlpha) {
    // 2 by 1: an opaque blue pixel and a fully transparent red one, drawn 4 times as large.
    const ImageHandle pixels =
        ImageHandle::from_rgba(2, 1, {0x30, 0x60, 0xF0, 255, 0xFF, 0x00, 0x00, 0});
    // Built from the same size and bytes, yet with an id of its own: an id stands for the handle
    // made, not for its content.
    const ImageHandle other = ImageHandle::from_rgba(2, 1, pixels.bytes());
    EXPECT_NE(pixels.id(), other.id());
    // Two source pixels across 8 columns give 4 columns each, so column 1 shows the first and
    // column 6 the second.
    const QImage out = render(Image(pixels).width(Length::fixed(8)), {8, 8});
    EXPECT_EQ(pixel(out, 1, 1), (Color{0x30, 0x60, 0xF0, 255}));
    EXPECT_EQ(pixel(out, 6, 1), kPaper);  // straight alpha 0: nothing of the red shows

    // A buffer that does not match the size draws nothing, like an undecodable file.
    const QImage short_one = render(Image(ImageHandle::from_rgba(2, 2, {1, 2, 3, 4})), {8, 8});
    EXPECT_EQ(pixel(short_one, 1, 1), kPaper);
    const QImage empty = render(Image(ImageHandle::from_rgba(0, 0, {})), {8, 8});
    EXPECT_EQ(pixel(empty, 1, 1), kPaper);
}

// Bounding box of the pixels that differ from the paper.
Rect inked(const QImage& image) {
    // Starts inside out, so the first inked pixel sets all four edges; if there is none, right
    // stays at -1.
    int left = image.width(), top = image.height(), right = -1, bottom = -1;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            // Any difference counts, so faint antialiased edge pixels widen the box as well.
            if (pixel(image, x, y) != kPaper) {
                left = std::min(left, x);
                top = std::min(top, y);
                right = std::max(right, x);
                bottom = std::max(bottom, y);
            }
        }
    }
    if (right < 0) {
        return {};
    }
    // The edges are the indices of inked pixels, hence the + 1: ink in column 5 alone has left =
    // right = 5 and a width of 1.
    return {static_cast<float>(left), static_cast<float>(top), static_cast<float>(right - left + 1),
            static_cast<float>(bottom - top + 1)};
}

// Glyph shapes differ between machines, so text is checked by coarse properties only.
TEST(Painting, TextStaysInsideItsBoundsAndWrapsWhenNarrow) {
    QtRenderer renderer;
    const QImage wide = render(
        Container(Element(Text("Hello there").size(16).color(kInk))).padding(Padding::all(10)),
        {200, 60}, renderer);
    const Rect ink = inked(wide);
    EXPECT_GT(ink.width, 40);
    EXPECT_GE(ink.x, 10);
    EXPECT_GE(ink.y, 10);
    // Top padding of 10, one line of 16 * 1.3 = 20.8 px and 1 px for antialiasing: the ink must
    // end by 31.8.
    EXPECT_LE(ink.bottom(), 10 + 16 * 1.3f + 1);

    // The same text in a narrow column wraps onto two lines: taller, narrower.
    const QImage narrow = render(Container(Element(Text("Hello there").size(16).color(kInk)))
                                     .padding(Padding::all(10))
                                     .width(Length::fixed(70)),
                                 {200, 80}, renderer);
    const Rect wrapped = inked(narrow);
    // Two lines do not exactly double the ink's height, since ascenders and descenders differ from
    // line to line, so half as much again is enough.
    EXPECT_GT(wrapped.height, ink.height * 1.5f);
    EXPECT_LT(wrapped.width, ink.width);
    // The 70-px container less its right padding of 10 ends the text at 60, with 1 px more for
    // antialiasing.
    EXPECT_LE(wrapped.right(), 60 + 1);

    // Rich spans take their own colours.
    const QImage rich =
        render(Text::rich({Span{"ab", {}, {}, kPink, false}, Span{"cd", {}, {}, kLime, false}})
                   .size(30)
                   .line_height(LineHeight::pixels(40)),
               {120, 40}, renderer);
    // Only pixels a glyph covers completely have the exact colour, so the text is set large, at 30
    // px, and a few such pixels suffice.
    int pink = 0, lime = 0;
    for (int y = 0; y < rich.height(); ++y) {
        for (int x = 0; x < rich.width(); ++x) {
            pink += pixel(rich, x, y) == kPink;
            lime += pixel(rich, x, y) == kLime;
        }
    }
    EXPECT_GT(pink, 10);
    EXPECT_GT(lime, 10);
}

TEST(Painting, DrawingARegionLeavesTheRestAlone) {
    QtRenderer renderer;
    UserInterface ui(Row{}.push(card(20, 20, kPink)).push(card(20, 20, kLime)), {48, 24},
                     Tree::empty(), renderer);
    QImage image(48, 24, QImage::Format_ARGB32_Premultiplied);
    image.fill(QColor(kPaper.r, kPaper.g, kPaper.b));
    QPainter painter(&image);
    renderer.begin_frame(painter);
    // The region starts at column 20, exactly where the second card begins, so the first card's
    // box lies outside it.
    ui.draw(renderer, Style{}, Cursor::unavailable(), Rect{20, 0, 28, 24});
    renderer.end_frame();
    painter.end();
    const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
    // The middle of the first card, which would be pink if the region were ignored.
    EXPECT_EQ(pixel(argb, 10, 10), kPaper);
    EXPECT_EQ(pixel(argb, 30, 10), kLime);
}

// The ink's left and right edges within a band of rows.
std::pair<int, int> ink_columns(const QImage& image, int top, int bottom) {
    int left = image.width(), right = -1;
    for (int y = top; y < bottom; ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (pixel(image, x, y) != kPaper) {
                left = std::min(left, x);
                right = std::max(right, x);
            }
        }
    }
    return {left, right};
}

TEST(Painting, WrappedLinesFollowTheAlignment) {
    struct Case {
        Alignment align;
        // Where the short line's middle lies relative to the long line's: -1 left, 0 same, 1 right.
        int expected_side;
    };
    for (const auto& c :
         {Case{Alignment::Start, -1}, Case{Alignment::Center, 0}, Case{Alignment::End, 1}}) {
        QtRenderer renderer;
        // A fixed line height of 30 puts the two lines into rows 0 to 29 and 30 to 59, so each can
        // be measured without knowing the font's metrics.
        const QImage image = render(Text("WWWWWWWW ii")
                                        .size(20)
                                        .line_height(LineHeight::pixels(30))
                                        .color(kInk)
                                        .align_x(c.align)
                                        .width(Length::fixed(150)),
                                    {160, 60}, renderer);
        const auto [l1, r1] = ink_columns(image, 0, 30);
        const auto [l2, r2] = ink_columns(image, 30, 60);
        ASSERT_GT(r2, 0) << "the text did not wrap";
        // Middles are compared because the glyph widths depend on the font. If the long line's ink
        // ran from 0 to 140 and the short one's from 0 to 10, the difference would be 5 - 70 =
        // -65.
        const float middle_difference = (l2 + r2) / 2.0f - (l1 + r1) / 2.0f;
        if (c.expected_side == 0) {
            // Centred lines still differ a little, as the ink does not fill a glyph's advance
            // evenly on both sides.
            EXPECT_LT(std::abs(middle_difference), 4.0f);
        } else {
            // Multiplying by the expected side turns a shift in the right direction positive, so
            // one check serves left and right: -65 * -1 = 65.
            EXPECT_GT(middle_difference * static_cast<float>(c.expected_side), 20.0f);
        }
    }
}

TEST(Painting, TextCacheKeepsShapedTextWhileItIsUsed) {
    QtRenderer renderer;
    // The pictures are ignored here; what counts is that all three calls share one renderer. The
    // tree is new in each, so reuse can only come from the renderer.
    render(Column{}.push(Text("one")).push(Text("two")), {100, 100}, renderer);
    EXPECT_EQ(renderer.cached_paragraphs(), 2u);
    // The same texts again shape nothing new; a frame without them forgets them.
    render(Column{}.push(Text("one")).push(Text("two")), {100, 100}, renderer);
    EXPECT_EQ(renderer.cached_paragraphs(), 2u);
    render(Text("three"), {100, 100}, renderer);
    // Without forgetting, "one" and "two" would still be held and the count would be 3.
    EXPECT_EQ(renderer.cached_paragraphs(), 1u);
}

// A text keeps what it shaped across rebuilds only while what it shows stays the same.
TEST(Painting, ARebuiltTextIsShapedAgainWhenWhatItShowsChanges) {
    const std::string words = "words that wrap over several lines when narrow";
    // The inputs that can change a text's shape. An unset size leaves the text to the renderer's
    // default, which is what lets the "default size" case have an effect.
    struct Look {
        std::string text;
        std::optional<float> size = std::nullopt;
        FontWeight weight = FontWeight::Normal;
        float width = 400;
        float default_size = 14;
    };
    // The fixed width of the container around the text sets where it wraps.
    const auto view = [](const Look& look) {
        Text text = Text(look.text).font({.family = "", .weight = look.weight});
        if (look.size) {
            text = std::move(text).size(*look.size);
        }
        return Element(Container(Element(std::move(text))).width(Length::fixed(look.width)));
    };
    const Look before{.text = words};
    struct Case {
        const char* what;
        Look after;
    };
    for (const Case& c : std::vector<Case>{{"same", before},
                                           {"text", {.text = "other words"}},
                                           {"size", {.text = words, .size = 20}},
                                           {"weight", {.text = words, .weight = FontWeight::Bold}},
                                           {"wrap width", {.text = words, .width = 120}},
                                           {"default size", {.text = words, .default_size = 20}}}) {
        SCOPED_TRACE(c.what);
        // A new renderer per case keeps changed text defaults and cached paragraphs from reaching
        // the next case.
        QtRenderer renderer;
        UserInterface first(view(before), {500, 300}, Tree::empty(), renderer);
        // Changed after the first build and before the second, so the kept tree holds a text
        // shaped under the earlier default. The font is passed back unaltered.
        renderer.set_text_defaults(
            {.font = renderer.text_defaults().font, .size_px = c.after.default_size});
        UserInterface rebuilt(view(c.after), {500, 300}, std::move(first).into_cache(), renderer);
        // The reference: the same view laid out from an empty tree, with no earlier shaping to
        // reuse.
        const UserInterface fresh(view(c.after), {500, 300}, Tree::empty(), renderer);
        // The first child is the text inside the container. Had the rebuilt view kept an outdated
        // shape, its bounds would still be those of the look before.
        EXPECT_EQ(rebuilt.layout().children[0].bounds, fresh.layout().children[0].bounds);
    }
}

// A tile tilted by some degrees with an ink shadow, drawn once into its cache.
struct TileProgram final : canvas::Program {
    // Read only while recording, so a new angle shows once the cache records again.
    float degrees = 0;
    // The tag and new_state() must name the same type that draw() casts to; std::any_cast throws
    // on any other.
    StateTag state_tag() const override { return state_tag_of<canvas::Cache>(); }
    std::any new_state() const override { return canvas::Cache{}; }
    void draw(const std::any& state, Renderer& renderer, const Style&, const Rect& bounds,
              Cursor) const override {
        // The cache lives in the widget's state and not in the program, and decides whether the
        // function below has to run or an earlier recording is replayed.
        std::any_cast<const canvas::Cache&>(state).draw(renderer, bounds, [&](canvas::Frame& f) {
            // Moving the origin to the centre first makes the tile turn about its own middle and
            // lets its path be written symmetrically, from -12 to 12.
            f.translate(Vector{f.center().x, f.center().y});
            f.rotate(degrees * 3.14159265f / 180.0f);
            canvas::Path shadow;
            shadow.rounded_rectangle({-12, -12, 24, 24}, Radius::all(5));
            // The saved state confines the 3-px shift to the shadow; otherwise the tile filled
            // next would move with it and cover it.
            f.with_save([&] {
                f.translate({3, 3});
                f.fill(shadow, kInk);
            });
            f.fill(shadow, kLime);
            f.stroke(shadow, kInk, {.width = 2});
        });
    }
};

TEST(Painting, CanvasProgramDrawsFromItsCache) {
    auto program = std::make_shared<TileProgram>();
    program->degrees = 30;
    auto view = [&] {
        return Element(Canvas(program).width(Length::fixed(40)).height(Length::fixed(40)));
    };
    QtRenderer renderer;
    auto ui = UserInterface(view(), {40, 40}, Tree::empty(), renderer);
    QImage image(40, 40, QImage::Format_ARGB32_Premultiplied);
    for (int frame = 0; frame < 3; ++frame) {
        // Clearing before each frame means the final picture shows the last frame alone, with
        // nothing left over from the earlier ones.
        image.fill(QColor(kPaper.r, kPaper.g, kPaper.b));
        // Destroyed at the end of each pass, which ends painting before the image is filled again
        // or read.
        QPainter painter(&image);
        renderer.begin_frame(painter);
        ui.draw(renderer, Style{}, Cursor::unavailable());
        renderer.end_frame();
    }
    // The canvas is the root, so its cache is the state of the tree's root. One recording for
    // three frames shows that the later two replayed it.
    EXPECT_EQ(std::any_cast<const canvas::Cache&>(ui.tree().state).recordings(), 1u);
    const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
    // The centre of rotation stays lime at any angle.
    EXPECT_EQ(pixel(argb, 20, 20), kLime);
    EXPECT_EQ(pixel(argb, 1, 1), kPaper);
    expect_matches_golden(argb, "canvas_tile");
}

// A canvas recording that draws partly outside its own frame.
struct OutsideProgram final : canvas::Program {
    StateTag state_tag() const override { return state_tag_of<canvas::Cache>(); }
    std::any new_state() const override { return canvas::Cache{}; }
    void draw(const std::any& state, Renderer& renderer, const Style&, const Rect& bounds,
              Cursor) const override {
        std::any_cast<const canvas::Cache&>(state).draw(renderer, bounds, [&](canvas::Frame& f) {
            canvas::Path dot;
            // Covers x -13 to 7 in a frame that starts at 0, so most of the dot lies to the left
            // of the frame.
            dot.circle({-3, 20}, 10);
            f.fill(dot, kPink);
            canvas::Path tile;
            tile.rounded_rectangle({8, 6, 30, 30}, Radius::all(5));
            f.fill(tile, kLime);
            f.stroke(tile, kInk, {.width = 2});
        });
    }
};

// Pictures that stay in place are drawn from what their first frames painted: they look as
// they did when painted, also where a recording reaches outside its frame, where a picture sits
// between pixels and where an SVG is scaled to a size between pixels.
TEST(Painting, PicturesDrawnInPlaceLookAsWhenPainted) {
    const SvgHandle svg = SvgHandle::from_memory(
        R"(<svg xmlns="http://www.w3.org/2000/svg" width="10" height="10" viewBox="0 0 10 10">)"
        R"(<circle cx="5" cy="5" r="4" fill="#FF4FA0" stroke="#1A1423"/></svg>)");
    struct Case {
        const char* what;
        // A function and not an Element, because each offset builds an interface of its own and
        // that takes over its root.
        std::function<Element()> picture;
        // A pixel of the picture, from the offset.
        int x;
        int y;
        Color color;
    };
    const std::vector<Case> cases = {
        {"recording",
         [] {
             return Element(Canvas(std::make_shared<OutsideProgram>())
                                .width(Length::fixed(40))
                                .height(Length::fixed(40)));
         },
         -4, 20, kPink},
        {"svg",
         [&] { return Element(Svg(svg).width(Length::fixed(36.7f)).height(Length::fixed(36.7f))); },
         18, 18, kPink},
    };
    for (const Case& c : cases) {
        // One offset on whole pixels and two between them, with fractions on either side of a
        // half.
        for (const float offset : {12.0f, 12.25f, 12.6f}) {
            SCOPED_TRACE(std::string(c.what) + " at " + std::to_string(offset));
            QtRenderer renderer;
            auto ui = UserInterface(
                Container(c.picture())
                    .padding({.top = offset, .right = 0, .bottom = 0, .left = offset}),
                {70, 70}, Tree::empty(), renderer);
            QImage image(70, 70, QImage::Format_ARGB32_Premultiplied);
            std::vector<QImage> frames;
            // The first frame is the reference and the third is compared with it, which leaves a
            // frame in between for the picture to be kept.
            for (int frame = 0; frame < 3; ++frame) {
                image.fill(QColor(kPaper.r, kPaper.g, kPaper.b));
                QPainter painter(&image);
                renderer.begin_frame(painter);
                ui.draw(renderer, Style{}, Cursor::unavailable());
                renderer.end_frame();
                painter.end();
                frames.push_back(image.convertToFormat(QImage::Format_ARGB32));
            }
            int most = 0;
            for (int y = 0; y < 70; ++y) {
                for (int x = 0; x < 70; ++x) {
                    const QRgb painted = frames.front().pixel(x, y);
                    const QRgb kept = frames.back().pixel(x, y);
                    most = std::max({most, std::abs(qRed(painted) - qRed(kept)),
                                     std::abs(qGreen(painted) - qGreen(kept)),
                                     std::abs(qBlue(painted) - qBlue(kept))});
                }
            }
            // Blending a drawing's own shapes together first may round a channel the other way.
            EXPECT_LE(most, 1);
            // Two equally blank frames would pass the comparison above, so the last one must also
            // show the picture. The offset is cut to whole pixels: 12.6 + 18 is looked up at 30.
            EXPECT_EQ(pixel(frames.back(), static_cast<int>(offset) + c.x,
                            static_cast<int>(offset) + c.y),
                      c.color);
        }
    }
}

}  // namespace
}  // namespace qm::ui
