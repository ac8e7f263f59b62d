/*
 * Builds the tasks and subscriptions a program returns and carries messages from other threads to
 * the GUI thread. A task is a list of steps with stop tokens, a subscription a list of entries
 * with identity strings; both only describe work until the loop runs them. Jobs send through a
 * `Sender` into the inbox, which the loop empties in one go.
 */
#include <algorithm>

#include <quillmarsh/ui/runtime/subscription.hpp>
#include <quillmarsh/ui/runtime/task.hpp>

#include "runtime/inbox.hpp"

namespace qm::ui {

void Inbox::push(Item item) {
    // The wake-up is made under the lock, so once `close` returned nobody touches the
    // scheduler any more.
    std::lock_guard lock(mutex_);
    if (closed_) {
        return;
    }
    const bool was_empty = items_.empty();
    items_.push_back(std::move(item));
    // Only the push that ends an empty list wakes the loop, as one `take` collects the later ones
    // too. The callback runs under the lock, so it must not call back into the inbox.
    if (was_empty && wake_) {
        wake_();
    }
}

std::vector<Inbox::Item> Inbox::take() {
    std::lock_guard lock(mutex_);
    std::vector<Item> out;
    out.swap(items_);
    return out;
}

void Inbox::close() {
    std::lock_guard lock(mutex_);
    closed_ = true;
    items_.clear();
    wake_ = nullptr;
}

bool Inbox::stopped(const std::vector<qm::StopToken>& tokens) {
    return std::any_of(tokens.begin(), tokens.end(),
                       [](const qm::StopToken& t) { return t.stop_requested(); });
}

void Sender::send(Message message) const {
    if (!stop_requested()) {
        inbox_->push(Inbox::Item{std::move(message), tokens_});
    }
}

bool Sender::stop_requested() const {
    return Inbox::stopped(tokens_);
}

namespace {
Task single(Task::Step step) {
    Task task;
    task.steps().push_back(std::move(step));
    return task;
}
}  // namespace

Task Task::unchanged() {
    Task task;
    task.unchanged_ = true;
    return task;
}
Task Task::done(Message message) {
    return single({std::move(message), {}});
}
Task Task::perform(std::function<Message()> work) {
    // `work` finishes before `send` looks at the tokens, so an abort in the meantime drops the
    // result.
    return run([work = std::move(work)](const Sender& sender) { sender.send(work()); });
}
Task Task::run(Job job) {
    return single({std::move(job), {}});
}
Task Task::window(WindowAction action) {
    return single({std::move(action), {}});
}
Task Task::widgets(WidgetAction action) {
    return single({std::move(action), {}});
}
Task Task::exit() {
    return single({Exit{}, {}});
}
Task Task::batch(std::vector<Task> tasks) {
    Task out;
    // `all_of` is true for an empty list, so without the first test an empty batch would count as
    // unchanged and skip the rebuild.
    out.unchanged_ = !tasks.empty() && std::ranges::all_of(tasks, &Task::is_unchanged);
    for (Task& task : tasks) {
        for (Step& step : task.steps_) {
            out.steps_.push_back(std::move(step));
        }
    }
    return out;
}

std::pair<Task, AbortHandle> Task::abortable() && {
    qm::StopSource source;
    for (Step& step : steps_) {
        // One source stops all the steps together. Tokens of an earlier `abortable` stay, and
        // either can stop the step.
        step.tokens.push_back(source.get_token());
    }
    return {std::move(*this), AbortHandle(source)};
}

Subscription Subscription::every(std::chrono::nanoseconds period,
                                 std::function<Message(Instant)> make, std::string key) {
    // The period is part of the identity: one second with the key "a" gives "every/1000000000/a".
    // Changing the period therefore starts a new timer.
    return Subscription(Entry{"every/" + std::to_string(period.count()) + "/" + key,
                              Timer{period, std::move(make)}});
}
Subscription Subscription::on_event(
    std::string key, std::function<std::optional<Message>(const Event&, bool)> filter) {
    return Subscription(Entry{"event/" + key, Events{std::move(filter)}});
}
Subscription Subscription::on_close_request(std::function<Message()> make) {
    // The identity is fixed, so of two such subscriptions in a batch the loop keeps the first.
    return Subscription(Entry{"close", CloseRequests{std::move(make)}});
}
Subscription Subscription::on_theme_change(std::function<Message(bool)> make) {
    return Subscription(Entry{"theme", ThemeChanges{std::move(make)}});
}
Subscription Subscription::frames(std::function<Message(Instant)> make) {
    return Subscription(Entry{"frames", Frames{std::move(make)}});
}
Subscription Subscription::run(std::string key, Task::Job body) {
    return Subscription(Entry{"stream/" + key, Stream{std::move(body)}});
}
Subscription Subscription::batch(std::vector<Subscription> subscriptions) {
    Subscription out;
    for (Subscription& s : subscriptions) {
        for (Entry& e : s.entries_) {
            out.entries_.push_back(std::move(e));
        }
    }
    return out;
}

}  // namespace qm::ui
