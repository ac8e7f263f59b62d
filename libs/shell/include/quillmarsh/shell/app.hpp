#pragma once

#include <string_view>

#include <quillmarsh/desktop-core/core_state.hpp>
#include <quillmarsh/desktop-core/messages.hpp>
#include <quillmarsh/shell/messages.hpp>
#include <quillmarsh/shell/ports.hpp>
#include <quillmarsh/shell/shell_state.hpp>
#include <quillmarsh/ui/core/theme.hpp>
#include <quillmarsh/ui/core/widget.hpp>
#include <quillmarsh/ui/runtime/subscription.hpp>
#include <quillmarsh/ui/runtime/task.hpp>

// The GUI program: the core's state, the shell's own state and the service ports, driven by the
// toolkit's loop on the GUI thread. Core messages go through the pure core step and the command
// runner; the shell's messages are handled here. Tests drive it through the toolkit's
// AppSimulator with stand-in ports.
//
//     auto [app, boot] = App::boot(ports);
//     return ui::run_application(ui::program_of(*app), settings, std::move(boot));
namespace qm::shell {

// The main window's title; OBS finds the program's window by it.
inline constexpr std::string_view window_title = "Quill Marsh";
inline constexpr float window_width = 800.0f;
inline constexpr float window_height = 600.0f;
// The id of the chat-message editor, which focus queries look for.
inline constexpr std::string_view chat_editor_id = "a11y:Chat message";

class App {
  public:
    using Message = shell::Message;

    // The start values: the core's defaults, no window yet, nothing loaded. No I/O.
    explicit App(Ports ports);

    // The app and its first tasks: the main window's opening, then the start-up load.
    static std::pair<std::unique_ptr<App>, ui::Task> boot(Ports ports);

    ui::Task update(Message message);
    ui::ElementOf<Message> view() const;
    ui::Subscription subscription() const;
    ui::Theme theme() const;

    // The core step for one core message and the commands it returns, run in order.
    ui::Task apply_core(core::CoreMessage message);

    core::CoreState core;
    ShellState shell;
    Ports ports;

  private:
    ui::Task handle_message(Message message);
    ui::Task route_core_message(core::CoreMessage message);
    ui::Task engine_tick();
    ui::Task on_realtime(message::Realtime realtime);
    ui::Task bring_to_front();
    ui::Task after_update();
};

// The task that reads the start-up data on the runtime's blocking pool and yields one
// SettingsLoaded. A load that throws yields the defaults, marked as not loaded.
ui::Task load_settings_task(Ports ports);

// Asks whether the chat-message editor has the keyboard focus (when `ask`).
ui::Task focus_chat_message_editor(bool ask);

}  // namespace qm::shell
