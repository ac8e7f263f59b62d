// The effects library page with 100 effects: one full frame (view build, layout and drawing of
// the whole page, all 3,600 px of it), one frame of a 1280 x 800 window that scrolls the page
// (view build and layout of the whole page, drawing of what the window shows), and one
// animation frame of a single wobbling mascot (view build and layout, then drawing only the card
// that changed; and as the application loop does it, finding what changed by recording the
// frame and comparing it with the last one), on the offscreen Qt platform.
#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include <benchmark/benchmark.h>

#include <quillmarsh/design-system/fonts.hpp>
#include <quillmarsh/screens/effects/library_page.hpp>
#include <quillmarsh/ui-testing/find.hpp>
#include <quillmarsh/ui/core/recording.hpp>
#include <quillmarsh/ui/core/user_interface.hpp>
#include <quillmarsh/ui/qt/painter.hpp>
#include <quillmarsh/ui/widgets/container.hpp>
#include <quillmarsh/ui/widgets/scrollable.hpp>

namespace {

using namespace qm;

constexpr ui::Size kWindow{1046, 3600};

core::CoreState page_state() {
    core::CoreState core;
    core.auth = core::auth::SignedIn{};
    std::vector<api::VoiceEffectDto> library;
    for (int i = 0; i < 100; ++i) {
        api::VoiceEffectDto record;
        record.id = "fx-" + std::to_string(i);
        record.type = i % 3 == 0 ? "robot" : i % 3 == 1 ? "giant" : "baby";
        record.title = "Effect " + std::to_string(i);
        record.position = i;
        record.in_extension = i < 9;
        record.duration_ms = 15'000;
        record.cooldown_ms = 30'000;
        library.push_back(std::move(record));
    }
    core.library = std::move(library);
    core.playback.selected = "fx-1";
    return core;
}

ui::Element page(const core::CoreState& core, const motion::MotionState& motion) {
    return ui::Container<screens::EffectsMessage>(
               screens::library_and_extension_slots(core, motion, kWindow.width - 46, false))
        .padding(ui::Padding::all(23));
}

void draw(ui::UserInterface& ui, ui::QtRenderer& renderer, QImage& image,
          std::optional<ui::Rect> region) {
    QPainter painter(&image);
    renderer.begin_frame(painter);
    ui.draw(renderer, ui::Style::of(ui::Theme::of(false)), ui::Cursor::unavailable(), region);
    renderer.end_frame();
}

void BM_LibraryPageFullFrame(benchmark::State& state) {
    const core::CoreState core = page_state();
    const motion::MotionState motion;
    ui::QtRenderer renderer;
    QImage image(static_cast<int>(kWindow.width), static_cast<int>(kWindow.height),
                 QImage::Format_ARGB32_Premultiplied);
    ui::Tree cache;
    for (auto _ : state) {
        ui::UserInterface ui(page(core, motion), kWindow, std::move(cache), renderer);
        draw(ui, renderer, image, std::nullopt);
        cache = std::move(ui).into_cache();
    }
}
BENCHMARK(BM_LibraryPageFullFrame)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

// What a window on the effects page draws: the part of the page its scroll area shows.
void BM_LibraryPageWindowFrame(benchmark::State& state) {
    constexpr ui::Size kScreen{1280, 800};
    const core::CoreState core = page_state();
    const motion::MotionState motion;
    ui::QtRenderer renderer;
    QImage image(static_cast<int>(kScreen.width), static_cast<int>(kScreen.height),
                 QImage::Format_ARGB32_Premultiplied);
    ui::Tree cache;
    for (auto _ : state) {
        ui::UserInterface ui(
            ui::Scrollable<screens::EffectsMessage>(
                ui::ElementOf<screens::EffectsMessage>::trusting(page(core, motion)))
                .width(ui::Length::fill())
                .height(ui::Length::fill()),
            kScreen, std::move(cache), renderer);
        draw(ui, renderer, image, std::nullopt);
        cache = std::move(ui).into_cache();
    }
}
BENCHMARK(BM_LibraryPageWindowFrame)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

// The first card's wobble, started at the clock's zero.
motion::MotionState first_card_wobbling() {
    motion::MotionState motion;
    motion.wobble_id = "fx-1";
    motion.wobble_started_at = ui::Instant{};
    return motion;
}

void BM_LibraryPageWobbleFrame(benchmark::State& state) {
    const core::CoreState core = page_state();
    motion::MotionState motion = first_card_wobbling();
    ui::QtRenderer renderer;
    QImage image(static_cast<int>(kWindow.width), static_cast<int>(kWindow.height),
                 QImage::Format_ARGB32_Premultiplied);
    ui::Tree cache;
    std::optional<ui::Rect> card;
    {
        ui::UserInterface ui(page(core, motion), kWindow, std::move(cache), renderer);
        draw(ui, renderer, image, std::nullopt);
        const auto found =
            ui::testing::find_all(ui, renderer, ui::testing::by_id("a11y:Card Effect 1"));
        if (!found.empty()) {
            card = found.front().bounds;
        }
        cache = std::move(ui).into_cache();
    }
    int frame = 0;
    for (auto _ : state) {
        motion.wobble_now = ui::Instant{} + std::chrono::milliseconds(16 * ++frame);
        ui::UserInterface ui(page(core, motion), kWindow, std::move(cache), renderer);
        draw(ui, renderer, image, card);
        cache = std::move(ui).into_cache();
    }
}
BENCHMARK(BM_LibraryPageWobbleFrame)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

// The wobble frame as the application loop paints it: the whole frame is recorded and compared
// with the last one, and only what differs is cleared and drawn.
void BM_LibraryPageWobbleFrameFoundByComparison(benchmark::State& state) {
    const core::CoreState core = page_state();
    motion::MotionState motion = first_card_wobbling();
    ui::QtRenderer renderer;
    QImage image(static_cast<int>(kWindow.width), static_cast<int>(kWindow.height),
                 QImage::Format_ARGB32_Premultiplied);
    const ui::Style style = ui::Style::of(ui::Theme::of(false));
    ui::Tree cache;
    std::vector<ui::DrawnPrimitive> shown;
    std::size_t repainted = 0;
    int frame = 0;
    for (auto _ : state) {
        motion.wobble_now = ui::Instant{} + std::chrono::milliseconds(16 * ++frame);
        ui::UserInterface ui(page(core, motion), kWindow, std::move(cache), renderer);
        ui::RecordingRenderer recording(renderer);
        ui.draw(recording, style, ui::Cursor::unavailable());
        std::vector<ui::DrawnPrimitive> drawn = recording.take();
        const std::optional<ui::Rect> area = ui::changed_area(shown, drawn);
        shown = std::move(drawn);
        if (area) {
            QPainter painter(&image);
            renderer.begin_frame(painter);
            renderer.fill_quad(ui::Quad{*area, {}, {}, {}}, style.theme.palette.background);
            ui.draw(renderer, style, ui::Cursor::unavailable(), area);
            renderer.end_frame();
            repainted += static_cast<std::size_t>(area->width * area->height);
        }
        cache = std::move(ui).into_cache();
    }
    state.counters["repainted_px"] =
        benchmark::Counter(static_cast<double>(repainted), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_LibraryPageWobbleFrameFoundByComparison)
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime();

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    int qt_argc = 1;
    QGuiApplication app(qt_argc, argv);
    ds::register_embedded_fonts();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
