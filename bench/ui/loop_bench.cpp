// The application loop's frame clock: an idle window must cost no frames and next to no CPU;
// a window animating one spring gets a frame per refresh, and the loop's own share of each
// frame (events to the widgets, the frame message, update, view, subscription diff) is small.
#include <QCoreApplication>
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
#include <quillmarsh/ui/widgets/space.hpp>

namespace {

using namespace qm::ui;
using namespace std::chrono_literals;

// One number on a (600, 46, 1) spring; when it rests it is sent back the other way, so it
// animates for as long as `keep_moving` holds.
struct OneSpring {
    struct Message {
        Instant frame;
    };
    motion::SpringValue value = motion::SpringValue::from_to(motion::SPRING_STANDARD, 0.0f, 1.0f);
    bool keep_moving = true;

    Task update(Message m) {
        value.advance(m.frame);
        if (value.is_settled() && keep_moving) {
            value.retarget(value.target == 1.0f ? 0.0f : 1.0f);
        }
        return {};
    }
    ElementOf<Message> view() const {
        return Space(Length::fixed(value.position * 100), Length::fixed(10));
    }
    Subscription subscription() const {
        if (value.is_settled()) {
            return {};
        }
        return Subscription::frames([](Instant t) { return qm::ui::Message(Message{t}); });
    }
};

struct Idle {
    using Message = int;
    Task update(int) { return {}; }
    ElementOf<int> view() const { return Space(Length::fill(), Length::fill()); }
    Subscription subscription() const { return {}; }
};

double cpu_seconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Runs Qt's loop for `span` of wall time; returns the CPU seconds the process used.
double run_qt_loop_for(std::chrono::milliseconds span) {
    const double cpu_before = cpu_seconds();
    QEventLoop events;
    QTimer::singleShot(span, &events, &QEventLoop::quit);
    events.exec();
    return cpu_seconds() - cpu_before;
}

// Ten seconds of an idle window on Qt's loop: frames delivered and CPU share.
void BM_IdleWindowTenSeconds(benchmark::State& state) {
    ensure_gui_application();
    for (auto _ : state) {
        HostWindow window(HostSettings{.title = "idle", .size = {640, 480}});
        QtScheduler scheduler;
        ThreadPool pool(2);
        Idle app;
        Loop loop(program_of(app), window, scheduler, pool);
        window.show();
        loop.start();
        run_qt_loop_for(500ms);  // the first view is shown
        const auto frames_before = loop.stats().frames;
        const double cpu = run_qt_loop_for(10s);
        state.counters["frames"] = static_cast<double>(loop.stats().frames - frames_before);
        state.counters["cpu_percent"] = cpu / 10.0 * 100.0;
    }
}

// The loop's own work per animation frame, without painting: the redraw request through the
// widgets, the frame message, update, view, reconcile, layout and the subscription diff.
void BM_SpringFrameLoopOverhead(benchmark::State& state) {
    ensure_gui_application();
    HeadlessWindow window(Size{640, 480});
    ManualScheduler clock;
    ThreadPool pool(1);
    OneSpring app;
    Loop loop(program_of(app), window, clock, pool);
    loop.start();
    Instant now{};
    for (auto _ : state) {
        now += 16'666'667ns;
        const Event frame{window::Event{window::RedrawRequested{now}}};
        window.send(std::span(&frame, 1));
    }
    state.counters["frames"] = static_cast<double>(loop.stats().frames);
}

// One spring animating on the Qt window for two seconds: frames per second delivered (the
// offscreen platform has no display, so its rate is Qt's own update timer) and CPU per frame,
// painting included.
void BM_SpringAnimationOnQtWindow(benchmark::State& state) {
    ensure_gui_application();
    for (auto _ : state) {
        HostWindow window(HostSettings{.title = "spring", .size = {640, 480}});
        QtScheduler scheduler;
        ThreadPool pool(2);
        OneSpring app;
        Loop loop(program_of(app), window, scheduler, pool);
        window.show();
        loop.start();
        const auto frames_before = loop.stats().frames;
        const double cpu = run_qt_loop_for(2s);
        const auto frames = static_cast<double>(loop.stats().frames - frames_before);
        state.counters["frames_per_second"] = frames / 2.0;
        state.counters["cpu_ms_per_frame"] = frames > 0 ? cpu * 1000.0 / frames : 0.0;
        app.keep_moving = false;
    }
}

}  // namespace

BENCHMARK(BM_IdleWindowTenSeconds)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_SpringFrameLoopOverhead)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SpringAnimationOnQtWindow)->Iterations(1)->Unit(benchmark::kSecond);
