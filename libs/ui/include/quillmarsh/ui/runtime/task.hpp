#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <variant>
#include <vector>

#include <quillmarsh/base/stop_token.hpp>
#include <quillmarsh/ui/core/shell.hpp>

namespace qm::ui {

class Inbox;
class UserInterface;
class Renderer;
class Window;

// Hands the messages of a running task or stream back to the GUI thread, in the order they
// were sent. Messages sent after an abort or stop are dropped.
class Sender {
  public:
    Sender(std::shared_ptr<Inbox> inbox, std::vector<qm::StopToken> tokens)
        : inbox_(std::move(inbox)), tokens_(std::move(tokens)) {}
    void send(Message message) const;  // [any thread]
    // Aborted (the task) or stopped (the stream): the body should return soon.
    bool stop_requested() const;  // [any thread]
    const std::vector<qm::StopToken>& tokens() const { return tokens_; }

  private:
    std::shared_ptr<Inbox> inbox_;
    std::vector<qm::StopToken> tokens_;
};

// Stops an abortable task: messages it has not delivered yet are dropped, and its body sees
// `stop_requested()`. Dropping the handle does not abort.
class AbortHandle {
  public:
    AbortHandle() = default;
    explicit AbortHandle(qm::StopSource source) : source_(std::move(source)) {}
    void abort() { source_.request_stop(); }
    bool is_aborted() const { return source_.stop_requested(); }

  private:
    qm::StopSource source_;
};

// Work an update step hands to the loop: zero or more messages that come back later, on the
// GUI thread, plus actions on the window and the widgets and the request to end the program.
// Jobs run on the loop's executor; each delivers its messages in the order it sends them.
//
//     return ui::Task::perform([url] { return Message{Fetched{download(url)}}; });
//     return ui::Task::unchanged();   // a timer tick that found nothing new to show
//     auto [task, handle] = ui::Task::run(long_job).abortable();   // keep handle, abort later
class Task {
  public:
    using Job = std::function<void(const Sender&)>;
    using WindowAction = std::function<void(Window&)>;
    // Runs after the next view was built; may answer with a message.
    using WidgetAction = std::function<std::optional<Message>(UserInterface&, Renderer&)>;
    struct Exit {};

    struct Step {
        std::variant<Message, Job, WindowAction, WidgetAction, Exit> action;
        std::vector<qm::StopToken> tokens;
    };

    // No work.
    Task() = default;
    static Task none() { return {}; }
    // No work, and the update left everything its view and its subscriptions read as it was:
    // the loop keeps the view it has instead of building and laying out the same one again.
    static Task unchanged();
    // A message delivered at once (in the next batch).
    static Task done(Message message);
    // `work` runs on the executor; its result comes back as a message.
    static Task perform(std::function<Message()> work);
    // `job` runs on the executor and sends any number of messages.
    static Task run(Job job);
    static Task window(WindowAction action);
    static Task widgets(WidgetAction action);
    // Ends the program after this batch.
    static Task exit();
    // Every step of every task, in order; unchanged when every one of them is.
    static Task batch(std::vector<Task> tasks);

    // The same task with a handle that aborts it.
    std::pair<Task, AbortHandle> abortable() &&;

    bool is_none() const { return steps_.empty(); }
    bool is_unchanged() const { return unchanged_; }
    std::vector<Step>& steps() { return steps_; }

  private:
    std::vector<Step> steps_;
    bool unchanged_ = false;
};

}  // namespace qm::ui
