/*
 * Plays a user's actions against a view and reads back the result. The shared driver locates
 * targets by running operations on the interface and turns each action into batches of events for
 * the virtual send. The view simulator hands those batches straight to its interface, keeping the
 * published messages and the pending redraw request itself. The application simulator passes them
 * to a headless window and then settles the loop, so updates and rebuilds have run by the time
 * send returns. In both, time stands still until a test advances it in steps of one display
 * refresh.
 */
#include <quillmarsh/ui-testing/simulator.hpp>
#include <quillmarsh/ui/core/graphemes.hpp>
#include <quillmarsh/ui/qt/application.hpp>

namespace qm::ui::testing {

namespace {

using namespace std::chrono_literals;

// A 60 Hz display.
constexpr std::chrono::nanoseconds kRefresh = 16'666'667ns;

Point center_of(const Found& found) {
    return found.bounds.center();
}

// The key a typed character arrives as: the space bar is a named key that also types.
Key key_for(std::string_view character) {
    if (character == " ") {
        return NamedKey::Space;
    }
    return std::string(character);
}

// The text a key press types, as the host window reports it.
std::string text_of(const Key& key, Modifiers modifiers) {
    // A press with the command modifier is a shortcut, so it carries no text. Named keys other
    // than the space bar end up with empty text too.
    if (modifiers.command()) {
        return {};
    }
    if (is_named(key, NamedKey::Space)) {
        return " ";
    }
    if (const auto* character = std::get_if<std::string>(&key)) {
        return *character;
    }
    return {};
}

}  // namespace

std::vector<Found> Driver::find_all(const Target& target) {
    return testing::find_all(interface(), renderer(), target);
}

std::optional<Found> Driver::find(const Target& target) {
    auto all = find_all(target);
    if (all.empty()) {
        return std::nullopt;
    }
    // With several matches the first one reported wins, so a click on a repeated text goes to the
    // earliest widget in the walk.
    return std::move(all.front());
}

bool Driver::click(const Target& target) {
    const auto found = find(target);
    if (!found) {
        return false;
    }
    click_at(center_of(*found));
    return true;
}

void Driver::click_at(Point position) {
    // The press and the release go in separate batches. An application settles in between and may
    // rebuild its view, yet the release still lands on the same position, as the target is not
    // looked up again.
    send({Event{mouse::Event{mouse::CursorMoved{position}}},
          Event{mouse::Event{mouse::ButtonPressed{mouse::Button::Left}}}});
    send({Event{mouse::Event{mouse::ButtonReleased{mouse::Button::Left}}}});
}

bool Driver::hover(const Target& target) {
    const auto found = find(target);
    if (!found) {
        return false;
    }
    move_to(center_of(*found));
    return true;
}

void Driver::move_to(Point position) {
    send({Event{mouse::Event{mouse::CursorMoved{position}}}});
}

void Driver::leave() {
    send({Event{mouse::Event{mouse::CursorLeft{}}}});
}

bool Driver::scroll(const Target& target, Vector lines) {
    const auto found = find(target);
    if (!found) {
        return false;
    }
    move_to(center_of(*found));
    // Callers count downwards as positive while the wheel event counts the other way, so both axes
    // are negated: {0, 5} is sent as {0, -5}.
    send({Event{mouse::Event{mouse::WheelScrolled{{-lines.x, -lines.y}, false}}}});
    return true;
}

void Driver::type(std::string_view text) {
    const Graphemes characters(text);
    // Steps by grapheme rather than by byte, so a letter followed by a combining accent is one key
    // press carrying both.
    for (std::size_t i = 0; i < characters.count(); ++i) {
        press(key_for(characters.slice(i, i + 1)));
    }
}

void Driver::press(Key key, Modifiers modifiers) {
    // The text is worked out before the key is given away: the press takes a copy of the key and
    // the release takes the key itself.
    std::string text = text_of(key, modifiers);
    send({Event{keyboard::Event{keyboard::KeyPressed{key, modifiers, std::move(text)}}}});
    send({Event{keyboard::Event{keyboard::KeyReleased{std::move(key), modifiers}}}});
}

void Driver::compose(std::string preedit, std::optional<std::size_t> cursor_byte) {
    send({Event{ime::Event{ime::Preedit{std::move(preedit), cursor_byte}}}});
}

void Driver::commit(std::string text) {
    send({Event{ime::Event{ime::Commit{std::move(text)}}}});
}

bool Driver::focus(const WidgetId& id) {
    FocusById operation(id);
    run(operation);
    return operation.found();
}

std::optional<WidgetId> Driver::focused() {
    QueryFocused query;
    run(query);
    return query.focused();
}

std::optional<Vector> Driver::scroll_offset(const WidgetId& id) {
    struct Query final : Operation {
        const WidgetId* target = nullptr;
        std::optional<Vector> offset;
        void scrollable(ScrollableState& state, const WidgetId* id, Rect, Rect, Vector) override {
            // The first scrollable with the id settles the answer; later ones with the same id are
            // ignored. With no match the offset stays empty, which differs from an offset of zero.
            if (!offset && id != nullptr && *id == *target) {
                offset = state.offset();
            }
        }
    } query;
    query.target = &id;
    run(query);
    return query.offset;
}

std::optional<Rect> Driver::input_caret() {
    QueryInputCaret query;
    run(query);
    return query.caret();
}

void Driver::run(Operation& operation) {
    interface().operate(renderer(), operation);
}

std::vector<DrawnPrimitive> Driver::drawn() {
    // Draws the current view afresh with the tracked cursor, so hover looks are included. No event
    // is sent and no time passes.
    RecordingRenderer recording(renderer());
    interface().draw(recording, style(), cursor_);
    return recording.take();
}

std::vector<std::string> Driver::drawn_texts() {
    std::vector<std::string> texts;
    for (const auto& primitive : drawn()) {
        if (primitive.kind == DrawnPrimitive::Kind::Text && primitive.text) {
            texts.push_back(primitive.text->text());
        }
    }
    return texts;
}

std::optional<DrawnPrimitive> Driver::drawn_text(std::string_view text) {
    for (auto& primitive : drawn()) {
        if (primitive.kind == DrawnPrimitive::Kind::Text && primitive.text &&
            primitive.text->text() == text) {
            return primitive;
        }
    }
    return std::nullopt;
}

void Driver::track_cursor(std::span<const Event> events) {
    // The last pointer move or leave in the batch decides the cursor; other events leave it as it
    // was.
    for (const Event& event : events) {
        if (const auto* moved = mouse_event<mouse::CursorMoved>(event)) {
            cursor_ = Cursor::at(moved->position);
        } else if (mouse_event<mouse::CursorLeft>(event) != nullptr) {
            cursor_ = Cursor::unavailable();
        }
    }
}

// The comma expression makes sure the GUI application exists before settings_ is initialized. As
// settings_ is the first member declared, that also puts it ahead of the renderer's construction.
ViewSimulator::ViewSimulator(Element view, SimulatorSettings settings)
    : settings_((ensure_gui_application(), std::move(settings))), theme_(settings_.theme) {
    renderer_.set_text_defaults(settings_.text);
    show(std::move(view));
}

ViewSimulator::~ViewSimulator() = default;

void ViewSimulator::show(Element view) {
    // The old interface gives up its widget state before it is destroyed, and the new one is built
    // from that state. The first call, from the constructor, has no old interface and starts from
    // an empty tree.
    Tree cache = ui_ ? std::move(*ui_).into_cache() : Tree::empty();
    ui_.reset();
    ui_.emplace(std::move(view), settings_.window, std::move(cache), renderer_);
    ui_->set_theme(theme_);
    // As in the loop, a new view is drawn at the next frame, and its widgets see that frame.
    pending_ = pending_.merged(RedrawRequest::next_frame());
}

void ViewSimulator::set_theme(const Theme& theme) {
    theme_ = theme;
    ui_->set_theme(theme);
}

bool ViewSimulator::frame_pending() const {
    return !pending_.is_wait();
}

void ViewSimulator::resize(Size window) {
    // Remembered as well as sent, so that the next show lays its view out at the new size.
    settings_.window = window;
    send({Event{window::Event{window::Resized{window}}}});
}

void ViewSimulator::send(std::span<const Event> events) {
    const UpdateOutcome outcome = ui_->update(events, cursor_, renderer_, clipboard_, published_);
    track_cursor(events);
    pending_ = pending_.merged(outcome.redraw);
}

int ViewSimulator::advance(std::chrono::nanoseconds span) {
    int frames = 0;
    const Instant end = now_ + span;
    while (now_ < end) {
        // Time moves in whole refreshes and may end slightly past the span: 100 ms takes six steps
        // and ends at 100.000002 ms. A span of zero or less takes no step.
        now_ += kRefresh;
        const auto at = pending_.instant();
        if (pending_.is_next_frame() || (at && *at <= now_)) {
            // Cleared before the frame is sent, because send merges in what the widgets ask for
            // next. Clearing it afterwards would drop an animation's request for its following
            // frame.
            pending_ = RedrawRequest::wait();
            send({Event{window::Event{window::RedrawRequested{now_}}}});
            ++frames;
        }
    }
    return frames;
}

AppSimulatorBase::AppSimulatorBase(Program program, SimulatorSettings settings, Task initial)
    : window_((ensure_gui_application(), settings.window)), pool_(2) {
    window_.renderer().set_text_defaults(settings.text);
    // The loop is given the window, clock and pool, so it is created after them and, in the
    // destructor, released before them. The first frame is painted here, which keeps it out of the
    // count a later advance returns.
    loop_ = std::make_unique<Loop>(std::move(program), window_, clock_, pool_);
    loop_->start(std::move(initial));
    settle();
    if (window_.frame_due(clock_.now())) {
        window_.frame(clock_.now());
    }
}

AppSimulatorBase::~AppSimulatorBase() {
    loop_.reset();
}

void AppSimulatorBase::send(std::span<const Event> events) {
    // As on the host window, the window's cursor is where the batch's pointer events left it.
    track_cursor(events);
    window_.set_cursor(cursor_);
    window_.send(events);
    settle();
}

void AppSimulatorBase::settle() {
    // Bounded: a program that keeps queueing messages to itself would never settle.
    for (int i = 0; i < 100 && clock_.run_due(); ++i) {
    }
}

int AppSimulatorBase::advance(std::chrono::nanoseconds span) {
    int frames = 0;
    const Instant end = clock_.now() + span;
    while (clock_.now() < end) {
        clock_.advance(kRefresh);
        // Due timers and messages are handled before the frame check, so a change they cause can
        // be painted in the same step. Each step paints at most one frame.
        settle();
        if (window_.frame_due(clock_.now())) {
            window_.frame(clock_.now());
            ++frames;
        }
    }
    return frames;
}

bool AppSimulatorBase::wait_until(const std::function<bool()>& done) {
    // Gives up after 500 waits of up to 10 ms, about five seconds when nothing wakes the clock.
    // The condition is tested before the first wait and once more for the result, so it must give
    // the same answer when asked again.
    for (int i = 0; i < 500 && !done(); ++i) {
        clock_.wait_for_wake(std::chrono::milliseconds(10));
        settle();
    }
    return done();
}

}  // namespace qm::ui::testing
