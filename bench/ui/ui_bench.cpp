// One frame of the runtime the way the application loop runs it: build the view from the
// state, reconcile the state tree, lay out, paint into an offscreen 1280 by 800 raster image.
// The view holds 100 cards (an image, three lines of text, two buttons each).
#include <QBuffer>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include <benchmark/benchmark.h>

#include <quillmarsh/ui/core/recording.hpp>
#include <quillmarsh/ui/core/user_interface.hpp>
#include <quillmarsh/ui/qt/application.hpp>
#include <quillmarsh/ui/qt/painter.hpp>
#include <quillmarsh/ui/widgets/button.hpp>
#include <quillmarsh/ui/widgets/container.hpp>
#include <quillmarsh/ui/widgets/flex.hpp>
#include <quillmarsh/ui/widgets/image.hpp>
#include <quillmarsh/ui/widgets/scrollable.hpp>
#include <quillmarsh/ui/widgets/space.hpp>
#include <quillmarsh/ui/widgets/text.hpp>

namespace {

using namespace qm::ui;

// Times whole frames and their parts over views of a hundred cards, painted by Qt into an image in
// memory. The frame benchmarks take the state tree out of one interface with into_cache and move
// it into the next, so reconciling meets the previous frame's state. They differ in what they
// repaint: the whole window, a rectangle known beforehand, or the area found by comparing two
// recordings. Painting needs an open QPainter on the image and runs between begin_frame and
// end_frame. The paint and clear benchmarks build no view and time the drawing calls alone.
constexpr Size kWindow{1280, 800};
constexpr Color kInk = Color::rgb(0x1A1423);

// The static handle is made on the first call and shared by all cards, so the PNG is encoded once,
// while the first view is built, and not in later frames.
ImageHandle picture() {
    static ImageHandle handle = [] {
        QImage image(48, 48, QImage::Format_ARGB32);
        image.fill(QColor(0xFF, 0x4F, 0xA0));
        QByteArray bytes;
        // from_bytes is given an encoded picture, so the image is saved as PNG into memory; the
        // buffer must be open for writing before save.
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "PNG");
        return ImageHandle::from_bytes({bytes.begin(), bytes.end()});
    }();
    return handle;
}

struct AppState {
    // One number per card, shown in its title; changing one is "one card's state changes".
    std::vector<int> counters = std::vector<int>(100, 0);
};

ContainerStyle card_style(const Style& s) {
    return ContainerStyle{.background = s.theme.dark ? Color::rgb(0x2A2140) : Color::rgb(0xFFFFFF),
                          .text_color = std::nullopt,
                          .border = Border{kInk, 3},
                          .radius = Radius::all(18),
                          .shadow = HardShadow{kInk, {4, 4}}};
}

ContainerStyle button_style(const Style&, ButtonStatus status) {
    // Hovered is the one status with its own fill; the others share the green.
    return ContainerStyle{
        .background = status == ButtonStatus::Hovered ? Color::rgb(0xFFD23F) : Color::rgb(0xB6F23A),
        .text_color = kInk,
        .border = Border{kInk, 2},
        .radius = Radius::all(12),
        .shadow = HardShadow{kInk, {3, 3}}};
}

// The counter is the one argument that changes between frames, so raising it alters a single line
// of text in the card.
Element card(int index, int counter) {
    Column text;
    text.push(Text("Effect " + std::to_string(index) + " \xC2\xB7 " + std::to_string(counter))
                  .size(18))
        .push(Text("Pitch shift with formants").size(14))
        .push(Text("Used 12 times today").size(12));
    Row buttons;
    buttons.push(Button(Text("Play").size(14)).on_press(index).style(button_style))
        .push(Button(Text("Edit").size(14)).on_press(-index).style(button_style));
    return Container(
               Element(Column{}
                           .spacing(10)
                           .push(Row{}.spacing(12).push(Image(picture())).push(std::move(text)))
                           .push(std::move(buttons).spacing(8))))
        .padding(Padding::all(16))
        .width(Length::fill())
        .style(card_style);
}

// Cards in rows of `per_row`; scrolled when they do not fit.
Element view(const AppState& state, int per_row, bool scrolled) {
    Column grid;
    // Takes child 0 of the grid, so the first row of cards is child 1. The benchmark that repaints
    // one card alone looks it up by that index.
    grid.push(Space::with_height(Length::fixed(0)));
    for (int row = 0; row * per_row < static_cast<int>(state.counters.size()); ++row) {
        Row r;
        // The last row is not cut short, so per_row must divide the number of counters: 100 cards
        // make 25 rows of 4 or 10 rows of 10.
        for (int i = row * per_row; i < (row + 1) * per_row; ++i) {
            r.push(card(i, state.counters[static_cast<std::size_t>(i)]));
        }
        grid.push(std::move(r).spacing(16).width(Length::fill()));
    }
    Element content = std::move(grid).spacing(16).padding(Padding::all(16)).width(Length::fill());
    // Without the scrollable the grid itself is the root, which the lookup of a card through the
    // layout's children relies on.
    if (!scrolled) {
        return content;
    }
    return Scrollable(std::move(content)).width(Length::fill()).height(Length::fill());
}

// Shared body of the four full-repaint benchmarks. Building the view, clearing the image and
// painting all fall inside the timed loop.
void run_frames(benchmark::State& bench, int per_row, bool scrolled, bool change_one) {
    ensure_gui_application();
    QtRenderer renderer;
    Tree cache;
    AppState state;
    QImage image(static_cast<int>(kWindow.width), static_cast<int>(kWindow.height),
                 QImage::Format_ARGB32_Premultiplied);
    int frame = 0;
    for (auto _ : bench) {
        if (change_one) {
            // Goes round the first four cards: frame 5 raises counter 1. They lie in the first row
            // with either row length, so the change is at the top of the grid.
            ++state.counters[static_cast<std::size_t>(frame % 4)];
        }
        // The cache is moved from here and filled again by into_cache below; leaving that out
        // would lose the state tree between frames.
        UserInterface ui(view(state, per_row, scrolled), kWindow, std::move(cache), renderer);
        image.fill(Qt::white);
        QPainter painter(&image);
        renderer.begin_frame(painter);
        // The cursor stays at one point, so hovering does not differ from frame to frame.
        ui.draw(renderer, Style{}, Cursor::at({100, 100}));
        renderer.end_frame();
        // Painting ends before the image's bits are read below.
        painter.end();
        cache = std::move(ui).into_cache();
        benchmark::DoNotOptimize(image.constBits());
        ++frame;
    }
}

// The effect library: four cards a row, scrolled, about 24 of them on screen.
void BM_ScrolledCardsFrame(benchmark::State& s) {
    run_frames(s, 4, true, false);
}
void BM_ScrolledCardsOneCardChanged(benchmark::State& s) {
    run_frames(s, 4, true, true);
}
// The worst case: all 100 cards on screen at once (ten a row).
void BM_AllCardsVisibleFrame(benchmark::State& s) {
    run_frames(s, 10, false, false);
}
void BM_AllCardsVisibleOneCardChanged(benchmark::State& s) {
    run_frames(s, 10, false, true);
}

// One card's state changes and only that card's area is repainted (what a loop that knows the
// changed area, or a partly exposed window, does).
void BM_AllCardsVisibleOneCardRepaintedAlone(benchmark::State& bench) {
    ensure_gui_application();
    QtRenderer renderer;
    Tree cache;
    AppState state;
    QImage image(static_cast<int>(kWindow.width), static_cast<int>(kWindow.height),
                 QImage::Format_ARGB32_Premultiplied);
    // Cleared once, outside the timing, because each pass clears just the rectangle it draws.
    image.fill(Qt::white);
    for (auto _ : bench) {
        ++state.counters[0];
        UserInterface ui(view(state, 10, false), kWindow, std::move(cache), renderer);
        // The grid's first row (after the leading space), its first card, with its shadow.
        const Rect card = Layout(ui.layout()).child(1).child(0).bounds().expanded(4);
        QPainter painter(&image);
        // The last pass's card is still in the image, and the new one has rounded corners and
        // changed text, so the old pixels go first. The rectangle was grown by 4 to match the
        // shadow offset in card_style; a larger shadow needs a larger margin.
        painter.fillRect(QRectF(card.x, card.y, card.width, card.height), Qt::white);
        renderer.begin_frame(painter);
        ui.draw(renderer, Style{}, Cursor::at({100, 100}), card);
        renderer.end_frame();
        painter.end();
        cache = std::move(ui).into_cache();
        benchmark::DoNotOptimize(image.constBits());
    }
}

// One card's state changes; the frame is recorded, compared with the previous one, and only
// the area that changed is repainted — the whole path a loop would take on its own.
void BM_AllCardsVisibleOneCardChangedRepaintedByComparison(benchmark::State& bench) {
    ensure_gui_application();
    QtRenderer renderer;
    Tree cache;
    AppState state;
    QImage image(static_cast<int>(kWindow.width), static_cast<int>(kWindow.height),
                 QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    // Empty at first, so the first pass is compared with nothing drawn; later ones with the frame
    // before.
    std::vector<DrawnPrimitive> previous;
    for (auto _ : bench) {
        ++state.counters[0];
        UserInterface ui(view(state, 10, false), kWindow, std::move(cache), renderer);
        RecordingRenderer recording(renderer);
        // The first of two draws: no painter is open yet, and this one serves to list what the
        // frame consists of.
        ui.draw(recording, Style{}, Cursor::at({100, 100}));
        std::vector<DrawnPrimitive> current = recording.take();
        // No area means the two recordings match, and the image is left as it is.
        if (const auto area = changed_area(previous, current)) {
            QPainter painter(&image);
            painter.fillRect(QRectF(area->x, area->y, area->width, area->height), Qt::white);
            renderer.begin_frame(painter);
            // Same interface, style and cursor as in the recorded draw, so what is painted agrees
            // with the recording that found the area.
            ui.draw(renderer, Style{}, Cursor::at({100, 100}), *area);
            renderer.end_frame();
        }
        // Replaced even when nothing was painted, so the next comparison is with this frame.
        previous = std::move(current);
        cache = std::move(ui).into_cache();
        benchmark::DoNotOptimize(image.constBits());
    }
}

// The parts of a frame alone, all 100 cards visible.
void BM_ViewAndReconcileAndLayout(benchmark::State& bench) {
    ensure_gui_application();
    QtRenderer renderer;
    Tree cache;
    AppState state;
    for (auto _ : bench) {
        // The state never changes here, so after the first pass reconciling meets a view equal to
        // the last one.
        UserInterface ui(view(state, 10, false), kWindow, std::move(cache), renderer);
        cache = std::move(ui).into_cache();
    }
}

// Painting primitives alone: what 24 visible cards draw (card and button quads, texts).
void BM_PaintQuads(benchmark::State& bench) {
    ensure_gui_application();
    QtRenderer renderer;
    QImage image(static_cast<int>(kWindow.width), static_cast<int>(kWindow.height),
                 QImage::Format_ARGB32_Premultiplied);
    for (auto _ : bench) {
        QPainter painter(&image);
        renderer.begin_frame(painter);
        for (int i = 0; i < 24; ++i) {
            // Four columns and six rows: card 5 is in column 1, row 1, at x 326 and y 146. Card 23
            // ends at x 1246 and y 786, so all of them fit in the window.
            const float x = 16.0f + static_cast<float>(i % 4) * 310.0f;
            const float y = 16.0f + static_cast<float>(i / 4) * 130.0f;
            const Style style;
            const ContainerStyle c = card_style(style);
            // The background is optional; both style functions set it, which makes the
            // dereferences here and below valid.
            renderer.fill_quad(Quad{{x, y, 300, 120}, c.radius, c.border, c.shadow}, *c.background);
            for (int b = 0; b < 2; ++b) {
                const ContainerStyle bs = button_style(style, ButtonStatus::Active);
                // The buttons start 16 and 86 pixels from the card's left edge, 10 apart.
                renderer.fill_quad(
                    Quad{{x + 16 + b * 70.0f, y + 80, 60, 28}, bs.radius, bs.border, bs.shadow},
                    *bs.background);
            }
        }
        renderer.end_frame();
    }
}

void BM_PaintTexts(benchmark::State& bench) {
    ensure_gui_application();
    QtRenderer renderer;
    QImage image(static_cast<int>(kWindow.width), static_cast<int>(kWindow.height),
                 QImage::Format_ARGB32_Premultiplied);
    // The paragraphs are made before the loop, so preparing the text is not timed, only painting
    // it.
    std::vector<Paragraph> paragraphs;
    for (int i = 0; i < 120; ++i) {
        TextSpec spec;
        spec.spans.push_back(
            Span{"Effect " + std::to_string(i) + " pitch shift", {}, {}, {}, false});
        spec.size_px = 14;
        paragraphs.push_back(renderer.paragraph(spec));
    }
    // The clip is the whole window. Text 119 lands at x 946, y 725, so no row starts outside it.
    const Rect all{0, 0, kWindow.width, kWindow.height};
    for (auto _ : bench) {
        QPainter painter(&image);
        renderer.begin_frame(painter);
        for (int i = 0; i < 120; ++i) {
            renderer.fill_paragraph(
                paragraphs[static_cast<std::size_t>(i)],
                {16.0f + static_cast<float>(i % 4) * 310.0f, static_cast<float>(i / 4) * 25.0f},
                kInk, all);
        }
        renderer.end_frame();
    }
}

// The cost of the white fill that run_frames does per frame, for telling it apart from the
// painting. Filling a QImage needs no Qt application, so none is made.
void BM_ClearWindow(benchmark::State& bench) {
    QImage image(static_cast<int>(kWindow.width), static_cast<int>(kWindow.height),
                 QImage::Format_ARGB32_Premultiplied);
    for (auto _ : bench) {
        image.fill(Qt::white);
        benchmark::DoNotOptimize(image.constBits());
    }
}

// No iteration counts are given from here on, so the library picks them from the time a pass
// takes.
BENCHMARK(BM_PaintQuads)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PaintTexts)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ClearWindow)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScrolledCardsFrame)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScrolledCardsOneCardChanged)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AllCardsVisibleFrame)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AllCardsVisibleOneCardChanged)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AllCardsVisibleOneCardRepaintedAlone)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AllCardsVisibleOneCardChangedRepaintedByComparison)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ViewAndReconcileAndLayout)->Unit(benchmark::kMillisecond);

}  // namespace
