/*
 * Drives a HostWindow with hand-made Qt events and checks the toolkit events, input method answers
 * and paints that come out. WindowRecorder registers both callbacks of the host and stores what
 * they deliver for the tests to inspect. A frame runs from `request_redraw` to a RedrawRequested
 * event, in whose callback the recorder invalidates an area, and from there to the paint callback
 * with that region. Windows and timers depend on Qt's event loop, so the tests have to run it
 * themselves while they wait.
 */
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QScreen>
#include <QWheelEvent>
#include <QWindow>

#include <gtest/gtest.h>

#include <quillmarsh/ui/qt/host_window.hpp>

namespace qm::ui {
namespace {

// Records what the window hands over; like the loop, it invalidates `changed` in each frame.
struct WindowRecorder {
    HostWindow host{HostSettings{.title = "test", .size = {320, 200}, .min_size = {10, 10}}};
    std::vector<Event> events;
    int paints = 0;
    std::vector<Rect> painted;
    // The area invalidated in each frame. Left empty, a frame changes nothing.
    std::optional<Rect> changed = Rect{10, 20, 30, 40};

    // Both callbacks hold `this`, so a recorder must stay where it was built and not be copied or
    // moved.
    WindowRecorder() {
        host.on_events([this](std::span<const Event> batch) {
            // The span is just a view of the batch, so the events are copied to be read after the
            // callback returns.
            events.insert(events.end(), batch.begin(), batch.end());
            for (const Event& e : batch) {
                if (window_event<window::RedrawRequested>(e) != nullptr && changed) {
                    host.invalidate(*changed);
                }
            }
        });
        host.on_paint([this](Renderer&, Rect region) {
            ++paints;
            painted.push_back(region);
        });
    }
    void send(QEvent& e) {
        // `sendEvent` delivers at once and does not take ownership, so events on the stack are
        // fine. The call after it runs what the window queued in response.
        QCoreApplication::sendEvent(&host.qt_window(), &e);
        QCoreApplication::processEvents();
    }
    // Runs Qt's loop until `done` holds (bounded, so a broken host fails instead of hanging).
    bool wait_for(const std::function<bool()>& done) {
        QElapsedTimer timer;
        timer.start();
        while (!done() && timer.elapsed() < 5000) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        }
        // Asks once more after the limit, so a condition that came true in the last pass still
        // counts.
        return done();
    }
    template <typename Group, typename T>
    std::vector<T> of_kind() const {
        std::vector<T> out;
        for (const auto& e : events) {
            // Group is the outer kind of event and T the alternative within it. Matches keep their
            // order of arrival, so index i belongs to the i-th event of that kind.
            if (const T* t = event_as<T, Group>(e)) {
                out.push_back(*t);
            }
        }
        return out;
    }
};

TEST(HostWindow, KeysBecomeLogicalKeysWithTextAndModifiers) {
    WindowRecorder r;
    QKeyEvent a(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, "a");
    // With Control held the text here is the control character 1. The key must still be "a", and
    // the text must come out empty so that no control character is typed into a field. The "\r" of
    // Return is dropped in the same way.
    QKeyEvent ctrl_a(QEvent::KeyPress, Qt::Key_A, Qt::ControlModifier, QString(QChar(1)));
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, "\r");
    // Qt reports Shift+Tab as a key of its own, Backtab. It has to arrive as Tab with the shift
    // modifier.
    QKeyEvent shift_tab(QEvent::KeyPress, Qt::Key_Backtab, Qt::ShiftModifier);
    for (QKeyEvent* e : {&a, &ctrl_a, &enter, &shift_tab}) {
        r.send(*e);
    }
    const auto keys = r.of_kind<keyboard::Event, keyboard::KeyPressed>();
    ASSERT_EQ(keys.size(), 4u);
    EXPECT_TRUE(is_character(keys[0].key, "a"));
    EXPECT_EQ(keys[0].text, "a");
    EXPECT_TRUE(is_character(keys[1].key, "a"));
    EXPECT_TRUE(keys[1].modifiers.control);
    EXPECT_EQ(keys[1].text, "");
    EXPECT_TRUE(is_named(keys[2].key, NamedKey::Enter));
    EXPECT_EQ(keys[2].text, "");
    EXPECT_TRUE(is_named(keys[3].key, NamedKey::Tab));
    EXPECT_TRUE(keys[3].modifiers.shift);
}

TEST(HostWindow, MouseWheelAndInputMethod) {
    WindowRecorder r;
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(10, 20), QPointF(10, 20), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    r.send(press);
    EXPECT_EQ(r.host.cursor(), Cursor::at({10, 20}));
    ASSERT_EQ((r.of_kind<mouse::Event, mouse::ButtonPressed>().size()), 1u);
    EXPECT_EQ((r.of_kind<mouse::Event, mouse::ButtonPressed>()[0].button), mouse::Button::Left);

    // Qt counts wheel angles in eighths of a degree, 120 to a usual notch, so -240 is a delta of
    // -2. The pixel delta is left empty, hence `in_pixels` is false.
    QWheelEvent wheel(QPointF(10, 20), QPointF(10, 20), QPoint(), QPoint(0, -240), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    r.send(wheel);
    ASSERT_EQ((r.of_kind<mouse::Event, mouse::WheelScrolled>().size()), 1u);
    EXPECT_EQ((r.of_kind<mouse::Event, mouse::WheelScrolled>()[0].delta), (Vector{0, -2}));
    EXPECT_FALSE((r.of_kind<mouse::Event, mouse::WheelScrolled>()[0].in_pixels));

    QInputMethodEvent compose("ni", {});
    r.send(compose);
    // The input method's own caret inside the composition, as a byte offset.
    QInputMethodEvent with_caret("\xC3\xA9t\xC3\xA9",
                                 {QInputMethodEvent::Attribute(QInputMethodEvent::Cursor, 2, 1)});
    r.send(with_caret);
    QInputMethodEvent commit;
    commit.setCommitString("\xE4\xBD\xA0");
    r.send(commit);
    const auto preedits = r.of_kind<ime::Event, ime::Preedit>();
    // Two compositions were sent. The third preedit comes with the commit event, whose own
    // composition text is empty.
    ASSERT_EQ(preedits.size(), 3u);
    EXPECT_EQ(preedits[0].text, "ni");
    EXPECT_EQ(preedits[0].cursor_byte, std::nullopt);
    // Qt's caret position 2 counts UTF-16 units. The accented letter before it takes two bytes in
    // UTF-8 and the "t" one, which makes byte 3.
    EXPECT_EQ(preedits[1].cursor_byte, 3u);
    ASSERT_EQ((r.of_kind<ime::Event, ime::Commit>().size()), 1u);
    EXPECT_EQ((r.of_kind<ime::Event, ime::Commit>()[0].text), "\xE4\xBD\xA0");
}

TEST(HostWindow, TheInputMethodAsksForTheCaret) {
    WindowRecorder r;
    auto ask = [&](Qt::InputMethodQuery what) {
        QInputMethodQueryEvent query(what);
        // The query event carries its answer back in itself, and `sendEvent` returns after it was
        // handled, so the value can be read right away.
        QCoreApplication::sendEvent(&r.host.qt_window(), &query);
        return query.value(what);
    };
    EXPECT_FALSE(ask(Qt::ImEnabled).toBool()) << "no field takes text";
    // Setting a caret rectangle both turns text input on and supplies the rectangle the input
    // method asks for.
    r.host.set_input_method(Rect{40, 10, 1.5f, 18});
    EXPECT_TRUE(ask(Qt::ImEnabled).toBool());
    EXPECT_EQ(ask(Qt::ImCursorRectangle).toRectF(), QRectF(40, 10, 1.5, 18));
}

TEST(HostWindow, AFramePaintsWhatItInvalidated) {
    WindowRecorder r;
    r.host.show();
    // Shown: everything is painted once.
    ASSERT_TRUE(r.wait_for([&] { return r.paints > 0; }));
    EXPECT_EQ(r.painted.back(), (Rect{0, 0, 320, 200}));
    const int before = r.paints;
    // Cleared so that the count below covers just the frame asked for next.
    r.events.clear();
    r.host.request_redraw(RedrawRequest::next_frame());
    ASSERT_TRUE(r.wait_for([&] { return r.paints > before; }));
    EXPECT_EQ((r.of_kind<window::Event, window::RedrawRequested>().size()), 1u);
    EXPECT_EQ(r.painted.back(), (Rect{10, 20, 30, 40}));

    // A frame that changed nothing paints nothing.
    r.changed.reset();
    const int unchanged = r.paints;
    r.events.clear();
    r.host.request_redraw(RedrawRequest::next_frame());
    ASSERT_TRUE(
        r.wait_for([&] { return !r.of_kind<window::Event, window::RedrawRequested>().empty(); }));
    // The wait above ends as soon as the frame event is seen. This extra pass gives a paint queued
    // by that frame the chance to show up before the count is compared.
    QCoreApplication::processEvents();
    EXPECT_EQ(r.paints, unchanged);

    // A request for an instant shortly ahead is served too.
    r.changed = Rect{0, 0, 5, 5};
    r.host.request_redraw(
        RedrawRequest::at(std::chrono::steady_clock::now() + std::chrono::milliseconds(30)));
    ASSERT_TRUE(r.wait_for([&] { return r.paints > unchanged; }));
}

TEST(HostWindow, FramesComeAtMostOncePerRefresh) {
    WindowRecorder r;
    r.host.show();
    // Asks for the next frame in every frame, as a running animation does.
    r.host.on_events([&](std::span<const Event> batch) {
        // Asks again on every batch, whatever it holds, so the host alone has to keep the pace.
        r.events.insert(r.events.end(), batch.begin(), batch.end());
        r.host.request_redraw(RedrawRequest::next_frame());
    });
    r.host.request_redraw(RedrawRequest::next_frame());
    ASSERT_TRUE(r.wait_for(
        [&] { return r.of_kind<window::Event, window::RedrawRequested>().size() >= 8; }));
    const auto frames = r.of_kind<window::Event, window::RedrawRequested>();
    const qreal hz = r.host.qt_window().screen()->refreshRate();
    // A refresh rate below 1 is taken as unusable and replaced by 60 Hz, which gives a period of
    // about 16.67 ms.
    const auto period =
        std::chrono::nanoseconds(static_cast<std::int64_t>(1e9 / (hz >= 1 ? hz : 60.0)));
    for (std::size_t i = 1; i < frames.size(); ++i) {
        // One millisecond of slack allows for timer rounding, so at 60 Hz a gap of about 15.67 ms
        // still passes. There is no upper limit, so a slow machine does not fail the test.
        EXPECT_GE(frames[i].now - frames[i - 1].now, period - std::chrono::milliseconds(1));
    }
}

}  // namespace
}  // namespace qm::ui
