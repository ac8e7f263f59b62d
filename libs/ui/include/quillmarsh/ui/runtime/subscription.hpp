#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <quillmarsh/ui/runtime/task.hpp>

namespace qm::ui {

// The event sources an application wants running, as returned by its subscription function
// after every update. The loop compares the new set with the running one by identity: a
// source whose identity stays keeps running untouched (a timer keeps its phase, a stream its
// connection), new identities start and vanished ones stop.
//
//     return ui::Subscription::batch({
//         ui::Subscription::every(500ms, [](Instant) { return Message{Tick{}}; }),
//         ui::Subscription::on_close_request([] { return Message{CloseRequested{}}; }),
//         animating ? ui::Subscription::frames([](Instant t) { return Message{Frame{t}}; })
//                   : ui::Subscription::none(),
//         ui::Subscription::run("realtime/" + std::to_string(generation), connect_stream),
//     });
class Subscription {
  public:
    struct Timer {
        std::chrono::nanoseconds period;
        std::function<Message(Instant)> make;
    };
    // Every window event with whether a widget captured it; close requests included.
    struct Events {
        std::function<std::optional<Message>(const Event&, bool captured)> filter;
    };
    struct CloseRequests {
        std::function<Message()> make;
    };
    struct ThemeChanges {
        std::function<Message(bool dark)> make;
    };
    // One message per frame while live: the loop keeps frames coming.
    struct Frames {
        std::function<Message(Instant)> make;
    };
    // Runs on the executor until it returns or `stop_requested()`.
    struct Stream {
        Task::Job body;
    };
    using Source = std::variant<Timer, Events, CloseRequests, ThemeChanges, Frames, Stream>;
    struct Entry {
        std::string identity;
        Source source;
    };

    Subscription() = default;
    static Subscription none() { return {}; }
    // A periodic timer; its identity is its period and `key`.
    static Subscription every(std::chrono::nanoseconds period, std::function<Message(Instant)> make,
                              std::string key = {});
    static Subscription on_event(std::string key,
                                 std::function<std::optional<Message>(const Event&, bool)> filter);
    // The user asked to close the window; the application decides what happens. Without this
    // subscription a close request ends the program.
    static Subscription on_close_request(std::function<Message()> make);
    static Subscription on_theme_change(std::function<Message(bool dark)> make);
    static Subscription frames(std::function<Message(Instant)> make);
    // A custom stream keyed by `key`: a new key stops the old stream and starts a new one.
    static Subscription run(std::string key, Task::Job body);
    // The first of equal identities counts.
    static Subscription batch(std::vector<Subscription> subscriptions);

    const std::vector<Entry>& entries() const { return entries_; }
    std::vector<Entry>& entries() { return entries_; }

  private:
    explicit Subscription(Entry entry) { entries_.push_back(std::move(entry)); }
    std::vector<Entry> entries_;
};

}  // namespace qm::ui
