/*
 * Connects the interface to a real window: Qt's input becomes the library's events, and the paint
 * handler's output reaches the screen through a QBackingStore. Events are queued by push() and
 * handed over in one batch by flush(), on the next turn of Qt's loop or earlier when a frame or a
 * close request needs them. Redraw requests lead to an UpdateRequest from the platform, which runs
 * a frame. HostWindow mostly forwards to the nested Window, where the handlers, the queue, the
 * timers and the dirty region live.
 */
#include <QBackingStore>
#include <QClipboard>
#include <QCursor>
#include <QGuiApplication>
#include <QIcon>
#include <QImageReader>
#include <QInputMethod>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPalette>
#include <QScreen>
#include <QTimer>
#include <QTouchEvent>
#include <QWheelEvent>
#include <QWindow>
#include <atomic>
#include <chrono>
#include <cmath>
#include <optional>
#include <vector>

#include <quillmarsh/ui/qt/clipboard.hpp>
#include <quillmarsh/ui/qt/host_window.hpp>
#include <quillmarsh/ui/qt/painter.hpp>

#include "qt/accessible_window.hpp"

namespace qm::ui {

namespace {

Modifiers modifiers_of(Qt::KeyboardModifiers m) {
    return Modifiers{.shift = m.testFlag(Qt::ShiftModifier),
                     .control = m.testFlag(Qt::ControlModifier),
                     .alt = m.testFlag(Qt::AltModifier),
                     .logo = m.testFlag(Qt::MetaModifier)};
}

// Gives none for keys that stand for a character, which logical_key() then takes from the text or
// the key code.
std::optional<NamedKey> named_key(int key) {
    switch (key) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
            return NamedKey::Enter;
        case Qt::Key_Space:
            return NamedKey::Space;
        case Qt::Key_Escape:
            return NamedKey::Escape;
        case Qt::Key_Tab:
        // Qt turns Shift+Tab into a key of its own; the shift still shows in the modifiers.
        case Qt::Key_Backtab:
            return NamedKey::Tab;
        case Qt::Key_Backspace:
            return NamedKey::Backspace;
        case Qt::Key_Delete:
            return NamedKey::Delete;
        case Qt::Key_Insert:
            return NamedKey::Insert;
        case Qt::Key_Left:
            return NamedKey::ArrowLeft;
        case Qt::Key_Right:
            return NamedKey::ArrowRight;
        case Qt::Key_Up:
            return NamedKey::ArrowUp;
        case Qt::Key_Down:
            return NamedKey::ArrowDown;
        case Qt::Key_Home:
            return NamedKey::Home;
        case Qt::Key_End:
            return NamedKey::End;
        case Qt::Key_PageUp:
            return NamedKey::PageUp;
        case Qt::Key_PageDown:
            return NamedKey::PageDown;
        case Qt::Key_Shift:
            return NamedKey::Shift;
        case Qt::Key_Control:
            return NamedKey::Control;
        case Qt::Key_Alt:
            return NamedKey::Alt;
        case Qt::Key_Meta:
            return NamedKey::Super;
        case Qt::Key_CapsLock:
            return NamedKey::CapsLock;
        default:
            break;
    }
    if (key >= Qt::Key_F1 && key <= Qt::Key_F12) {
        // Relies on both enums listing the function keys in a row: F5 is F1 plus 4.
        return static_cast<NamedKey>(static_cast<int>(NamedKey::F1) + (key - Qt::Key_F1));
    }
    return std::nullopt;
}

// The keys behind the four flags of Modifiers; Caps Lock has none and is left out.
bool is_modifier_key(int key) {
    return key == Qt::Key_Shift || key == Qt::Key_Control || key == Qt::Key_Alt ||
           key == Qt::Key_Meta;
}

// A single control character is enough to refuse the text, and so is an empty one.
bool printable(const QString& text) {
    return !text.isEmpty() && std::none_of(text.begin(), text.end(), [](QChar c) {
        return c.category() == QChar::Other_Control;
    });
}

Key logical_key(const QKeyEvent& e) {
    // Names go first: Space has a printable text too and would otherwise come out as a character.
    if (const auto named = named_key(e.key())) {
        return *named;
    }
    if (printable(e.text())) {
        return e.text().toStdString();
    }
    // With Control held the text is a control character; the key code names the letter.
    if (e.key() > Qt::Key_Space && e.key() <= Qt::Key_ydiaeresis) {
        // In this range Qt's key codes equal the Latin-1 characters, with letters in upper case:
        // Control+C has the code of C and gives "c", with Shift held as well.
        return QString(QChar(e.key())).toLower().toStdString();
    }
    return NamedKey::Unidentified;
}

mouse::Button button_of(Qt::MouseButton b) {
    switch (b) {
        case Qt::LeftButton:
            return mouse::Button::Left;
        case Qt::RightButton:
            return mouse::Button::Right;
        case Qt::MiddleButton:
            return mouse::Button::Middle;
        case Qt::BackButton:
            return mouse::Button::Back;
        case Qt::ForwardButton:
            return mouse::Button::Forward;
        default:
            return mouse::Button::Other;
    }
}

Qt::CursorShape shape_of(Interaction i) {
    switch (i) {
        case Interaction::None:
        case Interaction::Idle:
            return Qt::ArrowCursor;
        case Interaction::Pointer:
            return Qt::PointingHandCursor;
        case Interaction::Text:
            return Qt::IBeamCursor;
        case Interaction::Grab:
            return Qt::OpenHandCursor;
        case Interaction::Grabbing:
            return Qt::ClosedHandCursor;
        case Interaction::Crosshair:
            return Qt::CrossCursor;
        case Interaction::NotAllowed:
            return Qt::ForbiddenCursor;
        case Interaction::ResizingHorizontally:
            return Qt::SizeHorCursor;
        case Interaction::ResizingVertically:
            return Qt::SizeVerCursor;
        case Interaction::Working:
            return Qt::BusyCursor;
    }
    // Reached only by a value outside the enum.
    return Qt::ArrowCursor;
}

Point point_of(QPointF p) {
    return {static_cast<float>(p.x()), static_cast<float>(p.y())};
}

}  // namespace

// Frames are paced to the display: a frame is asked of the platform with `requestUpdate`
// (aligned to the vertical refresh where the platform supports it), and never starts sooner
// than one refresh period after the previous one (the screen's rate, 60 Hz where it is not
// known). A frame hands the widgets the redraw request, lets the loop say what changed, and
// paints only that area through the window's own backing store.
class HostWindow::Window final : public QWindow {
  public:
    // Each handler may be unset and is checked before its call.
    std::function<void(std::span<const Event>)> events_handler;
    std::function<void(Renderer&, Rect)> paint_handler;
    QtRenderer renderer;
    QtClipboard clipboard;
    // Has to follow the window's size, which resizeEvent() sees to.
    QBackingStore store{this};
    Cursor cursor = Cursor::unavailable();
    // Events in order of arrival since the last flush.
    std::vector<Event> pending;
    // Keeps push() from starting a timer for every event. A frame or a close clears it early; the
    // timer left over then finds an empty queue or hands over what has come since.
    bool flush_scheduled = false;
    // The instant the frame timer waits for; none while it is not running.
    std::optional<Instant> timer_deadline;
    // A redraw asked for at an instant.
    QTimer frame_timer;
    // Holds back a frame the platform offered too early.
    QTimer pacing_timer;
    // Set from the request to the start of the frame, also while the pacing timer holds the frame
    // back, so requests in between join it.
    bool frame_requested = false;
    // The frame's slot on the grid, not the time it really began: it can lie up to half a
    // millisecond ahead of the clock.
    std::optional<Instant> last_frame;
    // What the next paint must cover.
    QRegion dirty;
    Interaction interaction = Interaction::None;
    // Where the focused field has its caret. None means that no text is being entered, and turns
    // the input method off.
    std::optional<Rect> input_caret;
    std::function<void(bool)> theme_handler;
    // Kept to tell a real switch from the other palette events.
    bool dark = system_is_dark();
    // Made after the window, gone before it.
    std::unique_ptr<AccessibleWindow> accessible;

    // Dark means that the background is darker than the text on it; equal lightness counts as
    // light.
    static bool system_is_dark() {
        const QPalette palette = QGuiApplication::palette();
        return palette.color(QPalette::Window).lightness() <
               palette.color(QPalette::WindowText).lightness();
    }

    Window() {
        // A backing store painted with QPainter needs a raster surface.
        setSurfaceType(QSurface::RasterSurface);
        setFlag(Qt::WindowType::Window);
        frame_timer.setSingleShot(true);
        // Qt's default timers may be off by some five percent, too much for single frames.
        frame_timer.setTimerType(Qt::PreciseTimer);
        QObject::connect(&frame_timer, &QTimer::timeout, [this] {
            // Cleared first: a deadline left in the past would make redraw() turn down every later
            // instant.
            timer_deadline.reset();
            ask_for_frame();
        });
        pacing_timer.setSingleShot(true);
        pacing_timer.setTimerType(Qt::PreciseTimer);
        QObject::connect(&pacing_timer, &QTimer::timeout, [this] {
            const Instant now = std::chrono::steady_clock::now();
            // The timer counts whole milliseconds and can fire before the slot: a wait of 6.4 ms
            // is set as 6. The frame then runs early but keeps its slot.
            run_frame(last_frame ? std::max(now, *last_frame + refresh_period()) : now);
        });
        accessible = std::make_unique<AccessibleWindow>(*this);
    }

    QAccessibleInterface* accessibleRoot() const override {
        // Null until the constructor's last step, in case Qt asks before.
        return accessible ? accessible->root() : nullptr;
    }

    std::chrono::nanoseconds refresh_period() const {
        const qreal hz = screen() != nullptr ? screen()->refreshRate() : 0.0;
        // A rate below 1 counts as unknown. 60 Hz gives 16,666,666 ns, 144 Hz gives 6,944,444 ns.
        const qreal rate = hz >= 1.0 ? hz : 60.0;
        return std::chrono::nanoseconds(static_cast<std::int64_t>(1e9 / rate));
    }

    void ask_for_frame() {
        if (frame_requested) {
            return;
        }
        frame_requested = true;
        requestUpdate();
    }

    // The platform offers a frame: run it, unless the previous one was less than a refresh
    // period ago (platforms without display pacing offer frames on a short timer). Frames
    // keep to a grid of refresh periods, so one offered a little early (a display's own
    // pacing jitters) runs at once without raising the rate.
    void frame_offered() {
        // A frame is already waiting for its slot, so this offer adds nothing.
        if (pacing_timer.isActive()) {
            return;
        }
        const Instant now = std::chrono::steady_clock::now();
        // The first frame starts the grid.
        if (!last_frame) {
            run_frame(now);
            return;
        }
        const Instant due = *last_frame + refresh_period();
        // At 60 Hz with the last slot at 0 the next is due at 16.67 ms. An offer at 16.3 ms runs
        // at once under the slot 16.67, so the one after stays due at 33.33. An offer at 40 ms
        // takes 40 as its slot, and the grid goes on from there.
        if (now + std::chrono::microseconds(500) >= due) {
            run_frame(std::max(now, due));
            return;
        }
        // To the nearest millisecond: the frame's slot stays on the grid either way.
        pacing_timer.start(
            static_cast<int>(std::chrono::round<std::chrono::milliseconds>(due - now).count()));
    }

    void run_frame(Instant slot) {
        // Cleared before the handlers run, so a redraw they ask for brings another frame instead
        // of being taken for this one.
        frame_requested = false;
        last_frame = slot;
        // Animations step to the frame's instant; the loop says what changed.
        push(Event{window::Event{window::RedrawRequested{std::chrono::steady_clock::now()}}});
        // Not left to the timer: the handlers' invalidations must be in the dirty region before it
        // is painted. Input queued earlier goes out in the same batch, ahead of the redraw event.
        flush();
        paint_dirty();
    }

    void paint_dirty() {
        if (!isExposed() || dirty.isEmpty()) {
            // Dropping the region loses nothing while the window is hidden, since an expose
            // repaints all of it.
            dirty = QRegion();
            return;
        }
        // One rectangle around the whole region: two small areas in opposite corners repaint
        // everything between them.
        const QRect area = dirty.boundingRect().intersected(QRect(QPoint(), size()));
        // Emptied before the paint handler runs, so what it invalidates is kept for a later frame.
        dirty = QRegion();
        if (area.isEmpty()) {
            return;
        }
        store.beginPaint(area);
        {
            // The block ends the painter before endPaint(), as the backing store requires.
            QPainter painter(store.paintDevice());
            renderer.begin_frame(painter);
            if (paint_handler) {
                paint_handler(
                    renderer,
                    Rect{static_cast<float>(area.x()), static_cast<float>(area.y()),
                         static_cast<float>(area.width()), static_cast<float>(area.height())});
            }
            renderer.end_frame();
        }
        store.endPaint();
        store.flush(area);
    }

    void push(Event event) {
        pending.push_back(std::move(event));
        if (!flush_scheduled) {
            flush_scheduled = true;
            // One batch per turn of Qt's loop.
            QTimer::singleShot(0, this, [this] { flush(); });
        }
    }

    void flush() {
        flush_scheduled = false;
        if (pending.empty()) {
            return;
        }
        std::vector<Event> batch;
        // Taken out first: a handler may push events, which then go into a fresh queue with a
        // flush of their own and leave this batch unchanged while it is read.
        batch.swap(pending);
        if (events_handler) {
            events_handler(batch);
        }
    }

    void redraw(const RedrawRequest& request) {
        if (request.is_next_frame()) {
            ask_for_frame();
        } else if (const auto at = request.instant()) {
            // The earlier deadline stands: with 50 ms pending, a request for 80 is dropped and one
            // for 30 restarts the timer.
            if (timer_deadline && *timer_deadline <= *at) {
                return;
            }
            timer_deadline = *at;
            const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(
                *at - std::chrono::steady_clock::now());
            // An instant already past gives a wait of 0, so the frame is asked for on the next
            // turn of the loop.
            frame_timer.start(static_cast<int>(std::max<std::int64_t>(0, wait.count())));
        }
    }

  protected:
    bool event(QEvent* e) override {
        // Cases that return are finished here; those that break also go on to QWindow, which calls
        // the handlers for mouse, keys and resizing below.
        switch (e->type()) {
            case QEvent::UpdateRequest:
                frame_offered();
                return true;
            case QEvent::Expose:
                // Shown or uncovered: what is exposed is painted as it is now.
                if (isExposed()) {
                    // Painted straight away and in full, outside the pacing and without a redraw
                    // event.
                    dirty += QRect(QPoint(), size());
                    paint_dirty();
                }
                return true;
            case QEvent::ThemeChange:
            case QEvent::ApplicationPaletteChange:
            case QEvent::PaletteChange:
                // One switch of theme can bring several of these events; only a changed result is
                // passed on.
                if (const bool now_dark = system_is_dark(); now_dark != dark) {
                    dark = now_dark;
                    if (theme_handler) {
                        theme_handler(dark);
                    }
                }
                break;
            case QEvent::Enter:
                push(Event{mouse::Event{mouse::CursorEntered{}}});
                break;
            case QEvent::Leave:
                // Changes at once while the event waits in the queue, so the stored cursor can be
                // ahead of what the handlers have heard.
                cursor = Cursor::unavailable();
                push(Event{mouse::Event{mouse::CursorLeft{}}});
                break;
            case QEvent::FocusIn:
                push(Event{window::Event{window::Focused{}}});
                break;
            case QEvent::FocusOut:
                push(Event{window::Event{window::Unfocused{}}});
                break;
            case QEvent::Close:
                push(Event{window::Event{window::CloseRequested{}}});
                // Handed over before Qt gets its answer, together with whatever was queued
                // earlier.
                flush();
                // The application decides whether to close.
                e->ignore();
                return true;
            case QEvent::InputMethod:
                input_method(static_cast<QInputMethodEvent&>(*e));
                return true;
            case QEvent::InputMethodQuery: {
                // Composed text goes to the focused field, which draws the composition
                // itself; the input method places its window at the field's caret.
                auto& query = static_cast<QInputMethodQueryEvent&>(*e);
                if (query.queries().testFlag(Qt::ImEnabled)) {
                    query.setValue(Qt::ImEnabled, input_caret.has_value());
                }
                if (query.queries().testFlag(Qt::ImCursorRectangle)) {
                    const Rect caret = input_caret.value_or(Rect{});
                    query.setValue(Qt::ImCursorRectangle,
                                   QRectF(caret.x, caret.y, caret.width, caret.height));
                }
                query.accept();
                return true;
            }
            case QEvent::TouchBegin:
            case QEvent::TouchUpdate:
            case QEvent::TouchEnd:
            case QEvent::TouchCancel:
                touch(static_cast<QTouchEvent&>(*e));
                return true;
            default:
                break;
        }
        return QWindow::event(e);
    }

    void resizeEvent(QResizeEvent*) override {
        // Done before any painting at the new size, so the store covers the whole window.
        store.resize(size());
        push(Event{window::Event{
            window::Resized{Size{static_cast<float>(width()), static_cast<float>(height())}}}});
    }

    void mouseMoveEvent(QMouseEvent* e) override {
        const Point p = point_of(e->position());
        cursor = Cursor::at(p);
        push(Event{mouse::Event{mouse::CursorMoved{p}}});
    }
    void mousePressEvent(QMouseEvent* e) override {
        // The press event carries no position, so a move to its point goes ahead of it; the
        // release does the same.
        mouseMoveEvent(e);
        push(Event{mouse::Event{mouse::ButtonPressed{button_of(e->button())}}});
    }
    void mouseReleaseEvent(QMouseEvent* e) override {
        mouseMoveEvent(e);
        push(Event{mouse::Event{mouse::ButtonReleased{button_of(e->button())}}});
    }
    void wheelEvent(QWheelEvent* e) override {
        // Touchpads report pixels; wheels report eighths of a degree, 120 to a line.
        if (!e->pixelDelta().isNull()) {
            push(Event{mouse::Event{mouse::WheelScrolled{
                {static_cast<float>(e->pixelDelta().x()), static_cast<float>(e->pixelDelta().y())},
                true}}});
        } else {
            // One notch of 120 is a line; a finer wheel that reports 30 scrolls a quarter of one.
            // The flag tells lines from pixels.
            push(Event{mouse::Event{mouse::WheelScrolled{
                {e->angleDelta().x() / 120.0f, e->angleDelta().y() / 120.0f}, false}}});
        }
    }
    void keyPressEvent(QKeyEvent* e) override {
        // Left empty for control characters, so Enter or Control+C types nothing into a field.
        const std::string text = printable(e->text()) ? e->text().toStdString() : std::string();
        push(Event{keyboard::Event{
            keyboard::KeyPressed{logical_key(*e), modifiers_of(e->modifiers()), text}}});
        // Qt gives the modifiers as they stand after the event: pressing Shift alone already
        // reports it as held, and releasing it as gone. The change follows the key event itself.
        if (is_modifier_key(e->key())) {
            push(Event{keyboard::Event{keyboard::ModifiersChanged{modifiers_of(e->modifiers())}}});
        }
    }
    void keyReleaseEvent(QKeyEvent* e) override {
        push(Event{
            keyboard::Event{keyboard::KeyReleased{logical_key(*e), modifiers_of(e->modifiers())}}});
        if (is_modifier_key(e->key())) {
            push(Event{keyboard::Event{keyboard::ModifiersChanged{modifiers_of(e->modifiers())}}});
        }
    }
    void input_method(QInputMethodEvent& e) {
        // One event can carry both texts. The commit goes first, as it ends the old composition
        // and the preedit starts the next.
        if (!e.commitString().isEmpty()) {
            push(Event{ime::Event{ime::Commit{e.commitString().toStdString()}}});
        }
        const QString preedit = e.preeditString();
        // Sent with an empty text too, which tells the field that the composition is over.
        push(Event{ime::Event{ime::Preedit{preedit.toStdString(), preedit_caret(e)}}});
        e.accept();
    }

    // The caret the input method shows inside its composition, as a byte offset into the
    // composition's UTF-8; none when it hides it.
    static std::optional<std::size_t> preedit_caret(const QInputMethodEvent& e) {
        const QString& preedit = e.preeditString();
        for (const auto& attribute : e.attributes()) {
            // A cursor of length 0 is Qt's sign for a hidden one.
            if (attribute.type == QInputMethodEvent::Cursor && attribute.length > 0) {
                // Qt counts UTF-16 units and may point outside the text, hence the clamp. After
                // the first letter of "éa" the start is 1 and the offset 2, as é takes two bytes.
                const auto units = std::clamp<qsizetype>(attribute.start, 0, preedit.size());
                return static_cast<std::size_t>(preedit.left(units).toUtf8().size());
            }
        }
        return std::nullopt;
    }

  public:
    void set_input_caret(std::optional<Rect> caret) {
        // An unmoved caret does not trouble the input method.
        if (caret == input_caret) {
            return;
        }
        // Compared before the old caret is overwritten.
        const bool enabled_changed = caret.has_value() != input_caret.has_value();
        input_caret = caret;
        if (QGuiApplication::focusWindow() == this) {
            // A field gained or lost changes whether input is enabled at all, so everything is
            // asked again; a mere move needs only the new rectangle.
            QGuiApplication::inputMethod()->update(
                enabled_changed ? Qt::ImQueryAll : Qt::InputMethodQueries(Qt::ImCursorRectangle));
        }
    }

  private:
    void touch(QTouchEvent& e) {
        // One Qt event covers several fingers; each that changed becomes an event of its own, and
        // one that rests falls to the default and is skipped.
        for (const QEventPoint& point : e.points()) {
            const Point p = point_of(point.position());
            const auto id = static_cast<touch::FingerId>(point.id());
            // A cancelled touch ends every finger in it, whatever its own state says.
            if (e.type() == QEvent::TouchCancel) {
                push(Event{touch::Event{touch::FingerLost{id, p}}});
                continue;
            }
            switch (point.state()) {
                case QEventPoint::State::Pressed:
                    push(Event{touch::Event{touch::FingerPressed{id, p}}});
                    break;
                case QEventPoint::State::Released:
                    push(Event{touch::Event{touch::FingerLifted{id, p}}});
                    break;
                case QEventPoint::State::Updated:
                    push(Event{touch::Event{touch::FingerMoved{id, p}}});
                    break;
                default:
                    break;
            }
        }
        // Qt makes mouse events out of touches nobody accepted; accepting them keeps a finger from
        // arriving twice.
        e.accept();
    }
};

HostWindow::HostWindow(HostSettings settings) : window_(std::make_unique<Window>()) {
    window_->setTitle(QString::fromStdString(settings.title));
    // Fractions are cut off: 800.9 asks for 800.
    window_->resize(static_cast<int>(settings.size.width), static_cast<int>(settings.size.height));
    window_->setMinimumSize(QSize(static_cast<int>(settings.min_size.width),
                                  static_cast<int>(settings.min_size.height)));
}

// Defined here, where Window is a complete type that the unique_ptr can delete.
HostWindow::~HostWindow() = default;

void HostWindow::on_events(std::function<void(std::span<const Event>)> handler) {
    window_->events_handler = std::move(handler);
}
void HostWindow::on_paint(std::function<void(Renderer&, Rect)> handler) {
    window_->paint_handler = std::move(handler);
}
void HostWindow::on_theme_change(std::function<void(bool)> handler) {
    window_->theme_handler = std::move(handler);
}
void HostWindow::request_redraw(const RedrawRequest& request) {
    window_->redraw(request);
}
void HostWindow::invalidate(Rect area) {
    // Rounded outwards, so partly covered pixels are included: 10.4 to 15.6 becomes 10 with a
    // width of 6. This only adds to the region; the painting waits for a frame or an expose.
    window_->dirty +=
        QRect(static_cast<int>(std::floor(area.x)), static_cast<int>(std::floor(area.y)),
              static_cast<int>(std::ceil(area.right()) - std::floor(area.x)),
              static_cast<int>(std::ceil(area.bottom()) - std::floor(area.y)));
}

void HostWindow::set_interaction(Interaction interaction) {
    // The cursor shape is set only when it changes.
    if (interaction != window_->interaction) {
        window_->interaction = interaction;
        window_->setCursor(QCursor(shape_of(interaction)));
    }
}

void HostWindow::set_input_method(std::optional<Rect> caret) {
    window_->set_input_caret(caret);
}

void HostWindow::set_title(const std::string& title) {
    window_->setTitle(QString::fromStdString(title));
}
void HostWindow::set_size(Size size) {
    window_->resize(static_cast<int>(size.width), static_cast<int>(size.height));
}
void HostWindow::set_min_size(Size size) {
    window_->setMinimumSize(QSize(static_cast<int>(size.width), static_cast<int>(size.height)));
}
bool HostWindow::set_icon(const std::string& path) {
    const QString file = QString::fromStdString(path);
    // Asked first because a QIcon made from an unreadable file reports no failure. On false the
    // earlier icon stays.
    if (!QImageReader(file).canRead()) {
        return false;
    }
    window_->setIcon(QIcon(file));
    return true;
}
bool HostWindow::is_dark() const {
    return window_->dark;
}
void HostWindow::show() {
    window_->show();
}
void HostWindow::close() {
    // Releases the platform's window without a Close event, so no close request comes back to the
    // handlers. The Window object itself lives on.
    window_->destroy();
}
void HostWindow::activate() {
    // Only the minimised state is taken away, so a maximised window comes back maximised. Raising
    // alone would not restore it.
    window_->setWindowStates(window_->windowStates() & ~Qt::WindowMinimized);
    window_->show();
    window_->raise();
    window_->requestActivate();
}

bool HostWindow::accessibility_active() const {
    return AccessibleWindow::active();
}
void HostWindow::update_accessibility(std::shared_ptr<const AccessibleTree> tree,
                                      const AccessibleChanges& changes) {
    window_->accessible->update(std::move(tree), changes);
}
void HostWindow::on_accessibility(AccessibilityRequests requests) {
    window_->accessible->set_requests(std::move(requests));
}

Size HostWindow::size() const {
    return {static_cast<float>(window_->width()), static_cast<float>(window_->height())};
}
// The last position seen, or unavailable once the pointer has left.
Cursor HostWindow::cursor() const {
    return window_->cursor;
}
// This reference and the two below stay valid as long as the HostWindow does.
Clipboard& HostWindow::clipboard() {
    return window_->clipboard;
}
Renderer& HostWindow::renderer() {
    return window_->renderer;
}
QWindow& HostWindow::qt_window() {
    return *window_;
}

}  // namespace qm::ui
