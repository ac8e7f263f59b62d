/*
 * Decides which events reach the program and turns each into a Message. The list is rebuilt from
 * the App's current state on every call, so a source is started or stopped by changing that state,
 * not by calling anything here. Two pure filters pick the keyboard shortcuts out of the raw event
 * stream, and their callbacks box the result for the UI runtime.
 */
#include "subscriptions.hpp"

#include <chrono>
#include <string>

#include <quillmarsh/shell/app.hpp>

#include "net_task.hpp"
#include "service_tasks.hpp"

namespace qm::shell {
namespace {

using namespace std::chrono_literals;

constexpr auto engine_tick_period = 500ms;
constexpr auto meter_tick_period = 33ms;

// Null for every event that is not a key press, which lets both filters reject the rest with one
// test.
const ui::keyboard::KeyPressed* key_press(const ui::Event& event) {
    return ui::event_as<ui::keyboard::KeyPressed, ui::keyboard::Event>(event);
}

}  // namespace

std::optional<Message> tab_navigation_filter(const ui::Event& event) {
    const auto* press = key_press(event);
    if (press == nullptr || !ui::is_named(press->key, ui::NamedKey::Tab)) {
        return std::nullopt;
    }
    const ui::Modifiers& mods = press->modifiers;
    // Shift alone is let through because it selects the direction: Tab moves forward, Shift+Tab
    // backward. Ctrl+Tab and the like stay free for other uses.
    if (mods.control || mods.alt || mods.logo) {
        return std::nullopt;
    }
    return Message{message::TabNavigation{.backward = mods.shift}};
}

std::optional<Message> debug_overlay_filter(const ui::Event& event) {
    const auto* press = key_press(event);
    if (press == nullptr) {
        return std::nullopt;
    }
    const auto* character = std::get_if<std::string>(&press->key);
    // Shift is part of the shortcut, so the key may arrive as "D" as well as "d". Named keys hold
    // no string and stop here too.
    if (character == nullptr || character->size() != 1 ||
        (*character != "d" && *character != "D")) {
        return std::nullopt;
    }
    const ui::Modifiers& mods = press->modifiers;
    // Ctrl+Shift+D and Logo+Shift+D pass; Ctrl+D lacks Shift, and Ctrl+Alt+Shift+D is refused for
    // its Alt.
    if (!mods.shift || !(mods.control || mods.logo) || mods.alt) {
        return std::nullopt;
    }
    return Message{message::ToggleDebugOverlay{}};
}

ui::Subscription app_subscriptions(const App& app) {
    std::vector<ui::Subscription> wanted;
    wanted.push_back(ui::Subscription::every(
        engine_tick_period, [](ui::Instant) { return ui::Message(Message{message::EngineTick{}}); },
        "engine-tick"));
    wanted.push_back(ui::Subscription::on_close_request(
        [] { return ui::Message(Message{message::CloseRequested{}}); }));
    wanted.push_back(ui::Subscription::on_theme_change([](bool dark) {
        return ui::Message(core_message(core::msg::SystemThemeChanged{.dark = dark}));
    }));
    wanted.push_back(ui::Subscription::on_event(
        "tab-navigation", [](const ui::Event& event, bool) -> std::optional<ui::Message> {
            if (auto m = tab_navigation_filter(event)) {
                return ui::Message(std::move(*m));
            }
            return std::nullopt;
        }));
    wanted.push_back(ui::Subscription::on_event(
        "debug-overlay", [](const ui::Event& event, bool) -> std::optional<ui::Message> {
            if (auto m = debug_overlay_filter(event)) {
                return ui::Message(std::move(*m));
            }
            return std::nullopt;
        }));
    if (app.shell.chat_editor_touched) {
        wanted.push_back(ui::Subscription::on_event(
            "pointer-press", [](const ui::Event& event, bool) -> std::optional<ui::Message> {
                if (ui::mouse_event<ui::mouse::ButtonPressed>(event) != nullptr) {
                    return ui::Message(Message{message::PointerPressed{}});
                }
                return std::nullopt;
            }));
    }
    // Frames are requested only while something moves, so an idle window is not redrawn for
    // animation's sake.
    if (app.shell.motion.is_animating()) {
        wanted.push_back(ui::Subscription::frames([](ui::Instant at) {
            return ui::Message(Message{message::AnimationFrame{.at = at}});
        }));
    }
    if (app.shell.window_shown) {
        wanted.push_back(ui::Subscription::every(
            meter_tick_period,
            [](ui::Instant) { return ui::Message(Message{message::MeterTick{}}); }, "meter-tick"));
    }
    // The generation is part of the key: going from "realtime/alice/3" to "realtime/alice/4" names
    // a different subscription even though the subject is the same. The lambda captures its own
    // copies of the connector and params, so the stream does not refer back to the App.
    if (const auto& params = app.shell.realtime) {
        wanted.push_back(ui::Subscription::run(
            "realtime/" + params->subject + "/" + std::to_string(params->generation),
            net_stream(app.ports.runtime,
                       [connector = app.ports.realtime, params](ui::Sender sender) {
                           return realtime_stream(connector, params, std::move(sender));
                       })));
    }
    return ui::Subscription::batch(std::move(wanted));
}

}  // namespace qm::shell
