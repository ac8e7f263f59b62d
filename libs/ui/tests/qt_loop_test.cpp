// The loop on the real Qt window and event loop (offscreen): close requests, tasks coming back
// through queued calls, timers on Qt's clock and frames through the window.
#include <QCloseEvent>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QTimer>
#include <QWindow>

#include <gtest/gtest.h>

#include <quillmarsh/ui/qt/host_window.hpp>
#include <quillmarsh/ui/qt/run.hpp>
#include <quillmarsh/ui/qt/scheduler.hpp>
#include <quillmarsh/ui/runtime/loop.hpp>
#include <quillmarsh/ui/widgets/space.hpp>

namespace qm::ui {
namespace {

using namespace std::chrono_literals;

// Records the messages in order of arrival and turns its own timer off at the first tick, so the
// tests can see both delivery and the end of a subscription.
struct LoopShell {
    using Message = std::string;
    std::vector<std::string> seen;
    bool ticking = true;

    Task update(std::string m) {
        seen.push_back(m);
        if (m == "start") {
            // The function's result comes back as a second message, "fetched", in a later update.
            return Task::perform([] { return ui::Message(std::string("fetched")); });
        }
        if (m == "tick") {
            // The subscription list built after this update holds none() in the timer's place,
            // which is what stops the timer.
            ticking = false;
        }
        return {};
    }
    ElementOf<Message> view() const { return Space(Length::fixed(10), Length::fixed(10)); }
    Subscription subscription() const {
        return Subscription::batch({
            Subscription::on_close_request([] { return ui::Message(std::string("close")); }),
            ticking
                ? Subscription::every(5ms, [](Instant) { return ui::Message(std::string("tick")); })
                : Subscription::none(),
        });
    }
};

// Runs Qt's event loop in passes of at most 10 ms until the condition holds or five seconds have
// gone by. The condition is checked once more at the end, so one that came true in the last pass
// still counts, and false means a timeout.
bool spin_until(const std::function<bool()>& done) {
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < 5000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return done();
}

TEST(QtLoop, TasksTimersFramesAndTheCloseRequestReachTheApplication) {
    HostWindow window(HostSettings{.title = "loop", .size = {200, 100}, .min_size = {10, 10}});
    QtScheduler scheduler;
    ThreadPool pool(2);
    LoopShell app;
    // Declared last and so destroyed first, while the window, scheduler, pool and application it
    // was given still exist.
    Loop loop(program_of(app), window, scheduler, pool);
    window.show();
    loop.start(Task::done(std::string("start")));

    const auto has = [&](const std::string& m) {
        return std::find(app.seen.begin(), app.seen.end(), m) != app.seen.end();
    };
    ASSERT_TRUE(spin_until([&] { return has("fetched") && has("tick"); }));
    EXPECT_EQ(app.seen.front(), "start");
    // Painting is waited for separately, because the messages may arrive before the first frame
    // does.
    ASSERT_TRUE(spin_until([&] { return loop.stats().paints > 0; }));

    QCloseEvent close;
    // sendEvent hands the event to the window at once, but the resulting message may need further
    // passes of the event loop, hence the wait.
    QCoreApplication::sendEvent(&window.qt_window(), &close);
    ASSERT_TRUE(spin_until([&] { return has("close"); }));
    EXPECT_TRUE(window.qt_window().isVisible()) << "the application decides whether to close";
    EXPECT_FALSE(loop.exit_requested());

    EXPECT_EQ(std::count(app.seen.begin(), app.seen.end(), "tick"), 1)
        << "the timer stopped when the subscription dropped it";
}

// The title also serves as a key: the close test below finds its window by it.
RunSettings titled(const char* title) {
    RunSettings settings;
    settings.window.title = title;
    return settings;
}

TEST(QtLoop, ARunEndsWithAnExitTaskOrAnUnhandledCloseRequest) {
    struct Quitter {
        using Message = int;
        // Whatever the message, the answer is to exit; Task::done(1) below supplies the one
        // message that sets it off.
        Task update(int) { return Task::exit(); }
        ElementOf<Message> view() const { return Space(Length::fixed(10), Length::fixed(10)); }
        Subscription subscription() const { return {}; }
    } app;
    EXPECT_EQ(run_application(program_of(app), titled("exit"), Task::done(1)), 0);

    struct Closed {
        using Message = int;
        Task update(int) { return {}; }
        ElementOf<Message> view() const { return Space(Length::fixed(10), Length::fixed(10)); }
        Subscription subscription() const { return {}; }
    } closed;
    // Nothing subscribes to close requests: closing the window ends the run.
    QTimer::singleShot(0, [] {
        // This is queued before the run because run_application does not return until the run
        // ends. The callback fires once events are processed, and the title check leaves other
        // top-level windows alone.
        for (QWindow* w : QGuiApplication::topLevelWindows()) {
            if (w->title() == "close me") {
                QCloseEvent close;
                QCoreApplication::sendEvent(w, &close);
            }
        }
    });
    EXPECT_EQ(run_application(program_of(closed), titled("close me")), 0);
}

}  // namespace
}  // namespace qm::ui
