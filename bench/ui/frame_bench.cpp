// Frames of a real window while one card of a long list animates: a widget spring moves one
// card back and forth, everything else stays still. Measures frames per second and the CPU a
// frame costs, painting and Qt's backing store included (offscreen platform).
#include <QEventLoop>
#include <QTimer>

#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <quillmarsh/ui/core/spring.hpp>
#include <quillmarsh/ui/qt/application.hpp>
#include <quillmarsh/ui/qt/headless_window.hpp>
#include <quillmarsh/ui/qt/host_window.hpp>
#include <quillmarsh/ui/qt/scheduler.hpp>
#include <quillmarsh/ui/runtime/loop.hpp>
#include <quillmarsh/ui/widgets/button.hpp>
#include <quillmarsh/ui/widgets/container.hpp>
#include <quillmarsh/ui/widgets/flex.hpp>
#include <quillmarsh/ui/widgets/layer.hpp>
#include <quillmarsh/ui/widgets/scrollable.hpp>
#include <quillmarsh/ui/widgets/text.hpp>
#include <quillmarsh/ui/widgets/wrapper.hpp>

namespace {

using namespace qm::ui;
using namespace std::chrono_literals;

// Lays out a scrolled grid of cards whose first card sits in a widget that keeps itself animating,
// then runs the application loop over it in two ways. The widget's spring lives in the state tree;
// a redraw event steps it and asks for the next redraw, so frames go on although the application
// state stays the same. One benchmark lets Qt's event loop run for a span of wall time and works
// out frame rate and process CPU time; the other moves a manual clock and asks the window for one
// frame per iteration. Both need the Qt application before they make a window.
constexpr Color kInk = Color::rgb(0x1A1423);

// The widget's methods are const, so what changes between frames is kept here, in the tree node
// that new_state fills.
struct BounceState {
    std::optional<Instant> clock;
    std::array<motion::WidgetSpring, 1> springs{};
};

// Moves its content sideways on a spring that turns round whenever it comes to rest, so it
// animates for as long as it is shown.
class Bouncing final : public Widget {
  public:
    using message_type = int;
    explicit Bouncing(ElementOf<int> content) : content_(std::move(content)) {}
    Lengths size() const override { return content_.widget().size(); }
    // Takes the content's size as its own and keeps the content's node as its single child, which
    // draw reads back as child(0).
    Node layout(Tree& tree, Renderer& renderer, const Limits& limits) const override {
        Node content = content_.widget().layout(tree.children[0], renderer, limits);
        // Copied out before the next line moves the node away.
        const Size size = content.size();
        return Node::with_children(size, {std::move(content)});
    }
    StateTag state_tag() const override { return state_tag_of<BounceState>(); }
    std::any new_state() const override { return BounceState{}; }
    // One subtree for the content. layout and draw index it as tree.children[0], so diff has to
    // pass the same single element.
    std::vector<Tree> children() const override { return {Tree::of(content_.widget())}; }
    void diff(Tree& tree) const override {
        tree.diff_children(std::span<const Element>(&content_, 1));
    }
    void draw(const Tree& tree, Renderer& renderer, const Style& style, Layout layout,
              Cursor cursor, const Rect& viewport) const override {
        // Position 0.5 draws the content 6 pixels to the right. The shift is applied in draw
        // alone, so the layout and the neighbouring cards stay where they are.
        const float x = tree.state_as<BounceState>().springs[0].position * 12.0f;
        renderer.with_translation({x, 0}, [&] {
            content_.widget().draw(tree.children[0], renderer, style, layout.child(0), cursor,
                                   viewport);
        });
    }
    // Acts on the redraw event and returns early for others; nothing is passed on to the content.
    void on_event(Tree& tree, const Event& event, Layout, Cursor, Renderer&, Shell& shell,
                  const Rect&) const override {
        const auto* redraw = window_event<window::RedrawRequested>(event);
        if (redraw == nullptr) {
            return;
        }
        auto& state = tree.state_as<BounceState>();
        auto& spring = state.springs[0];
        // A false result is taken as the spring being at rest: the target then flips between 0 and
        // 1, and the next redraw starts the way back.
        if (!motion::step_spring_group(state.clock, state.springs, redraw->now)) {
            spring.target = spring.target == 0.0f ? 1.0f : 0.0f;
        }
        // Asked for even on the redraw that turned the spring round; without it no further frame
        // would be requested here and the motion would stop.
        shell.request_redraw();
    }

  private:
    Element content_;
};

ContainerStyle card_style(const Style&) {
    return ContainerStyle{.background = Color::rgb(0xFFFFFF),
                          .text_color = std::nullopt,
                          .border = Border{kInk, 3},
                          .radius = Radius::all(18),
                          .shadow = HardShadow{kInk, {4, 4}}};
}

ContainerStyle button_style(const Style&, ButtonStatus) {
    return ContainerStyle{.background = Color::rgb(0xB6F23A),
                          .text_color = kInk,
                          .border = Border{kInk, 2},
                          .radius = Radius::all(12),
                          .shadow = HardShadow{kInk, {3, 3}}};
}

ElementOf<int> card(int index) {
    Column<NoMessage> text;
    text.push(Text("Effect " + std::to_string(index)).size(18))
        .push(Text("Pitch shift with formants").size(14))
        .push(Text("Used 12 times today").size(12));
    Row<int> buttons;
    buttons.push(Button<int>(Text("Play").size(14)).on_press(index).style(button_style))
        .push(Button<int>(Text("Edit").size(14)).on_press(-index).style(button_style));
    return Container(
               Column<int>{}.spacing(10).push(std::move(text)).push(std::move(buttons).spacing(8)))
        .padding(Padding::all(16))
        .width(Length::fill())
        .style(card_style);
}

// The cards four to a row in a scrolled list; the first card bounces.
struct CardList {
    using Message = int;
    int cards = 100;
    // Button presses change nothing, so the view is built from the same state throughout and the
    // motion comes from the widget alone.
    Task update(int) { return {}; }
    ElementOf<int> view() const {
        Column<int> grid;
        for (int row = 0; row * 4 < cards; ++row) {
            Row<int> r;
            // The bound cuts the last row short: 10 cards give rows of 4, 4 and 2.
            for (int i = row * 4; i < std::min(cards, (row + 1) * 4); ++i) {
                // The explicit conversion gives both branches the same type, since Bouncing is a
                // widget and card returns an element.
                r.push(i == 0 ? ElementOf<int>(Bouncing(card(i))) : card(i));
            }
            grid.push(std::move(r).spacing(16).width(Length::fill()));
        }
        return Scrollable(
                   std::move(grid).spacing(16).padding(Padding::all(16)).width(Length::fill()))
            .width(Length::fill())
            .height(Length::fill());
    }
    Subscription subscription() const { return {}; }
};

// User plus system time of the whole process, so the pool's threads and Qt's own work are counted
// too.
double cpu_seconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

void BM_CardsOneSpringOnQtWindow(benchmark::State& state) {
    ensure_gui_application();
    for (auto _ : state) {
        HostWindow window(HostSettings{.title = "cards", .size = {1280, 800}});
        QtScheduler scheduler;
        ThreadPool pool(2);
        CardList app{.cards = static_cast<int>(state.range(0))};
        // Declared last, so it is destroyed first, while the window, scheduler, pool and app it
        // was given still exist.
        Loop loop(program_of(app), window, scheduler, pool);
        window.show();
        loop.start();
        // Lets the start-up work and the first frames pass before the counters are read, so they
        // do not weigh on the averages.
        QEventLoop warm;
        QTimer::singleShot(300ms, &warm, &QEventLoop::quit);
        warm.exec();
        const auto frames_before = loop.stats().frames;
        const double cpu_before = cpu_seconds();
        const auto start = std::chrono::steady_clock::now();
        QEventLoop events;
        // A precise timer: a coarse one may end the run several percent late.
        QTimer::singleShot(3s, Qt::PreciseTimer, &events, &QEventLoop::quit);
        events.exec();
        const double cpu = cpu_seconds() - cpu_before;
        const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
        const auto frames = static_cast<double>(loop.stats().frames - frames_before);
        // Divides by the measured time, not the nominal 3 s: 180 frames in 3.1 s give about 58 per
        // second.
        state.counters["frames_per_second"] = frames / elapsed.count();
        // 0.9 s of CPU over 180 frames gives 5 ms; a run without frames reports 0 and avoids the
        // division.
        state.counters["cpu_ms_per_frame"] = frames > 0 ? cpu * 1000.0 / frames : 0.0;
    }
}

// The same frames on a headless window with a hand-moved clock: the runtime's own work per
// frame (the redraw request through the widgets, recording and comparing the frame, painting
// the changed area into the window's image), without Qt's event loop and backing store.
void BM_CardsOneSpringFrame(benchmark::State& state) {
    ensure_gui_application();
    HeadlessWindow window(Size{1280, 800});
    ManualScheduler clock;
    ThreadPool pool(1);
    CardList app{.cards = static_cast<int>(state.range(0))};
    Loop loop(program_of(app), window, clock, pool);
    loop.start();
    // Paints done while starting are subtracted below.
    const auto paints_before = window.paints();
    for (auto _ : state) {
        // One 60 Hz step. The clock moves before the frame is asked for, so the spring sees new
        // time in each iteration.
        clock.advance(16'666'667ns);
        window.frame(clock.now());
    }
    state.counters["paints_per_frame"] = static_cast<double>(window.paints() - paints_before) /
                                         static_cast<double>(state.iterations());
}

}  // namespace

BENCHMARK(BM_CardsOneSpringFrame)->Arg(100)->Arg(1000)->Unit(benchmark::kMicrosecond);
// A single iteration already lasts over three seconds, and a further one would overwrite the
// counters.
BENCHMARK(BM_CardsOneSpringOnQtWindow)
    ->Arg(100)
    ->Arg(1000)
    ->Iterations(1)
    ->Unit(benchmark::kSecond);
