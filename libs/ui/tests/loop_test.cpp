#include <gtest/gtest.h>

#include <quillmarsh/ui/core/spring.hpp>
#include <quillmarsh/ui/qt/headless_window.hpp>
#include <quillmarsh/ui/runtime/loop.hpp>

#include "loop_fixture.hpp"

namespace qm::ui {
namespace {

using namespace std::chrono_literals;
using testing::Headless;

// Records every message; its subscriptions are whatever the test puts in `subscribe`.
struct Recorder {
    struct Message {
        std::string text;
        std::optional<Instant> at;
    };
    std::vector<Message> seen;
    std::function<Task(const Message&)> reply;
    std::function<Subscription(const Recorder&)> subscribe;

    Task update(Message m) {
        seen.push_back(m);
        return reply ? reply(m) : Task::none();
    }
    ElementOf<Message> view() const { return testing::empty_view(); }
    Subscription subscription() const { return subscribe ? subscribe(*this) : Subscription{}; }

    std::vector<std::string> texts() const {
        std::vector<std::string> out;
        for (const auto& m : seen) {
            out.push_back(m.text);
        }
        return out;
    }
};
static_assert(Application<Recorder>);

Recorder::Message msg(std::string text) {
    return {std::move(text), std::nullopt};
}

TEST(Loop, ABatchUpdatesOncePerMessageThenViewsAndPaintsOnce) {
    Headless h;
    Recorder app;
    Loop loop(program_of(app), h.window, h.clock, h.pool);
    loop.start();
    EXPECT_EQ(loop.stats().views, 1u);
    EXPECT_EQ(h.drive(50ms), 1) << "the first view is painted once";

    loop.queue(msg("a"));
    loop.queue(msg("b"));
    loop.queue(msg("c"));
    loop.queue(std::string("not this program's message"));
    h.clock.run_due();
    EXPECT_EQ(app.texts(), (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_EQ(loop.stats().updates, 4u);
    EXPECT_EQ(loop.stats().views, 2u);
    EXPECT_EQ(h.drive(1s), 1) << "one repaint for the batch, then idle";
    EXPECT_EQ(h.window.paints(), 2);
}

TEST(Loop, ImmediateMessagesWindowAndWidgetActionsAndExit) {
    Headless h;
    Recorder app;
    app.reply = [](const Recorder::Message& m) -> Task {
        if (m.text == "start") {
            return Task::batch({
                Task::done(msg("first")),
                Task::window([](Window& w) {
                    w.set_title("QuillMarsh");
                    w.set_min_size({640, 480});
                    w.activate();
                }),
                Task::widgets([](UserInterface& ui, Renderer&) -> std::optional<Message> {
                    return Recorder::Message{"width " + std::to_string(int(ui.window().width)),
                                             std::nullopt};
                }),
                Task::done(msg("second")),
            });
        }
        if (m.text == "quit") {
            return Task::exit();
        }
        return Task::none();
    };
    Loop loop(program_of(app), h.window, h.clock, h.pool);
    loop.start(Task::done(msg("start")));
    h.clock.run_due();
    h.clock.run_due();
    EXPECT_EQ(app.texts(), (std::vector<std::string>{"start", "first", "second", "width 320"}));
    EXPECT_EQ(h.window.title(), "QuillMarsh");
    EXPECT_EQ(h.window.min_size(), (Size{640, 480}));
    EXPECT_EQ(h.window.activations(), 1);

    loop.queue(msg("quit"));
    loop.queue(msg("after quit"));
    h.clock.run_due();
    EXPECT_TRUE(loop.exit_requested());
    EXPECT_TRUE(h.clock.quit_requested());
    EXPECT_EQ(app.seen.back().text, "quit");
}

TEST(Loop, KeptTimersKeepTheirPhaseAndRemovedOnesStop) {
    Headless h;
    Recorder app;
    bool fast = true;
    bool slow = true;
    app.subscribe = [&](const Recorder&) {
        return Subscription::batch({
            fast ? Subscription::every(100ms,
                                       [](Instant t) {
                                           return Message(Recorder::Message{"fast", t});
                                       })
                 : Subscription::none(),
            slow ? Subscription::every(250ms,
                                       [](Instant t) {
                                           return Message(Recorder::Message{"slow", t});
                                       })
                 : Subscription::none(),
            // The same identity twice runs once.
            slow ? Subscription::every(250ms,
                                       [](Instant t) {
                                           return Message(Recorder::Message{"slow twin", t});
                                       })
                 : Subscription::none(),
        });
    };
    const Instant t0 = h.clock.now();
    Loop loop(program_of(app), h.window, h.clock, h.pool);
    loop.start();
    EXPECT_EQ(h.clock.wake_at(), t0 + 100ms);

    // An update at 60 ms keeps both timers: they are not restarted.
    h.clock.set_now(t0 + 60ms);
    loop.queue(msg("unrelated"));
    h.clock.run_due();
    EXPECT_EQ(loop.stats().subscription_starts, 2u);

    for (auto t = t0 + 100ms; t <= t0 + 500ms; t += 50ms) {
        h.clock.set_now(t);
        h.clock.run_due();
    }
    std::vector<std::pair<std::string, std::chrono::milliseconds>> ticks;
    for (const auto& m : app.seen) {
        if (m.at) {
            ticks.emplace_back(m.text,
                               std::chrono::duration_cast<std::chrono::milliseconds>(*m.at - t0));
        }
    }
    const std::vector<std::pair<std::string, std::chrono::milliseconds>> want{
        {"fast", 100ms}, {"fast", 200ms}, {"slow", 250ms}, {"fast", 300ms},
        {"fast", 400ms}, {"fast", 500ms}, {"slow", 500ms}};
    // Ticks due together come in identity order; compare as sets per instant.
    auto sorted = [](auto v) {
        std::sort(v.begin(), v.end(), [](auto& a, auto& b) {
            return std::tie(a.second, a.first) < std::tie(b.second, b.first);
        });
        return v;
    };
    EXPECT_EQ(sorted(ticks), sorted(want));

    // Removing the fast timer stops it; the slow one goes on.
    fast = false;
    loop.queue(msg("drop fast"));
    h.clock.run_due();
    app.seen.clear();
    h.clock.set_now(t0 + 1s);
    h.clock.run_due();
    EXPECT_EQ(app.texts(), (std::vector<std::string>{"slow"}));
    EXPECT_EQ(loop.running_subscriptions(), (std::vector<std::string>{"every/250000000/"}));

    // Nothing left: no wake-up is scheduled at all.
    slow = false;
    loop.queue(msg("drop slow"));
    h.clock.run_due();
    EXPECT_FALSE(h.clock.wake_at().has_value());
    EXPECT_TRUE(loop.running_subscriptions().empty());
}

TEST(Loop, WindowEventsCloseRequestsAndThemeChangesBecomeMessages) {
    struct Case {
        const char* name;
        bool subscribe_close;
        bool want_exit;
    };
    for (const Case c : {Case{"the application decides", true, false},
                         Case{"no handler: the program ends", false, true}}) {
        SCOPED_TRACE(c.name);
        Headless h;
        Recorder app;
        app.subscribe = [&](const Recorder&) {
            return Subscription::batch({
                c.subscribe_close
                    ? Subscription::on_close_request([] { return Message(msg("close")); })
                    : Subscription::none(),
                Subscription::on_theme_change(
                    [](bool dark) { return Message(msg(dark ? "dark" : "light")); }),
                Subscription::on_event("focus",
                                       [](const Event& e, bool captured) -> std::optional<Message> {
                                           if (window_event<window::Focused>(e)) {
                                               return msg(captured ? "focus captured" : "focus");
                                           }
                                           return std::nullopt;
                                       }),
            });
        };
        Loop loop(program_of(app), h.window, h.clock, h.pool);
        loop.start();
        const Event focus{window::Event{window::Focused{}}};
        h.window.send(std::span(&focus, 1));
        h.window.set_dark(true);
        const Event close{window::Event{window::CloseRequested{}}};
        h.window.send(std::span(&close, 1));
        EXPECT_EQ(loop.exit_requested(), c.want_exit);
        std::vector<std::string> want{"focus", "dark"};
        if (c.subscribe_close) {
            want.push_back("close");
        }
        EXPECT_EQ(app.texts(), want);
    }
}

// A widget with one spring: a press aims it at 1, a second press back at 0; it steps on
// redraw requests and asks for frames only while the spring moves.
struct SpringState {
    std::optional<Instant> clock;
    std::array<motion::WidgetSpring, 1> springs{};
};
class SpringyBox final : public Widget {
  public:
    using message_type = NoMessage;

    explicit SpringyBox(int* steps) : steps_(steps) {}
    Lengths size() const override { return {Length::fixed(20), Length::fixed(20)}; }
    Node layout(Tree&, Renderer&, const Limits&) const override { return Node::leaf({20, 20}); }
    void draw(const Tree&, Renderer&, const Style&, Layout, Cursor, const Rect&) const override {}
    StateTag state_tag() const override { return state_tag_of<SpringState>(); }
    std::any new_state() const override { return SpringState{}; }
    void on_event(Tree& tree, const Event& event, Layout, Cursor, Renderer&, Shell& shell,
                  const Rect&) const override {
        auto& state = tree.state_as<SpringState>();
        if (const auto* redraw = window_event<window::RedrawRequested>(event)) {
            ++*steps_;
            if (motion::step_spring_group(state.clock, state.springs, redraw->now)) {
                shell.request_redraw();
            }
        } else if (mouse_event<mouse::ButtonPressed>(event)) {
            auto& spring = state.springs[0];
            spring.target = spring.target == 0.0f ? 1.0f : 0.0f;
            shell.request_redraw();
        }
    }

  private:
    int* steps_;
};

TEST(FrameClock, FramesRunWhileAWidgetSpringMovesAndStopAtRest) {
    Headless h;
    int steps = 0;
    struct App {
        using Message = int;
        int* steps;
        Task update(int) { return {}; }
        ElementOf<int> view() const { return SpringyBox(steps); }
        Subscription subscription() const { return {}; }
    } app{&steps};
    Loop loop(program_of(app), h.window, h.clock, h.pool);
    loop.start();
    EXPECT_EQ(h.drive(1s), 1);

    const Event press{mouse::Event{mouse::ButtonPressed{mouse::Button::Left}}};
    h.window.send(std::span(&press, 1));
    const int moving = h.drive(1s);
    EXPECT_GT(moving, 10) << "a (600, 46, 1) spring moves for a good part of a second";
    EXPECT_LT(moving, 60) << "and rests before the second is over";
    EXPECT_EQ(h.drive(2s), 0) << "at rest the clock stops";
    EXPECT_EQ(loop.stats().views, 1u) << "widget animation needs no new view";
}

// Asks, when pressed, for one redraw at a fixed instant (a caret blink, a delayed hover).
class WakeLater final : public Widget {
  public:
    using message_type = NoMessage;

    explicit WakeLater(Instant at) : at_(at) {}
    Lengths size() const override { return {Length::fixed(20), Length::fixed(20)}; }
    Node layout(Tree&, Renderer&, const Limits&) const override { return Node::leaf({20, 20}); }
    void draw(const Tree&, Renderer&, const Style&, Layout, Cursor, const Rect&) const override {}
    void on_event(Tree&, const Event& event, Layout, Cursor, Renderer&, Shell& shell,
                  const Rect&) const override {
        if (mouse_event<mouse::ButtonPressed>(event)) {
            shell.request_redraw_at(at_);
        }
    }

  private:
    Instant at_;
};

TEST(FrameClock, ARedrawAtAnInstantIsOneFrameThen) {
    Headless h;
    const Instant start = h.clock.now();
    struct App {
        using Message = int;
        Instant at;
        Task update(int) { return {}; }
        ElementOf<int> view() const { return WakeLater(at); }
        Subscription subscription() const { return {}; }
    } app{start + 1500ms};
    Loop loop(program_of(app), h.window, h.clock, h.pool);
    loop.start();
    EXPECT_EQ(h.drive(1s), 1);

    const Event press{mouse::Event{mouse::ButtonPressed{mouse::Button::Left}}};
    h.window.send(std::span(&press, 1));
    EXPECT_FALSE(h.window.frame_due(h.clock.now())) << "not before the instant";
    EXPECT_EQ(h.drive(1s), 1) << "one frame, at the instant";
    EXPECT_EQ(h.drive(2s), 0);
}

// An application animating one number with a spring through the frame subscription.
struct Animated {
    struct Message {
        std::variant<float, Instant> what;  // a new target, or a frame
    };
    motion::SpringValue value = motion::SpringValue::from_to(motion::SPRING_STANDARD, 0.0f, 0.0f);
    int frames_seen = 0;

    Task update(Message m) {
        if (const float* target = std::get_if<float>(&m.what)) {
            value.retarget(*target);
        } else {
            ++frames_seen;
            value.advance(std::get<Instant>(m.what));
        }
        return {};
    }
    ElementOf<Message> view() const { return testing::empty_view(); }
    Subscription subscription() const {
        if (value.is_settled()) {
            return {};
        }
        return Subscription::frames([](Instant t) { return ui::Message(Message{t}); });
    }
};

TEST(FrameClock, FrameSubscriptionRunsOnlyWhileTheSpringMoves) {
    Headless h;
    Animated app;
    Loop loop(program_of(app), h.window, h.clock, h.pool);
    loop.start();
    EXPECT_EQ(h.drive(1s), 1);
    EXPECT_EQ(h.drive(1s), 0) << "idle: no frames";

    loop.queue(Animated::Message{1.0f});
    const int frames = h.drive(1s);
    EXPECT_TRUE(app.value.is_settled());
    EXPECT_EQ(app.value.position, 1.0f);
    // Every frame after the message steps the spring, the last one settles it; then the
    // clock stops.
    EXPECT_EQ(frames, app.frames_seen);
    EXPECT_GT(frames, 10);
    EXPECT_LT(frames, 60);
    EXPECT_EQ(loop.stats().paints, static_cast<std::uint64_t>(loop.stats().frames));
    EXPECT_EQ(h.drive(3s), 0);
    EXPECT_TRUE(loop.running_subscriptions().empty());
}

}  // namespace
}  // namespace qm::ui
