#include <QCoreApplication>
#include <QElapsedTimer>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QWheelEvent>
#include <QWindow>

#include <gtest/gtest.h>

#include <quillmarsh/ui/qt/host_window.hpp>

namespace qm::ui {
namespace {

struct Recorder {
    HostWindow host{HostSettings{.title = "test", .size = {320, 200}, .min_size = {10, 10}}};
    std::vector<Event> events;
    int paints = 0;

    Recorder() {
        host.on_events([this](std::span<const Event> batch) {
            events.insert(events.end(), batch.begin(), batch.end());
        });
        host.on_paint([this](Renderer&, Rect) { ++paints; });
    }
    void send(QEvent& e) {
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
        return done();
    }
    template <typename Group, typename T>
    std::vector<T> of_kind() const {
        std::vector<T> out;
        for (const auto& e : events) {
            if (const T* t = event_as<T, Group>(e)) {
                out.push_back(*t);
            }
        }
        return out;
    }
};

TEST(HostWindow, KeysBecomeLogicalKeysWithTextAndModifiers) {
    Recorder r;
    QKeyEvent a(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, "a");
    QKeyEvent ctrl_a(QEvent::KeyPress, Qt::Key_A, Qt::ControlModifier, QString(QChar(1)));
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, "\r");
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
    Recorder r;
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(10, 20), QPointF(10, 20), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    r.send(press);
    EXPECT_EQ(r.host.cursor(), Cursor::at({10, 20}));
    ASSERT_EQ((r.of_kind<mouse::Event, mouse::ButtonPressed>().size()), 1u);
    EXPECT_EQ((r.of_kind<mouse::Event, mouse::ButtonPressed>()[0].button), mouse::Button::Left);

    QWheelEvent wheel(QPointF(10, 20), QPointF(10, 20), QPoint(), QPoint(0, -240), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    r.send(wheel);
    ASSERT_EQ((r.of_kind<mouse::Event, mouse::WheelScrolled>().size()), 1u);
    EXPECT_EQ((r.of_kind<mouse::Event, mouse::WheelScrolled>()[0].delta), (Vector{0, -2}));
    EXPECT_FALSE((r.of_kind<mouse::Event, mouse::WheelScrolled>()[0].in_pixels));

    QInputMethodEvent compose("ni", {});
    r.send(compose);
    QInputMethodEvent commit;
    commit.setCommitString("\xE4\xBD\xA0");
    r.send(commit);
    const auto preedits = r.of_kind<ime::Event, ime::Preedit>();
    ASSERT_FALSE(preedits.empty());
    EXPECT_EQ(preedits[0].text, "ni");
    ASSERT_EQ((r.of_kind<ime::Event, ime::Commit>().size()), 1u);
    EXPECT_EQ((r.of_kind<ime::Event, ime::Commit>()[0].text), "\xE4\xBD\xA0");
}

TEST(HostWindow, FrameRequestsBringARedrawEventThenAPaint) {
    Recorder r;
    r.host.show();
    ASSERT_TRUE(r.wait_for([&] { return r.paints > 0; }));
    const int before = r.paints;
    r.events.clear();
    r.host.request_redraw(RedrawRequest::next_frame());
    ASSERT_TRUE(r.wait_for([&] { return r.paints > before; }));
    EXPECT_EQ((r.of_kind<window::Event, window::RedrawRequested>().size()), 1u);

    // A request for an instant shortly ahead is served too.
    const int again = r.paints;
    r.host.request_redraw(
        RedrawRequest::at(std::chrono::steady_clock::now() + std::chrono::milliseconds(30)));
    ASSERT_TRUE(r.wait_for([&] { return r.paints > again; }));
}

}  // namespace
}  // namespace qm::ui
