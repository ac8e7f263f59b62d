#pragma once

#include <chrono>
#include <concepts>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <quillmarsh/ui-testing/find.hpp>
#include <quillmarsh/ui/core/recording.hpp>
#include <quillmarsh/ui/core/user_interface.hpp>
#include <quillmarsh/ui/qt/headless_window.hpp>
#include <quillmarsh/ui/runtime/application.hpp>
#include <quillmarsh/ui/runtime/executor.hpp>
#include <quillmarsh/ui/runtime/loop.hpp>

namespace qm::ui::testing {

struct SimulatorSettings {
    Size window{800, 600};
    TextDefaults text{};
    // The theme of a view shown alone (an application names its own).
    Theme theme{};
};

// Drives a built view like a user would, and reads back what it shows. Shared by the view
// simulator (`Simulator`) and the application simulator (`AppSimulator`), which differ in
// where events go and what happens to the messages.
//
// Pointer actions move the cursor to the centre of the target first. Finding by id or text
// sees every widget that reports itself to operations (containers, buttons, fields, texts,
// scrollables); a target inside a scrolled area is found where it is shown. Actions return
// whether they found their target.
class Driver {
  public:
    virtual ~Driver() = default;

    std::vector<Found> find_all(const Target& target);
    std::optional<Found> find(const Target& target);
    bool exists(const Target& target) { return find(target).has_value(); }

    // Press and release the left button at the target's centre.
    bool click(const Target& target);
    void click_at(Point position);
    // Move the pointer onto the target (hover).
    bool hover(const Target& target);
    void move_to(Point position);
    // The pointer leaves the window.
    void leave();
    // Wheel lines (positive y scrolls down, as a wheel turned towards the user) over the
    // target.
    bool scroll(const Target& target, Vector lines);
    // One key press and release per character, each carrying its text.
    void type(std::string_view text);
    // A named key or a character, pressed and released.
    void press(Key key, Modifiers modifiers = {});
    // The input method composes, then commits.
    void compose(std::string preedit, std::optional<std::size_t> cursor_byte = std::nullopt);
    void commit(std::string text);

    // Focus operations, as the application's tasks run them.
    bool focus(const WidgetId& id);
    std::optional<WidgetId> focused();
    // How far the scrollable with `id` is scrolled.
    std::optional<Vector> scroll_offset(const WidgetId& id);
    // Where the focused text field's caret is shown (what the input method is told).
    std::optional<Rect> input_caret();
    void run(Operation& operation);

    // What the view draws now, recorded primitive by primitive.
    std::vector<DrawnPrimitive> drawn();
    // The texts drawn, in drawing order.
    std::vector<std::string> drawn_texts();
    // The first text primitive showing exactly `text`.
    std::optional<DrawnPrimitive> drawn_text(std::string_view text);

    // Events straight to the view, as the window would hand them over.
    virtual void send(std::span<const Event> events) = 0;
    void send(std::initializer_list<Event> events) {
        send(std::span(events.begin(), events.size()));
    }
    // Lets time pass on a 60 Hz display: delivers the frames asked for in that time (the
    // widgets step their animations) and returns how many.
    virtual int advance(std::chrono::nanoseconds span) = 0;
    virtual Instant now() const = 0;

    virtual UserInterface& interface() = 0;
    virtual Renderer& renderer() = 0;
    virtual Style style() const = 0;
    Cursor cursor() const { return cursor_; }

  protected:
    // Keeps the cursor where pointer events put it.
    void track_cursor(std::span<const Event> events);

    Cursor cursor_ = Cursor::unavailable();
};

// A view shown alone, as a screen's tests use it: the messages its widgets publish are kept
// for the test, and `show` builds the next view (from the state the test changed) keeping the
// widget state, like the application loop does.
//
//     Simulator<Msg> sim(effects_page(state));
//     EXPECT_TRUE(sim.click(by_id("a11y:Add effect")));
//     EXPECT_EQ(sim.published(), std::vector<Msg>{Msg{AddEffect{}}});
class ViewSimulator : public Driver {
  public:
    explicit ViewSimulator(Element view, SimulatorSettings settings = {});
    ~ViewSimulator() override;

    void show(Element view);
    void set_theme(const Theme& theme);
    // The published messages, erased, in order.
    const std::vector<Message>& messages() const { return published_; }
    std::vector<Message> take_messages() { return std::move(published_); }
    // A frame is due: the view is new, or a widget asked for one it has not had yet.
    bool frame_pending() const;
    // Rebuilt (laid out) after a resize, or because a widget asked for it.
    void resize(Size window);
    QtRenderer& qt_renderer() { return renderer_; }
    // The view's clipboard (in memory).
    MemoryClipboard& clipboard() { return clipboard_; }

    void send(std::span<const Event> events) override;
    using Driver::send;
    int advance(std::chrono::nanoseconds span) override;
    Instant now() const override { return now_; }
    UserInterface& interface() override { return *ui_; }
    Renderer& renderer() override { return renderer_; }
    Style style() const override { return Style::of(theme_); }

  private:
    SimulatorSettings settings_;
    QtRenderer renderer_;
    MemoryClipboard clipboard_;
    Theme theme_;
    std::optional<UserInterface> ui_;
    std::vector<Message> published_;
    RedrawRequest pending_ = RedrawRequest::wait();
    Instant now_{};
};

// A view of one message type: `published` reads its messages typed.
template <typename M>
class Simulator final : public ViewSimulator {
  public:
    explicit Simulator(ElementOf<M> view, SimulatorSettings settings = {})
        : ViewSimulator(Element(std::move(view)), std::move(settings)) {}

    void show(ElementOf<M> view) { ViewSimulator::show(Element(std::move(view))); }
    // The messages published so far (each once), typed; any of another type counts as
    // undelivered.
    std::vector<M> published() {
        std::vector<M> out;
        for (Message& message : take_messages()) {
            if (auto* typed = std::any_cast<M>(&message)) {
                out.push_back(std::move(*typed));
            } else {
                report_undelivered(message, typeid(M));
            }
        }
        return out;
    }
};

// A whole application on the headless window with the real loop: events go through the loop,
// messages reach the application's update, views are rebuilt, tasks run on a small pool.
//
//     MyApp app;
//     AppSimulator sim(app);
//     sim.click(by_id("a11y:Search"));
//     sim.type("robot");
//     EXPECT_EQ(app.filter, "robot");
class AppSimulatorBase : public Driver {
  public:
    AppSimulatorBase(Program program, SimulatorSettings settings, Task initial);
    ~AppSimulatorBase() override;

    void send(std::span<const Event> events) override;
    using Driver::send;
    int advance(std::chrono::nanoseconds span) override;
    Instant now() const override { return clock_.now(); }
    UserInterface& interface() override { return loop_->interface(); }
    Renderer& renderer() override { return window_.renderer(); }
    Style style() const override { return Style::of(loop_->theme()); }

    // Runs what is due: messages queued, delivered by tasks and streams, due timers.
    void settle();
    // Waits (bounded) for work on other threads until `done` holds.
    bool wait_until(const std::function<bool()>& done);
    Loop& loop() { return *loop_; }
    HeadlessWindow& window() { return window_; }
    // The loop's clock, for tests of timers that set it by hand (then `settle`).
    ManualScheduler& clock() { return clock_; }

  private:
    HeadlessWindow window_;
    ManualScheduler clock_;
    ThreadPool pool_;
    std::unique_ptr<Loop> loop_;
};

// `received` reads the messages that reached the application's update, in order (for
// message types that can be copied).
template <Application A>
class AppSimulator final : public AppSimulatorBase {
  public:
    using M = typename A::Message;

    explicit AppSimulator(A& app, SimulatorSettings settings = {}, Task initial = {})
        : AppSimulator(app, std::make_shared<std::vector<M>>(), std::move(settings),
                       std::move(initial)) {}

    const std::vector<M>& received() const { return *received_; }
    void clear_received() { received_->clear(); }

  private:
    AppSimulator(A& app, std::shared_ptr<std::vector<M>> received, SimulatorSettings settings,
                 Task initial)
        : AppSimulatorBase(recording(app, received), std::move(settings), std::move(initial)),
          received_(std::move(received)) {}

    static Program recording(A& app, const std::shared_ptr<std::vector<M>>& received) {
        Program program = program_of(app);
        if constexpr (std::copy_constructible<M>) {
            program.update = [update = std::move(program.update),
                              log = received](Message message) -> Task {
                if (const auto* typed = std::any_cast<M>(&message)) {
                    log->push_back(*typed);
                }
                return update(std::move(message));
            };
        }
        return program;
    }

    std::shared_ptr<std::vector<M>> received_;
};

}  // namespace qm::ui::testing
