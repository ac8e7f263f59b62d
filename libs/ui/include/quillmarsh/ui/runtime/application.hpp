#pragma once

#include <any>
#include <concepts>
#include <functional>

#include <quillmarsh/ui/core/widget.hpp>
#include <quillmarsh/ui/runtime/subscription.hpp>
#include <quillmarsh/ui/runtime/task.hpp>

namespace qm::ui {

// A program of the message loop: its state handles one message at a time and returns the
// work that follows, shows itself as an element tree of its own message type, and names the
// event sources it needs. It may also name its theme (`Theme theme() const`); without one
// the theme follows the system's light or dark mode.
template <typename A>
concept Application = requires(A& app, const A& shown, typename A::Message message) {
    { app.update(std::move(message)) } -> std::same_as<Task>;
    { shown.view() } -> std::convertible_to<ElementOf<typename A::Message>>;
    { shown.subscription() } -> std::same_as<Subscription>;
};

// An application seen through type-erased functions, so the loop compiles once.
struct Program {
    std::function<Task(Message)> update;
    std::function<Element()> view;
    std::function<Subscription()> subscription;
    // None: the light or dark theme of the system.
    std::function<Theme()> theme;
};

// The program of an application; the loop keeps a reference, so `app` must outlive it. Its
// view is typed, so the messages its widgets publish are `A::Message`; a message of another
// type (from a task, a subscription or an erased part of the view) is dropped and reported.
template <Application A>
Program program_of(A& app) {
    using M = typename A::Message;
    Program program{
        .update = [&app](Message message) -> Task {
            if constexpr (std::same_as<M, Message>) {
                return app.update(std::move(message));
            } else {
                if (auto* typed = std::any_cast<M>(&message)) {
                    return app.update(std::move(*typed));
                }
                report_undelivered(message, typeid(M));
                return Task::none();
            }
        },
        .view = [&app] { return Element(ElementOf<M>(app.view())); },
        .subscription = [&app] { return app.subscription(); },
        .theme = nullptr,
    };
    if constexpr (requires(const A& shown) {
                      { shown.theme() } -> std::convertible_to<Theme>;
                  }) {
        program.theme = [&app] { return Theme(app.theme()); };
    }
    return program;
}

}  // namespace qm::ui
