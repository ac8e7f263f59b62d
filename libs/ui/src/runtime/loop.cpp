/*
 * Runs a program on the GUI thread. Messages gather in `queue_`, `run_updates` passes them to the
 * program's update, and a changed state leads to a new view, a new diff of the subscriptions and
 * fresh caret and accessibility data. They come from widgets, timers and other subscriptions, and
 * through the inbox from jobs on other threads, which wake the scheduler. Drawing is a separate
 * step: changes ask for a redraw, the redraw event records the next frame, and the area that
 * differs is invalidated for `paint`. `start` has to come first, since it builds `ui_`.
 */
#include <algorithm>

#include <quillmarsh/ui/core/recording.hpp>
#include <quillmarsh/ui/runtime/loop.hpp>

#include "runtime/inbox.hpp"

namespace qm::ui {

namespace {

// A zero or negative period would tick on every turn of the loop.
constexpr std::chrono::nanoseconds kShortestPeriod = std::chrono::milliseconds(1);

// Typing, clicks, touches and resizes may move the focused field's caret (or the focus);
// pointer moves and frames do not.
bool moves_caret(const Event& event) {
    return std::holds_alternative<keyboard::Event>(event) ||
           std::holds_alternative<ime::Event>(event) ||
           std::holds_alternative<touch::Event>(event) ||
           mouse_event<mouse::ButtonPressed>(event) != nullptr ||
           mouse_event<mouse::ButtonReleased>(event) != nullptr ||
           window_event<window::Resized>(event) != nullptr;
}

// Input that may move the focus or scroll: the accessible tree is looked at again.
bool moves_accessible_nodes(const Event& event) {
    return moves_caret(event) || mouse_event<mouse::WheelScrolled>(event) != nullptr;
}

// Null when the source is of another kind, so callers can walk `running_` and pick out the sources
// they serve.
template <typename T>
T* source_as(Subscription::Source& source) {
    return std::get_if<T>(&source);
}

}  // namespace

// Jobs share the inbox and may outlive the loop. Its wake callback refers to the scheduler and the
// handlers below hold `this`, so the destructor has to undo both.
Loop::Loop(Program program, Window& window, Scheduler& scheduler, Executor& executor)
    : program_(std::move(program)),
      window_(window),
      scheduler_(scheduler),
      executor_(executor),
      inbox_(std::make_shared<Inbox>([&scheduler] { scheduler.wake(); })) {
    window_.on_events([this](std::span<const Event> events) { handle_events(events); });
    window_.on_paint([this](Renderer& renderer, Rect region) { paint(renderer, region); });
    window_.on_theme_change([this](bool dark) { theme_changed(dark); });
    window_.on_accessibility(AccessibilityRequests{
        .listening = [this](bool listening) { accessibility_listening(listening); },
        .act = [this](const std::string& key,
                      const AccessibleAction& action) { act_accessibly(key, action); }});
    scheduler_.on_wake([this] { process(); });
}

Loop::~Loop() {
    // The tokens are stopped first, so senders still in use drop their messages. Closing the inbox
    // then clears what is waiting and, through its lock, waits for a push that is just waking the
    // scheduler. Jobs are not joined here.
    lifetime_.request_stop();
    for (auto& [identity, running] : running_) {
        running.stop.request_stop();
    }
    inbox_->close();
    window_.on_events(nullptr);
    window_.on_paint(nullptr);
    window_.on_theme_change(nullptr);
    window_.on_accessibility({});
    scheduler_.on_wake(nullptr);
    scheduler_.wake_at(std::nullopt);
}

void Loop::start(Task initial) {
    // The view has to exist before `run_gui_actions`, which dereferences `ui_`. A message in the
    // initial task only reaches the inbox here and is delivered by a later `process`.
    rebuild();
    diff_subscriptions();
    spawn(std::move(initial));
    run_gui_actions();
    sync_accessibility();
    ask_for_frame(RedrawRequest::next_frame());
    schedule_wake();
}

// Appends without a lock, so this belongs on the GUI thread; other threads go through the inbox.
void Loop::queue(Message message) {
    queue_.push_back(std::move(message));
    scheduler_.wake();
}

void Loop::process() {
    if (exit_requested_) {
        return;
    }
    // Messages already queued by events come first in the batch, then those of the inbox, then due
    // timers.
    for (Inbox::Item& item : inbox_->take()) {
        if (!Inbox::stopped(item.tokens)) {
            queue_.push_back(std::move(item.message));
        }
    }
    tick_timers();
    // Within a redraw event the new view is drawn by `invalidate_changes` right after this
    // returns, so another frame would be asked for in vain.
    if (run_updates() && !in_frame_) {
        ask_for_frame(RedrawRequest::next_frame());
    }
    schedule_wake();
}

void Loop::handle_events(std::span<const Event> events) {
    if (exit_requested_ || !ui_) {
        return;
    }
    // Widgets see the events before the subscriptions do, so their messages come first and the
    // event filters can be told what was captured.
    std::vector<Message> published;
    const UpdateOutcome outcome =
        ui_->update(events, window_.cursor(), window_.renderer(), window_.clipboard(), published);
    for (Message& message : published) {
        queue_.push_back(std::move(message));
    }

    // Only the last redraw instant of a batch is kept, so each frame subscription gets one message
    // however many redraw events came together.
    std::optional<Instant> frame;
    bool close_requested = false;
    for (std::size_t i = 0; i < events.size(); ++i) {
        // The flag stays set until the next frame, so a resize in an earlier batch still leads to
        // a full repaint.
        repaint_all_ = repaint_all_ || window_event<window::Resized>(events[i]) != nullptr;
        if (const auto* redraw = window_event<window::RedrawRequested>(events[i])) {
            frame = redraw->now;
        }
        close_requested |= window_event<window::CloseRequested>(events[i]) != nullptr;
        // `captured` may be shorter than `events`; an event without an entry counts as not
        // captured.
        const bool captured = i < outcome.captured.size() && outcome.captured[i];
        for (auto& [identity, running] : running_) {
            if (auto* listener = source_as<Subscription::Events>(running.source)) {
                if (auto message = listener->filter(events[i], captured)) {
                    queue_.push_back(std::move(*message));
                }
            }
        }
    }
    // A subscription to close requests takes over the decision, and the loop goes on until the
    // program exits by itself. With none, the loop quits here and the messages queued above are
    // not processed.
    if (close_requested) {
        bool handled = false;
        for (auto& [identity, running] : running_) {
            if (auto* close = source_as<Subscription::CloseRequests>(running.source)) {
                queue_.push_back(close->make());
                handled = true;
            }
        }
        if (!handled) {
            request_exit();
            return;
        }
    }
    if (frame) {
        ++stats_.frames;
        // Set before `process`, which reads it to tell whether the frame is already being made.
        in_frame_ = true;
        for (auto& [identity, running] : running_) {
            if (auto* frames = source_as<Subscription::Frames>(running.source)) {
                queue_.push_back(frames->make(*frame));
            }
        }
    }
    process();
    RedrawRequest redraw = outcome.redraw;
    // While a frame subscription runs, each batch of events asks for the next frame, which keeps
    // the frames coming until the subscription is dropped.
    if (frames_live()) {
        redraw = redraw.merged(RedrawRequest::next_frame());
    }
    // A new layout outside a frame still has to be shown. Inside one, `invalidate_changes` below
    // picks it up.
    if (outcome.relaid_out && !in_frame_) {
        redraw = redraw.merged(RedrawRequest::next_frame());
    }
    in_frame_ = false;
    if (frame) {
        invalidate_changes();
    } else if (std::any_of(events.begin(), events.end(), moves_caret)) {
        update_input_method();
    }
    if (std::any_of(events.begin(), events.end(), moves_accessible_nodes)) {
        sync_accessibility();
    }
    if (std::any_of(events.begin(), events.end(), [](const Event& e) {
            return std::holds_alternative<mouse::Event>(e) ||
                   std::holds_alternative<touch::Event>(e);
        })) {
        // The pointer's shape follows it even where nothing is drawn differently.
        window_.set_interaction(ui_->interaction(window_.cursor(), window_.renderer()));
    }
    ask_for_frame(redraw);
}

void Loop::invalidate_changes() {
    if (!ui_) {
        return;
    }
    // What the frame would draw, compared with what the window shows: only the difference is
    // painted.
    RecordingRenderer recording(window_.renderer());
    // Things may have moved under the pointer too.
    window_.set_interaction(ui_->draw(recording, Style::of(theme_), window_.cursor()));
    std::vector<DrawnPrimitive> drawn = recording.take();
    const Size size = window_.size();
    const std::optional<Rect> area =
        repaint_all_ ? Rect{0, 0, size.width, size.height} : changed_area(shown_, drawn);
    repaint_all_ = false;
    // This recording is the base of the next comparison, so it is stored after a full repaint too.
    // With a stale list, later changes would be measured against something the window no longer
    // shows.
    shown_ = std::move(drawn);
    if (area) {
        window_.invalidate(*area);
    }
}

void Loop::update_input_method() {
    if (!ui_) {
        return;
    }
    QueryInputCaret query;
    ui_->operate(window_.renderer(), query);
    window_.set_input_method(query.caret());
}

void Loop::paint(Renderer& renderer, Rect region) {
    if (!ui_) {
        return;
    }
    // The background goes down first, as old pixels would otherwise remain wherever the widgets
    // draw nothing.
    renderer.fill_quad(Quad{region, {}, {}, {}}, theme_.palette.background);
    // The pointer's shape is decided by events and frames, not by what a region shows.
    ui_->draw(renderer, Style::of(theme_), window_.cursor(), std::optional<Rect>(region));
    ++stats_.paints;
}

void Loop::refresh_theme() {
    // A program without a theme function follows the window's dark setting. `ui_` is given the
    // theme even when it is the same, because `rebuild` calls this with an interface that has just
    // been made.
    const Theme theme = program_.theme ? program_.theme() : Theme::of(window_.is_dark());
    if (ui_) {
        ui_->set_theme(theme);
    }
    if (theme != theme_) {
        theme_ = theme;
        repaint_all_ = true;
        ask_for_frame(RedrawRequest::next_frame());
    }
}

void Loop::theme_changed(bool dark) {
    // The messages are only queued here, so the theme is refreshed before an update hears of the
    // change. If an update then alters what `program_.theme` returns, `rebuild` refreshes it
    // again.
    for (auto& [identity, running] : running_) {
        if (auto* theme = source_as<Subscription::ThemeChanges>(running.source)) {
            queue_.push_back(theme->make(dark));
        }
    }
    // A theme that follows the system changes with it.
    refresh_theme();
    process();
}

bool Loop::run_updates() {
    if (queue_.empty()) {
        return false;
    }
    // Emptying the queue first means that a message queued during an update waits for the next
    // turn instead of growing the list being walked.
    std::vector<Message> batch;
    batch.swap(queue_);
    bool changed = false;
    for (Message& message : batch) {
        ++stats_.updates;
        Task task = program_.update(std::move(message));
        // One changing task is enough, and the work below is done once for the batch: three
        // messages, one of which changes the state, cause one rebuild.
        changed = changed || !task.is_unchanged();
        spawn(std::move(task));
        // An exit drops the rest of the batch, and no further view is built.
        if (exit_requested_) {
            return false;
        }
    }
    if (!changed) {
        // The same state shows the same view and wants the same subscriptions.
        return false;
    }
    rebuild();
    diff_subscriptions();
    // Window and widget actions wait for the rebuild, so a task can, for example, focus a field
    // that its own update has just added.
    run_gui_actions();
    update_input_method();
    sync_accessibility();
    return true;
}

void Loop::rebuild() {
    // The widget tree moves from the old interface to the new one, so states such as a button's
    // focus can outlast the view. The first call starts from an empty tree.
    Tree cache = ui_ ? std::move(*ui_).into_cache() : Tree::empty();
    ui_.reset();
    ui_ = std::make_unique<UserInterface>(program_.view(), window_.size(), std::move(cache),
                                          window_.renderer());
    ++stats_.views;
    refresh_theme();
}

void Loop::spawn(Task task) {
    for (Task::Step& step : task.steps()) {
        // The loop's own token joins those of the task, so destroying the loop stops a step just
        // as an abort does.
        step.tokens.push_back(lifetime_.get_token());
        if (auto* message = std::get_if<Message>(&step.action)) {
            // A ready message takes the way through the inbox too, so it is handled in a later
            // turn. A program that answers each message with another therefore cannot hold the
            // loop in `run_updates`.
            inbox_->push(Inbox::Item{std::move(*message), std::move(step.tokens)});
        } else if (auto* job = std::get_if<Task::Job>(&step.action)) {
            executor_.spawn(
                [job = std::move(*job), sender = Sender(inbox_, std::move(step.tokens))] {
                    // The job may have waited behind others, so the tokens are looked at when a
                    // worker picks it up; an aborted job does not start.
                    if (!sender.stop_requested()) {
                        job(sender);
                    }
                });
        } else if (std::holds_alternative<Task::Exit>(step.action)) {
            request_exit();
        } else {
            gui_actions_.push_back(std::move(step));
        }
    }
}

void Loop::run_gui_actions() {
    std::vector<Task::Step> actions;
    actions.swap(gui_actions_);
    for (Task::Step& step : actions) {
        if (Inbox::stopped(step.tokens)) {
            continue;
        }
        if (auto* action = std::get_if<Task::WindowAction>(&step.action)) {
            (*action)(window_);
        } else if (auto* widgets = std::get_if<Task::WidgetAction>(&step.action)) {
            if (auto answer = (*widgets)(*ui_, window_.renderer())) {
                // The answer keeps the tokens of its step, so an abort after the action has run
                // can still hold back the message.
                inbox_->push(Inbox::Item{std::move(*answer), std::move(step.tokens)});
            }
        }
    }
}

// Matches sources by identity alone. Wanted ones move from `running_` to `next`, so whatever is
// left in `running_` is no longer wanted and gets stopped.
void Loop::diff_subscriptions() {
    Subscription wanted = program_.subscription();
    std::map<std::string, Running> next;
    const Instant now = scheduler_.now();
    for (Subscription::Entry& entry : wanted.entries()) {
        // Of several entries with one identity the first wins.
        if (next.contains(entry.identity)) {
            continue;
        }
        if (auto kept = running_.find(entry.identity); kept != running_.end()) {
            Running running = std::move(kept->second);
            running_.erase(kept);
            // A kept source keeps its phase and its stream; only its callbacks are renewed.
            if (!std::holds_alternative<Subscription::Stream>(running.source)) {
                running.source = std::move(entry.source);
            }
            next.emplace(entry.identity, std::move(running));
            continue;
        }
        Running running{.source = std::move(entry.source), .next_due = {}, .stop = {}};
        ++stats_.subscription_starts;
        if (auto* timer = source_as<Subscription::Timer>(running.source)) {
            timer->period = std::max(timer->period, kShortestPeriod);
            running.next_due = now + timer->period;
        } else if (auto* stream = source_as<Subscription::Stream>(running.source)) {
            // Two tokens can stop a stream: its own when the subscription is dropped, and the
            // loop's when the loop goes away.
            executor_.spawn(
                [body = stream->body,
                 sender = Sender(inbox_, {running.stop.get_token(), lifetime_.get_token()})] {
                    if (!sender.stop_requested()) {
                        body(sender);
                    }
                });
        }
        next.emplace(entry.identity, std::move(running));
    }
    for (auto& [identity, gone] : running_) {
        gone.stop.request_stop();
    }
    running_ = std::move(next);
}

void Loop::tick_timers() {
    const Instant now = scheduler_.now();
    for (auto& [identity, running] : running_) {
        auto* timer = source_as<Subscription::Timer>(running.source);
        if (!timer || !running.next_due || *running.next_due > now) {
            continue;
        }
        // The message carries the instant the tick was due, not the present one. With a period of
        // 100 ms, a tick due at 1000 and handled at 1030 puts the next at 1100, so the phase
        // holds. Handled at 1350, it gives one message, and the next is due at 1450.
        queue_.push_back(timer->make(*running.next_due));
        // Ticks missed while the loop was busy are skipped, not piled up.
        *running.next_due += timer->period;
        if (*running.next_due <= now) {
            *running.next_due = now + timer->period;
        }
    }
}

// Has to follow a change of `running_` or of a due time, or the scheduler would go on waiting for
// an old instant. Without timers it passes on an empty value.
void Loop::schedule_wake() {
    std::optional<Instant> earliest;
    for (const auto& [identity, running] : running_) {
        if (running.next_due && (!earliest || *running.next_due < *earliest)) {
            earliest = running.next_due;
        }
    }
    scheduler_.wake_at(earliest);
}

bool Loop::frames_live() const {
    return std::any_of(running_.begin(), running_.end(), [](const auto& entry) {
        return std::holds_alternative<Subscription::Frames>(entry.second.source);
    });
}

void Loop::ask_for_frame(RedrawRequest request) {
    if (!request.is_wait() && !exit_requested_) {
        window_.request_redraw(request);
    }
}

// Jobs keep running after this, as their tokens are stopped only in the destructor. `process` and
// `handle_events` return at once from now on.
void Loop::request_exit() {
    exit_requested_ = true;
    scheduler_.quit();
}

void Loop::sync_accessibility() {
    if (!ui_ || !window_.accessibility_active()) {
        // With nobody listening the stored tree is dropped, so the next update starts from a whole
        // one.
        accessible_.reset();
        return;
    }
    if (auto next = accessible_.update(*ui_, window_.renderer())) {
        window_.update_accessibility(std::move(next->tree), next->changes);
    }
}

void Loop::accessibility_listening(bool listening) {
    // A new listener is handed the whole tree.
    accessible_.reset();
    if (listening) {
        sync_accessibility();
    }
}

void Loop::act_accessibly(const std::string& key, const AccessibleAction& action) {
    if (exit_requested_ || !ui_) {
        return;
    }
    AccessibleActionOutcome outcome =
        perform_accessible_action(*ui_, window_.renderer(), key, action);
    for (Message& message : outcome.messages) {
        queue_.push_back(std::move(message));
    }
    if (outcome.focus_changed) {
        // The focus ring is drawn where the focus went, and the move is announced.
        ask_for_frame(RedrawRequest::next_frame());
        update_input_method();
        sync_accessibility();
    }
    // Handles the action's messages at once instead of at the next wake-up. The focus move was
    // reported above, so it is announced even if no update changes the state.
    process();
}

std::vector<std::string> Loop::running_subscriptions() const {
    std::vector<std::string> out;
    for (const auto& [identity, running] : running_) {
        out.push_back(identity);
    }
    return out;
}

}  // namespace qm::ui
