#pragma once

#include <any>
#include <concepts>
#include <functional>

#include <quillmarsh/ui/core/widget.hpp>
#include <quillmarsh/ui/runtime/subscription.hpp>
#include <quillmarsh/ui/runtime/task.hpp>

namespace qm::ui {

// A program of the message loop: its state handles one message at a time and returns the
// work that follows, shows itself as an element tree, and names the event sources it needs.
template <typename A>
concept Application = requires(A& app, const A& shown, typename A::Message message) {
    { app.update(std::move(message)) } -> std::same_as<Task>;
    { shown.view() } -> std::same_as<Element>;
    { shown.subscription() } -> std::same_as<Subscription>;
};

// An application seen through type-erased functions, so the loop compiles once.
struct Program {
    std::function<Task(Message)> update;
    std::function<Element()> view;
    std::function<Subscription()> subscription;
    std::function<Style()> style = [] { return Style{}; };
    Color background = Color::rgb(0xFFFFFF);
};

// The program of an application; the loop keeps a reference, so `app` must outlive it.
// Messages of another type than `A::Message` never reach it.
template <Application A>
Program program_of(A& app) {
    return Program{
        .update = [&app](Message message) -> Task {
            if (auto* typed = std::any_cast<typename A::Message>(&message)) {
                return app.update(std::move(*typed));
            }
            return Task::none();
        },
        .view = [&app] { return app.view(); },
        .subscription = [&app] { return app.subscription(); },
    };
}

}  // namespace qm::ui
