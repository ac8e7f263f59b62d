/*
 * Runs small applications through the headless AppSimulator and checks what the loop does with
 * messages, tasks, timers, window events and animation frames. A test queues messages or sends
 * input, lets the loop work with settle(), advance() or run_due(), and then compares the
 * application's own record with the loop's counters and the window's paints. Recorder serves the
 * message and subscription tests, with replies and subscriptions plugged in as functions. The
 * frame tests use widgets and applications that ask for redraws in different ways: a spring in
 * widget state, one fixed instant, or a frame subscription. The counters run on from construction,
 * so they include the first view and paint.
 */
#include <gtest/gtest.h>

#include <quillmarsh/ui-testing/simulator.hpp>
#include <quillmarsh/ui/core/spring.hpp>
#include <quillmarsh/ui/widgets/button.hpp>
#include <quillmarsh/ui/widgets/container.hpp>
#include <quillmarsh/ui/widgets/flex.hpp>
#include <quillmarsh/ui/widgets/space.hpp>
#include <quillmarsh/ui/widgets/text.hpp>

namespace qm::ui {
namespace {

using namespace std::chrono_literals;
using testing::AppSimulator;
using testing::by_id;

// Records every message and shows the last one; its subscriptions are whatever the test puts
// in `subscribe`.
struct Recorder {
    struct Message {
        std::string text;
        // Set by the timer callbacks, which receive an instant; msg() leaves it empty, and the
        // timer test uses that to tell ticks from queued messages.
        std::optional<Instant> at;
    };
    std::vector<Message> seen;
    // Picks the task for a message. Left empty, update() answers with Task::none(), which still
    // counts as a possible change and so leads to a new view.
    std::function<Task(const Message&)> reply;
    // Builds the subscription set from the current state; left empty, the application subscribes
    // to nothing.
    std::function<Subscription(const Recorder&)> subscribe;

    Task update(Message m) {
        // Recorded before reply runs, so a message answered with Task::unchanged() or Task::exit()
        // still ends up in seen.
        seen.push_back(m);
        return reply ? reply(m) : Task::none();
    }
    ElementOf<Message> view() const {
        // Only the "last" text depends on the state; the fixed space below it stays the same from
        // view to view, which lets a test check that a repaint stops near the text.
        return Column<NoMessage>{}
            .push(Container(Text(seen.empty() ? "" : seen.back().text)).id("last"))
            .push(Space(Length::fixed(300), Length::fixed(150)));
    }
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

TEST(Loop, ABatchUpdatesOncePerMessageThenViewsOnceAndRepaintsWhatChanged) {
    Recorder app;
    AppSimulator sim(app, {.window = {320, 200}});
    const Loop& loop = sim.loop();
    EXPECT_EQ(loop.stats().views, 1u);
    EXPECT_EQ(sim.window().paints(), 1) << "the first view is painted whole";
    EXPECT_EQ(sim.window().last_painted(), (Rect{0, 0, 320, 200}));

    sim.loop().queue(msg("a"));
    sim.loop().queue(msg("b"));
    sim.loop().queue(msg("c"));
    // A std::string is not a Recorder::Message, so it never reaches update() and texts() lacks it,
    // yet the loop counts it: four queued messages give 4 updates and three recorded texts.
    sim.loop().queue(std::string("not this program's message"));
    sim.settle();
    EXPECT_EQ(app.texts(), (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_EQ(loop.stats().updates, 4u);
    // One view from construction plus one for the whole batch of four.
    EXPECT_EQ(loop.stats().views, 2u);
    EXPECT_EQ(sim.advance(1s), 1) << "one frame for the batch, then idle";
    EXPECT_EQ(sim.window().paints(), 2);
    // Only the text that changed is painted again.
    const Rect last = sim.find(by_id("last"))->bounds;
    ASSERT_TRUE(sim.window().last_painted().has_value());
    EXPECT_LE(sim.window().last_painted()->bottom(), last.bottom() + 5);

    // A message that leaves the view looking the same costs a frame but no paint.
    sim.loop().queue(msg("c"));
    // The last text was already "c", so the rebuilt view equals the one on screen although seen
    // has grown to four entries.
    sim.settle();
    EXPECT_EQ(sim.advance(1s), 1);
    EXPECT_EQ(sim.window().paints(), 2);
}

// A tick that found nothing new keeps the view: no view, no frame, no paint; a batch in which
// any update may have changed something views as usual, and so does a batch of tasks with one
// changing part.
TEST(Loop, ABatchOfUnchangedUpdatesKeepsTheViewAndAsksForNoFrame) {
    Recorder app;
    app.reply = [](const Recorder::Message& m) -> Task {
        if (m.text == "same") {
            return Task::unchanged();
        }
        if (m.text == "same twice") {
            // A batch counts as unchanged only when its parts all do: two unchanged parts keep the
            // view, while "mixed" below pairs unchanged with none() and gets a new one.
            return Task::batch({Task::unchanged(), Task::unchanged()});
        }
        if (m.text == "mixed") {
            return Task::batch({Task::unchanged(), Task::none()});
        }
        return Task::none();
    };
    AppSimulator sim(app, {.window = {320, 200}});
    const Loop& loop = sim.loop();
    sim.loop().queue(msg("shown"));
    sim.settle();
    // Uses up the frame that "shown" asked for, so that the baselines below and the later count of
    // 0 frames belong to the two "same" messages alone.
    sim.advance(1s);
    const std::uint64_t views = loop.stats().views;
    const int paints = sim.window().paints();

    sim.loop().queue(msg("same"));
    sim.loop().queue(msg("same twice"));
    sim.settle();
    EXPECT_EQ(loop.stats().views, views);
    EXPECT_EQ(sim.advance(1s), 0) << "no frame for a view that was kept";
    EXPECT_EQ(sim.window().paints(), paints);
    // Task::unchanged() is the application's word, not something the loop checks: seen.back() is
    // "same twice" by now and a new view would show it, but the text on screen stays "shown".
    EXPECT_TRUE(sim.exists(testing::by_text("shown"))) << "the kept view is the one built last";

    sim.loop().queue(msg("same"));
    sim.loop().queue(msg("mixed"));
    // Both messages fall into one batch, and one possible change is enough for it: "mixed" brings
    // the single extra view, whatever "same" answered before it.
    sim.settle();
    EXPECT_EQ(loop.stats().views, views + 1);
    EXPECT_EQ(sim.advance(1s), 1);
    EXPECT_TRUE(sim.exists(testing::by_text("mixed")));
}

TEST(Loop, ImmediateMessagesWindowAndWidgetActionsAndExit) {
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
                    // The width comes from the window size given to the simulator below. The cast
                    // to int keeps std::to_string from adding decimals: "width 320", not "width
                    // 320.000000".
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
    AppSimulator sim(app, {.window = {320, 200}}, Task::done(msg("start")));
    // The constructor has already run the start task and all that followed from it. Both done()
    // messages come ahead of the widget action's reply, though the action stands before "second"
    // in the batch.
    EXPECT_EQ(app.texts(), (std::vector<std::string>{"start", "first", "second", "width 320"}));
    EXPECT_EQ(sim.window().title(), "QuillMarsh");
    EXPECT_EQ(sim.window().min_size(), (Size{640, 480}));
    EXPECT_EQ(sim.window().activations(), 1);

    sim.loop().queue(msg("quit"));
    // Queued behind the exit in the same batch; it must not reach update(), so "quit" stays the
    // last text recorded.
    sim.loop().queue(msg("after quit"));
    sim.settle();
    EXPECT_TRUE(sim.loop().exit_requested());
    EXPECT_TRUE(sim.clock().quit_requested());
    EXPECT_EQ(app.seen.back().text, "quit");
}

TEST(Loop, KeptTimersKeepTheirPhaseAndRemovedOnesStop) {
    Recorder app;
    // The subscribe lambda holds these flags by reference, so flipping one takes effect when the
    // next message makes the loop ask for the subscriptions again.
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
    AppSimulator sim(app);
    auto& clock = sim.clock();
    Loop& loop = sim.loop();
    const Instant t0 = clock.now();
    // The earliest timer decides the wake-up: 100 ms comes before 250 ms.
    EXPECT_EQ(clock.wake_at(), t0 + 100ms);

    // An update at 60 ms keeps both timers: they are not restarted.
    clock.set_now(t0 + 60ms);
    loop.queue(msg("unrelated"));
    clock.run_due();
    // Two starts for three entries: fast and slow run, and the twin shares slow's identity. The
    // update at 60 ms adds none; a restart there would have moved the first fast tick from 100 ms
    // to 160 ms.
    EXPECT_EQ(loop.stats().subscription_starts, 2u);

    // Steps of 50 ms land exactly on each due time (100, 200, 250 and so on up to 500), so no tick
    // is late or skipped, and the runs at 150, 350 and 450 ms find nothing due.
    for (auto t = t0 + 100ms; t <= t0 + 500ms; t += 50ms) {
        clock.set_now(t);
        clock.run_due();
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
            // Orders by instant first and by name second, so the two ticks at 500 ms compare equal
            // whichever was delivered first.
            return std::tie(a.second, a.first) < std::tie(b.second, b.first);
        });
        return v;
    };
    EXPECT_EQ(sorted(ticks), sorted(want));

    // Removing the fast timer stops it; the slow one goes on.
    fast = false;
    loop.queue(msg("drop fast"));
    clock.run_due();
    // Drops the earlier ticks together with "drop fast", leaving only what arrives after the
    // removal.
    app.seen.clear();
    clock.set_now(t0 + 1s);
    // The clock jumps from 500 ms to 1 s, past slow's due times at 750 ms and 1 s, yet one run
    // gives one tick. The fast timer would have been due as well, were it still running.
    clock.run_due();
    EXPECT_EQ(app.texts(), (std::vector<std::string>{"slow"}));
    // The identity holds the period in nanoseconds: 250 ms is 250000000.
    EXPECT_EQ(loop.running_subscriptions(), (std::vector<std::string>{"every/250000000/"}));

    // Nothing left: no wake-up is scheduled at all.
    slow = false;
    loop.queue(msg("drop slow"));
    clock.run_due();
    EXPECT_FALSE(clock.wake_at().has_value());
    EXPECT_TRUE(loop.running_subscriptions().empty());
}

// A loop that was busy for several periods delivers one tick for them, not one per period, and
// its timer keeps its period from then on.
TEST(Loop, TicksMissedWhileBusyAreSkipped) {
    Recorder app;
    app.subscribe = [](const Recorder&) {
        return Subscription::every(100ms, [](Instant t) {
            return Message(Recorder::Message{"tick", t});
        });
    };
    AppSimulator sim(app);
    auto& clock = sim.clock();
    const Instant t0 = clock.now();
    clock.set_now(t0 + 550ms);
    // At 550 ms the due times 100, 200, 300, 400 and 500 ms have all passed; running three times
    // shows that no backlog is handed out one tick per run.
    for (int i = 0; i < 3; ++i) {
        clock.run_due();
    }
    ASSERT_EQ(app.seen.size(), 1u);
    // The tick carries the instant it was due, 100 ms, not the 550 ms at which it was delivered.
    EXPECT_EQ(app.seen[0].at, t0 + 100ms);
    // The next deadline counts from the late run, 550 + 100 = 650 ms; the old grid would have
    // given 600 ms.
    EXPECT_EQ(clock.wake_at(), t0 + 650ms);
    clock.set_now(t0 + 650ms);
    clock.run_due();
    ASSERT_EQ(app.seen.size(), 2u);
    EXPECT_EQ(app.seen[1].at, t0 + 650ms);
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
        Recorder app;
        app.subscribe = [&](const Recorder&) {
            // With a close handler in the batch, a close request only becomes a message and the
            // application goes on; with none() in its place, the loop takes the request as the end
            // of the program.
            return Subscription::batch({
                c.subscribe_close
                    ? Subscription::on_close_request([] { return Message(msg("close")); })
                    : Subscription::none(),
                Subscription::on_theme_change(
                    [](bool dark) { return Message(msg(dark ? "dark" : "light")); }),
                Subscription::on_event("focus",
                                       [](const Event& e, bool captured) -> std::optional<Message> {
                                           // Returning nullopt for other events sends no message,
                                           // which keeps the record free of extra entries.
                                           // Expecting the plain "focus" also checks that the
                                           // event arrives uncaptured.
                                           if (window_event<window::Focused>(e)) {
                                               return msg(captured ? "focus captured" : "focus");
                                           }
                                           return std::nullopt;
                                       }),
            });
        };
        AppSimulator sim(app);
        sim.send({Event{window::Event{window::Focused{}}}});
        sim.window().set_dark(true);
        sim.send({Event{window::Event{window::CloseRequested{}}}});
        EXPECT_EQ(sim.loop().exit_requested(), c.want_exit);
        std::vector<std::string> want{"focus", "dark"};
        if (c.subscribe_close) {
            want.push_back("close");
        }
        EXPECT_EQ(app.texts(), want);
    }
}

TEST(Loop, ThePointersShapeFollowsItWhetherOrNotAnythingIsRepainted) {
    struct Page {
        using Message = int;
        Task update(int) { return {}; }
        ElementOf<int> view() const {
            return Column<int>{}
                .push(MouseArea<int>(Space(Length::fixed(50), Length::fixed(50)))
                          .interaction(Interaction::Grab))
                .push(Container(Button<int>(Text("Go")).on_press(1)).id("go"));
        }
        Subscription subscription() const { return {}; }
    } app;
    AppSimulator sim(app);
    // The middle of the 50 by 50 mouse area, which is the first child of the column and so sits at
    // the top left.
    sim.move_to({25, 25});
    EXPECT_EQ(sim.window().interaction(), Interaction::Grab);
    ASSERT_TRUE(sim.hover(by_id("go")));
    EXPECT_EQ(sim.window().interaction(), Interaction::Pointer);
    // Past both widgets, so the shape must fall back to None instead of keeping the button's.
    sim.move_to({400, 400});
    EXPECT_EQ(sim.window().interaction(), Interaction::None);
}

// A widget with one spring: a press aims it at 1, a second press back at 0; it steps on
// redraw requests and asks for frames only while the spring moves. It draws a 20 px square
// that travels 50 px across its 80 px slot with the spring (room for the overshoot).
struct SpringState {
    // Handed to step_spring_group with each frame's instant. It is kept in the tree's state
    // between frames because the widget's own methods are const.
    std::optional<Instant> clock;
    std::array<motion::WidgetSpring, 1> springs{};
};
class SpringyBox final : public Widget {
  public:
    using message_type = NoMessage;

    // The counter is borrowed: it belongs to the test and must outlive the boxes that view()
    // builds around it.
    explicit SpringyBox(int* steps) : steps_(steps) {}
    Lengths size() const override { return {Length::fixed(80), Length::fixed(20)}; }
    Node layout(Tree&, Renderer&, const Limits&) const override { return Node::leaf({80, 20}); }
    void draw(const Tree& tree, Renderer& renderer, const Style&, Layout layout, Cursor,
              const Rect&) const override {
        const Rect b = layout.bounds();
        // Position 1 puts the square at 50 to 70 px of the 80 px slot; an overshoot up to 1.2
        // still fits, as 1.2 * 50 + 20 = 80.
        const float x = tree.state_as<SpringState>().springs[0].position * 50.0f;
        renderer.fill_quad(
            Quad{Rect{b.x + x, b.y, 20, 20}, Radius::all(4), Border{Color::rgb(0x1A1423), 2}, {}},
            Color::rgb(0xFF4FA0));
    }
    void operate(Tree&, Layout layout, Renderer&, Operation& operation) const override {
        // Static because the operation receives a pointer to it, which thus stays valid after this
        // call. Reporting the id is what lets the tests find and click the box by "springy".
        static const WidgetId id = "springy";
        operation.container(&id, layout.bounds());
    }
    // The tag, new_state() and the state_as calls in draw() and on_event() must all name the same
    // type; change them together.
    StateTag state_tag() const override { return state_tag_of<SpringState>(); }
    std::any new_state() const override { return SpringState{}; }
    void on_event(Tree& tree, const Event& event, Layout, Cursor, Renderer&, Shell& shell,
                  const Rect&) const override {
        auto& state = tree.state_as<SpringState>();
        if (const auto* redraw = window_event<window::RedrawRequested>(event)) {
            // Counts the redraws handed to this box, including one that finds the spring at rest.
            ++*steps_;
            // Steps the springs up to this frame's instant; the result says whether another frame
            // is needed. Once it is false nothing asks again, and the frames stop.
            if (motion::step_spring_group(state.clock, state.springs, redraw->now)) {
                shell.request_redraw();
            }
        } else if (mouse_event<mouse::ButtonPressed>(event)) {
            auto& spring = state.springs[0];
            // Only the target flips, so a press in mid-motion turns the square round from where it
            // is. The redraw request after it is needed to start the chain, since the spring is
            // stepped nowhere but in the redraw branch.
            spring.target = spring.target == 0.0f ? 1.0f : 0.0f;
            shell.request_redraw();
        }
    }

  private:
    int* steps_;
};

// The springy box beside a large card that never changes.
struct SpringyPage {
    using Message = int;
    int* steps;
    Task update(int) { return {}; }
    ElementOf<int> view() const {
        return Row<NoMessage>{}
            .push(SpringyBox(steps))
            .push(Container(Space(Length::fixed(200), Length::fixed(150)))
                      .id("card")
                      .style([](const Style&) {
                          return ContainerStyle{.background = Color::rgb(0xB6F23A),
                                                .border = Border{Color::rgb(0x1A1423), 3},
                                                .radius = Radius::all(12)};
                      }));
    }
    Subscription subscription() const { return {}; }
};

TEST(FrameClock, AWidgetSpringRunsFramesThatRepaintOnlyWhatMovesUntilItRests) {
    int steps = 0;
    SpringyPage app{&steps};
    AppSimulator sim(app, {.window = {320, 200}});
    // The simulator delivered the first frame while it was being built, so a second of idle time
    // adds none.
    EXPECT_EQ(sim.advance(1s), 0) << "idle: no frames";
    const int first_paints = sim.window().paints();

    ASSERT_TRUE(sim.click(by_id("springy")));
    const Rect card = sim.find(by_id("card"))->bounds;
    int moving = 0;
    // Sixty steps of one 60 Hz period make up a second; advancing one period at a time lets each
    // paint be checked on its own.
    for (int i = 0; i < 60; ++i) {
        const int paints = sim.window().paints();
        moving += sim.advance(16'666'667ns);
        // Each paint covers the square's old and new places, never the card beside it.
        if (sim.window().paints() > paints) {
            EXPECT_LE(sim.window().last_painted()->right(), card.x) << "frame " << i;
        }
    }
    EXPECT_GT(moving, 10) << "a (600, 46, 1) spring moves for a good part of a second";
    EXPECT_LT(moving, 60) << "and rests before the second is over";
    // The click itself paints nothing and a frame paints at most once, so the paints since the
    // baseline cannot outnumber the frames.
    EXPECT_LE(sim.window().paints() - first_paints, moving);
    EXPECT_EQ(sim.advance(2s), 0) << "at rest the clock stops";
    EXPECT_EQ(sim.loop().stats().views, 1u) << "widget animation needs no new view";
}

// Counts the frames it is handed; asks for none itself.
class FrameWatcher final : public Widget {
  public:
    using message_type = NoMessage;
    explicit FrameWatcher(int* frames) : frames_(frames) {}
    Lengths size() const override { return {Length::fixed(10), Length::fixed(10)}; }
    Node layout(Tree&, Renderer&, const Limits&) const override { return Node::leaf({10, 10}); }
    void draw(const Tree&, Renderer&, const Style&, Layout, Cursor, const Rect&) const override {}
    void on_event(Tree&, const Event& event, Layout, Cursor, Renderer&, Shell&,
                  const Rect&) const override {
        *frames_ += window_event<window::RedrawRequested>(event) != nullptr ? 1 : 0;
    }

  private:
    int* frames_;
};

// In a list, a widget takes the frame after it was built or rebuilt, and after it asked for
// one; the frames another item's animation runs pass it by.
TEST(FrameClock, AListHandsFramesToItemsThatAreNewRebuiltOrAsked) {
    struct Page {
        using Message = int;
        int* watched;
        int* steps;
        Task update(int) { return {}; }
        ElementOf<int> view() const {
            return Column<NoMessage>{}.push(FrameWatcher(watched)).push(SpringyBox(steps));
        }
        Subscription subscription() const { return {}; }
    };
    int watched = 0;
    int steps = 0;
    Page app{&watched, &steps};
    AppSimulator sim(app);
    EXPECT_EQ(watched, 1) << "built: the first frame";
    ASSERT_TRUE(sim.click(by_id("springy")));
    EXPECT_GT(sim.advance(1s), 10);
    EXPECT_GT(steps, 10);
    EXPECT_EQ(watched, 1) << "the spring's frames are not its business";
    // update() returns a default Task, which does not count as unchanged, so this message rebuilds
    // the view, and that earns the watcher its second frame. The spring is at rest by then, so no
    // further frames follow.
    sim.loop().queue(1);
    sim.settle();
    EXPECT_EQ(sim.advance(1s), 1);
    EXPECT_EQ(watched, 2) << "rebuilt: the next frame";
}

TEST(FrameClock, PaintingOnlyWhatChangedLeavesTheSamePixelsAsPaintingEverything) {
    int steps = 0;
    SpringyPage app{&steps};
    AppSimulator sim(app, {.window = {320, 200}});
    ASSERT_TRUE(sim.click(by_id("springy")));
    // The first stop, 100 ms after the click, catches the square in motion; the second, 2 s later,
    // finds it at rest.
    for (const std::chrono::milliseconds span : {100ms, 2000ms}) {
        sim.advance(span);
        // Taken before expose() has the window painted whole. The two images would differ wherever
        // a partial paint had missed part of the square's old or new place.
        const auto incremental = sim.window().pixels();
        sim.window().expose();
        EXPECT_TRUE(incremental == sim.window().pixels()) << "after " << span.count() << " ms";
    }
}

// Asks, when pressed, for one redraw at a fixed instant (a caret blink, a delayed hover).
class WakeLater final : public Widget {
  public:
    using message_type = NoMessage;

    // An instant on the loop's clock, not a delay: pressing later does not push it back.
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
    struct App {
        using Message = int;
        Instant at;
        Task update(int) { return {}; }
        ElementOf<int> view() const { return WakeLater(at); }
        Subscription subscription() const { return {}; }
    } app{Instant{} + 1500ms};
    AppSimulator sim(app);
    // Leaves the clock near 1 s, half a second short of the instant, so the request made by the
    // press still lies ahead.
    EXPECT_EQ(sim.advance(1s), 0);

    // No pointer move is needed first, because WakeLater reacts to a press without looking at the
    // cursor.
    sim.send({Event{mouse::Event{mouse::ButtonPressed{mouse::Button::Left}}}});
    EXPECT_FALSE(sim.window().frame_due(sim.now())) << "not before the instant";
    EXPECT_EQ(sim.advance(1s), 1) << "one frame, at the instant";
    EXPECT_EQ(sim.advance(2s), 0);
}

// An application animating one number with a spring through the frame subscription.
struct Animated {
    struct Message {
        std::variant<float, Instant> what;  // a new target, or a frame
    };
    // From 0 to 0 the spring starts out settled, so subscription() gives nothing and the
    // application idles until a target comes.
    motion::SpringValue value = motion::SpringValue::from_to(motion::SPRING_STANDARD, 0.0f, 0.0f);
    int frames_seen = 0;

    Task update(Message m) {
        // A float sets a new target, after which subscription() asks for frames. Each frame comes
        // back here as an Instant and moves the spring, until is_settled() withdraws the
        // subscription and with it the frames.
        if (const float* target = std::get_if<float>(&m.what)) {
            value.retarget(*target);
        } else {
            ++frames_seen;
            value.advance(std::get<Instant>(m.what));
        }
        return {};
    }
    // A square that travels with the number.
    ElementOf<Message> view() const {
        // The padding on one side follows the spring: position 0.5 pushes the square by 50 px, so
        // a step that moves the number also changes the view.
        return Container(Space(Length::fixed(20), Length::fixed(20)))
            .padding(Padding{0, 0, 0, value.position * 100})
            .style([](const Style&) { return ContainerStyle{.background = Color::rgb(0)}; });
    }
    Subscription subscription() const {
        if (value.is_settled()) {
            return {};
        }
        // The outer ui::Message needs its namespace because the nested Message hides the name; the
        // inner one is this application's own.
        return Subscription::frames([](Instant t) { return ui::Message(Message{t}); });
    }
};

TEST(FrameClock, FrameSubscriptionRunsOnlyWhileTheSpringMoves) {
    Animated app;
    AppSimulator sim(app);
    const Loop& loop = sim.loop();
    EXPECT_EQ(sim.advance(1s), 0) << "idle: no frames";

    sim.loop().queue(Animated::Message{1.0f});
    sim.settle();
    // Counts the frames delivered, while frames_seen counts the messages they caused. Their being
    // equal means that the settling update needs no extra frame to show its result.
    const int frames = sim.advance(1s);
    EXPECT_TRUE(app.value.is_settled());
    // Exact equality holds because a settled spring lands on its target, not merely close to it.
    EXPECT_EQ(app.value.position, 1.0f);
    // Every frame after the message steps the spring, the last one settles it; then the
    // clock stops.
    EXPECT_EQ(frames, app.frames_seen);
    EXPECT_GT(frames, 10);
    EXPECT_LT(frames, 60);
    // The first frame only starts the spring's clock; every later one moves the square.
    EXPECT_EQ(loop.stats().paints, loop.stats().frames - 1);
    EXPECT_EQ(sim.advance(3s), 0);
    EXPECT_TRUE(loop.running_subscriptions().empty());
}

}  // namespace
}  // namespace qm::ui
