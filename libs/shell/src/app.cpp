/*
 * Drives the desktop shell. A toolkit message is handled against the shell state or passed on as a
 * core message, core_update answers that with commands, and run_command turns the commands into
 * tasks. Every message goes through App::update, which runs handle_message first and after_update
 * second, so the chat editor, the motion state and the Twitch reload check follow whatever the
 * message changed. boot starts the settings load as a task, and view stays empty until its
 * SettingsLoaded message has been handled. The members core and shell are the state these steps
 * share, so the order of the calls on them matters even where the tasks they return are merely
 * batched.
 */
#include <utility>

#include <quillmarsh/base/unicode_text.hpp>
#include <quillmarsh/desktop-core/core_update.hpp>
#include <quillmarsh/platform/logging.hpp>
#include <quillmarsh/screens/main_window/app_view.hpp>
#include <quillmarsh/shell/app.hpp>
#include <quillmarsh/shell/command_runner.hpp>
#include <quillmarsh/shell/startup_load.hpp>
#include <quillmarsh/shell/termination.hpp>
#include <quillmarsh/ui/core/operation.hpp>
#include <quillmarsh/ui/core/user_interface.hpp>
#include <quillmarsh/ui/runtime/window.hpp>

#include "main_view.hpp"
#include "subscriptions.hpp"

namespace qm::shell {
namespace {

namespace msg = core::msg;

// Picks the core message by the type held in the report. The last branch takes whatever the three
// tests above it did not match, so an alternative added to EngineReport lands there unless it gets
// its own test.
core::CoreMessage engine_report_message(domain::EngineReport report) {
    return std::visit(
        [](auto&& r) -> core::CoreMessage {
            using R = std::decay_t<decltype(r)>;
            if constexpr (std::is_same_v<R, domain::LaneReport>) {
                return msg::LaneEvent{.report = std::move(r)};
            } else if constexpr (std::is_same_v<R, domain::LaneBuilt>) {
                return msg::LaneBuilt{.lane = std::move(r)};
            } else if constexpr (std::is_same_v<R, domain::LaneFailed>) {
                return msg::LaneFailed{.lane = std::move(r)};
            } else {
                return msg::AudioDeviceEvent{.event = std::move(r)};
            }
        },
        std::move(report));
}

// Messages after which an effect name being typed is committed first.
bool commits_name_first(const core::CoreMessage& m) {
    if (std::holds_alternative<msg::Navigate>(m) || std::holds_alternative<msg::DrawerAction>(m)) {
        return true;
    }
    // A card action counts only when it is Edit; the other card actions go through without
    // committing the name.
    const auto* card = std::get_if<msg::EffectCardAction>(&m);
    return card != nullptr && std::holds_alternative<core::card_action::Edit>(card->action);
}

// The core asks for no Twitch data itself: the shell starts a load when the signed-in channel
// has a Twitch client id, no load is in flight or has just failed, and the profile is missing or
// only the one kept from the last run.
bool twitch_reload_due(const core::CoreState& core) {
    // after_update asks this after every message, so the loading and failure conditions are what
    // stop a running or failed load from being started again by the next message. A client id made
    // only of white space counts as missing.
    return core.signed_in() && core.app_client_id &&
           !trim_white_space(*core.app_client_id).empty() && !core.channel_reload_pending &&
           (!core.twitch_profile || core.twitch_profile_from_cache) && !core.profile_loading &&
           !core.twitch_profile_failure;
}

ui::Task batch(std::vector<ui::Task> tasks) {
    return ui::Task::batch(std::move(tasks));
}

// The system's light or dark mode as it is now, as a core message; later changes come by
// subscription. Only the window knows the mode and a window action yields nothing, so the widget
// action that runs right after it hands the answer on.
ui::Task ask_system_theme() {
    // Both steps run after this function has returned, so they share the answer through the heap.
    // The first writes it and the second reads it, which is why the order of the two steps must
    // stay.
    auto dark = std::make_shared<bool>(false);
    std::vector<ui::Task> steps;
    steps.push_back(ui::Task::window([dark](ui::Window& window) { *dark = window.is_dark(); }));
    steps.push_back(ui::Task::widgets([dark](ui::UserInterface&, ui::Renderer&) {
        return std::optional<ui::Message>(core_message(msg::SystemThemeChanged{.dark = *dark}));
    }));
    return batch(std::move(steps));
}

// What the window shows of the microphone, and whether anything else moves: the header meter
// (the segments its smoothed level lights, and whether it still moves, which keeps the frames
// coming), the signal dot, the no-signal notice, and the censor editor's meter (the raw level,
// only while an effect is being edited). The core's other readings (the rounded level, when the
// signal was last heard, when the silence began) and the meter's target are not shown.
struct ShownMicrophone {
    screens::MicMeterFace meter;
    // Part of the comparison so that the step on which the spring comes to rest (true before,
    // false after) still redraws.
    bool meter_moves = false;
    // While this is set, update does not keep the view, even if the meter itself stands still.
    bool others_move = false;
    // Empty while no effect is being edited, so changes of the raw level then do not count as a
    // visible change. With an effect open, a move from -40.0 to -39.5 makes two snapshots differ
    // although the header meter may light the same segments.
    std::optional<float> edited_level_db;
    bool signal_recent = false;
    bool no_signal = false;

    static ShownMicrophone of(const core::CoreState& core, const motion::MotionState& motion) {
        return {.meter = screens::mic_meter_face(motion),
                .meter_moves = motion.is_animating(),
                .others_move = motion.is_animating_besides_the_meter(),
                .edited_level_db = core.editing ? std::optional(core.mic_level_db) : std::nullopt,
                .signal_recent = core.mic_signal_recent,
                .no_signal = core.no_mic_signal};
    }
    // Compares all members, so a field added to the struct takes part in the decision to redraw
    // without further code.
    friend bool operator==(const ShownMicrophone&, const ShownMicrophone&) = default;
};

}  // namespace

App::App(Ports ports) : ports(std::move(ports)) {}

std::pair<std::unique_ptr<App>, ui::Task> App::boot(Ports ports) {
    // The toolkit's run opens the one window before the loop starts; its opening is reported as
    // the first message.
    ui::Task window = ui::Task::done(Message{message::MainWindowOpened{}});
    // The load takes its own copy of the ports, so it has to be built before they are moved into
    // the App.
    ui::Task load = load_settings_task(ports);
    auto app = std::make_unique<App>(std::move(ports));
    return {std::move(app), batch({std::move(window), std::move(load)})};
}

// Reads the stored state inside a task and reports it as SettingsLoaded. If the load throws, data
// is still null and the defaults take its place, while loaded stays false. That flag later decides
// whether SaveSettings may write.
ui::Task load_settings_task(Ports ports) {
    return ui::Task::perform([ports = std::move(ports)]() -> ui::Message {
        message::SettingsLoaded loaded;
        try {
            StartupLoad load = load_startup_state(ports);
            loaded.data = std::make_shared<core::StartupData>(std::move(load.data));
            // The load can return without having read the settings. Its data is used all the same,
            // and only this flag tells the two cases apart.
            loaded.loaded = load.settings_read;
        } catch (const std::exception& e) {
            QM_LOG(platform::LogLevel::Error, "quillmarsh_desktop::startup",
                   "the start-up load failed; using the defaults until a restart",
                   {"error", e.what()});
            loaded.loaded = false;
        } catch (...) {
            QM_LOG(platform::LogLevel::Error, "quillmarsh_desktop::startup",
                   "the start-up load failed; using the defaults until a restart",
                   {"error", "unknown exception"});
            loaded.loaded = false;
        }
        if (!loaded.data) {
            loaded.data = std::make_shared<core::StartupData>(default_startup_data(ports));
        }
        return Message{std::move(loaded)};
    });
}

// Asks the widget tree whether the chat editor holds the focus. The answer comes back as
// ChatEditorFocus, whose handler saves the text once the focus is elsewhere. Callers pass
// chat_editor_touched as ask, so an untouched editor costs no walk through the widgets.
ui::Task focus_chat_message_editor(bool ask) {
    if (!ask) {
        return {};
    }
    return ui::Task::widgets([](ui::UserInterface& ui, ui::Renderer& renderer) {
        ui::QueryFocused query;
        ui.operate(renderer, query);
        // No focused widget at all counts as the editor not being focused, which leads to a save
        // as well.
        const bool focused = query.focused() && *query.focused() == chat_editor_id;
        return std::optional<ui::Message>(Message{message::ChatEditorFocus{.focused = focused}});
    });
}

// Handles one message and then the follow-up work, and decides whether the view has to be built
// again. Only meter ticks and animation frames can end in unchanged; other messages return their
// task and let the view be rebuilt.
ui::Task App::update(Message message) {
    // The meter ticks 30 times a second and its spring asks for frames while it follows the
    // level; a tick or a frame that leaves the shown microphone as it was, with nothing else
    // moving (a silent or muted microphone, noise below the meter's floor or within one of its
    // segments), keeps the view.
    const bool meter_step = std::holds_alternative<message::MeterTick>(message) ||
                            std::holds_alternative<message::AnimationFrame>(message);
    // Has to be taken before handle_message runs, which changes both core and motion.
    const std::optional<ShownMicrophone> shown =
        meter_step ? std::optional(ShownMicrophone::of(core, shell.motion)) : std::nullopt;
    std::vector<ui::Task> tasks;
    tasks.push_back(handle_message(std::move(message)));
    // Comes after handle_message because it compares and syncs the state that call leaves behind.
    tasks.push_back(after_update());
    ui::Task task = batch(std::move(tasks));
    // The task must be empty too, since returning unchanged would drop any work it carries. Two
    // ticks that light the same segments with no effect open give equal snapshots and keep the
    // view. If the tick lights one more segment, or the no-signal notice appears, the snapshots
    // differ and the task is returned as usual.
    if (shown && !shown->others_move && task.is_none() &&
        *shown == ShownMicrophone::of(core, shell.motion)) {
        return ui::Task::unchanged();
    }
    return task;
}

// Brings the shell's copies in line with the core after each message. The reload at the end calls
// apply_core directly and not update, so this function does not run again for it.
ui::Task App::after_update() {
    // The core owns the chat message's text: one it set (a load, a placeholder) reaches the
    // editor, and a keystroke it refused disappears.
    if (shell.chat_editor.text != core.chat_message_editor.text) {
        shell.chat_editor.text = core.chat_message_editor.text;
        // The old cursor position may lie beyond the new text, so the cursor goes to its end.
        shell.chat_editor.cursor = shell.chat_editor.text.size();
    }
    shell.motion.sync(core);
    // The front toast is the one DismissToast removes; an empty queue clears the key.
    shell.motion.set_toast_key(shell.toasts.empty() ? std::nullopt
                                                    : std::optional(shell.toasts.front()));
    if (twitch_reload_due(core)) {
        return apply_core(msg::ReloadTwitchData{});
    }
    return {};
}

// Feeds one message to the core and runs the commands it returns, in their order. The core state
// has changed by the time this returns, and so has any shell state the commands set directly; only
// the tasks are still to run. Callers that apply several messages in a row rely on this.
ui::Task App::apply_core(core::CoreMessage message) {
    // Both clocks are read once, so the core works with a single point in time for the whole
    // message.
    const core::Now now = core::Now::at(ports.clock->monotonic_ms(), ports.clock->now_unix_ms());
    std::vector<ui::Task> tasks;
    for (core::CoreCommand& command : core::core_update(core, std::move(message), now)) {
        tasks.push_back(run_command(std::move(command), ports, shell));
    }
    return batch(std::move(tasks));
}

// Surrounds a page change with the core messages that belong to it and passes any other message
// straight on. Going from Settings to TwitchExtension applies Save, Navigate, Refresh; going from
// TwitchExtension to Settings applies Navigate, Refresh, ReloadTwitchData, CheckIfDue.
ui::Task App::route_core_message(core::CoreMessage m) {
    auto* navigate = std::get_if<msg::Navigate>(&m);
    if (navigate == nullptr) {
        return apply_core(std::move(m));
    }
    // Both pages are copied now: apply_core may change core.page, and navigate points into m,
    // which is moved away below.
    const core::Page from = core.page;
    const core::Page to = navigate->page;
    std::vector<ui::Task> tasks;
    // The touched flag is cleared together with the save, so a focus answer still on its way finds
    // nothing left to save.
    if (from == core::Page::Settings && to != core::Page::Settings) {
        // Leaving the settings page saves the chat message.
        shell.chat_editor_touched = false;
        tasks.push_back(apply_core(msg::ChatMessageEdit{.edit = core::chat_edit::Save{}}));
    }
    tasks.push_back(apply_core(std::move(m)));
    // Navigating to the page already shown starts no refresh.
    if (to != from) {
        if (to == core::Page::Settings || to == core::Page::TwitchExtension) {
            tasks.push_back(
                apply_core(msg::ExtensionAction{.action = core::extension_action::Refresh{}}));
        }
        if (to == core::Page::Settings) {
            tasks.push_back(apply_core(msg::ReloadTwitchData{}));
            tasks.push_back(
                apply_core(msg::UpdaterAction{.action = core::updater_action::CheckIfDue{}}));
        }
    }
    return batch(std::move(tasks));
}

// The regular poll of what has no message of its own: a termination request, the engine's reports
// and a second launch. Termination is checked first, and then nothing else of the tick is done.
ui::Task App::engine_tick() {
    if (termination_requested()) {
        return ui::Task::exit();
    }
    std::vector<domain::EngineReport> events = ports.engine->poll_events();
    shell.debug_stats = ports.engine->debug_stats();
    shell.latency = ports.engine->latency_info();
    std::vector<ui::Task> tasks;
    for (domain::EngineReport& report : events) {
        tasks.push_back(apply_core(engine_report_message(std::move(report))));
    }
    // Applied after the reports, so the core's timed work sees the lanes and devices as the engine
    // last reported them.
    tasks.push_back(apply_core(msg::Tick{}));
    if (ports.instance->poll_message()) {
        QM_LOG(platform::LogLevel::Info, "quillmarsh_desktop::app",
               "a second launch asked for the window");
        tasks.push_back(bring_to_front());
    }
    return batch(std::move(tasks));
}

// Without a main window there is nothing to raise and the shown flag stays as it was;
// MainWindowOpened is what fills it in.
ui::Task App::bring_to_front() {
    if (!shell.main_window) {
        return {};
    }
    shell.window_shown = true;
    return ui::Task::window([](ui::Window& window) { window.activate(); });
}

// Takes an item from the realtime link into the shell status or the core. ConnectRealtime raises
// the generation by one each time, so with link 5 in use an item from link 4 is dropped, and a
// late Closed from the old link cannot mark the new one as closed. After DisconnectRealtime there
// are no parameters and every item is dropped.
ui::Task App::on_realtime(message::Realtime realtime) {
    if (!shell.realtime || shell.realtime->generation != realtime.generation) {
        return {};  // from a link that was replaced or stopped
    }
    return std::visit(
        [this](auto&& item) -> ui::Task {
            using I = std::decay_t<decltype(item)>;
            if constexpr (std::is_same_v<I, realtime_item::Connecting>) {
                shell.realtime_status = RealtimeLinkStatus::Connecting;
                return {};
            } else if constexpr (std::is_same_v<I, realtime_item::Connected>) {
                shell.realtime_status = RealtimeLinkStatus::Connected;
                return {};
            } else if constexpr (std::is_same_v<I, realtime_item::Closed>) {
                // shell.realtime keeps its parameters here, so the generation still matches for
                // items that follow; replacing or clearing them is left to the core's commands.
                shell.realtime_status = RealtimeLinkStatus::Closed;
                return apply_core(msg::RealtimeClosed{.kind = item.kind});
            } else {
                return apply_core(msg::Realtime{.event = std::move(item.frame)});
            }
        },
        std::move(realtime.item));
}

ui::Task App::handle_message(Message message) {
    return std::visit(
        [this](auto&& m) -> ui::Task {
            using M = std::decay_t<decltype(m)>;
            if constexpr (std::is_same_v<M, message::Core>) {
                // An empty box carries no message, so there is nothing to apply.
                if (!m.boxed) {
                    return {};
                }
                core::CoreMessage inner = std::move(*m.boxed);
                m.boxed.reset();
                // The name goes in first, so the navigation or the newly opened effect meets a
                // core that has already dealt with it. Turned round, the commit could meet a
                // different editing state.
                if (commits_name_first(inner)) {
                    std::vector<ui::Task> tasks;
                    tasks.push_back(
                        apply_core(msg::EditEffect{.edit = core::effect_edit::CommitName{}}));
                    tasks.push_back(route_core_message(std::move(inner)));
                    return batch(std::move(tasks));
                }
                return route_core_message(std::move(inner));
            } else if constexpr (std::is_same_v<M, message::SettingsLoaded>) {
                QM_LOG(platform::LogLevel::Info, "quillmarsh_desktop::app",
                       "the start-up data is loaded");
                shell.settings_loaded = true;
                // Once true this stays true, so a later load that fails does not block saving
                // again.
                shell.settings_load_succeeded = shell.settings_load_succeeded || m.loaded;
                core::StartupData data = m.data ? std::move(*m.data) : default_startup_data(ports);
                std::vector<ui::Task> tasks;
                // The data goes in before the system theme is asked for, so the theme answer meets
                // a core that has started.
                tasks.push_back(apply_core(msg::Started{.data = std::move(data)}));
                tasks.push_back(ask_system_theme());
                return batch(std::move(tasks));
            } else if constexpr (std::is_same_v<M, message::MainWindowOpened>) {
                QM_LOG(platform::LogLevel::Info, "quillmarsh_desktop::app",
                       "the main window is open");
                shell.main_window = m.window;
                shell.window_shown = true;
                return {};
            } else if constexpr (std::is_same_v<M, message::CloseRequested>) {
                return ui::Task::exit();
            } else if constexpr (std::is_same_v<M, message::EngineTick>) {
                return engine_tick();
            } else if constexpr (std::is_same_v<M, message::MeterTick>) {
                return apply_core(msg::MicLevel{.db = ports.engine->input_level()});
            } else if constexpr (std::is_same_v<M, message::Realtime>) {
                return on_realtime(std::move(m));
            } else if constexpr (std::is_same_v<M, message::ToggleDebugOverlay>) {
                shell.debug_overlay = !shell.debug_overlay;
                // Fetched at once, so the overlay does not open with the numbers of the last
                // engine tick.
                shell.debug_stats = ports.engine->debug_stats();
                return {};
            } else if constexpr (std::is_same_v<M, message::DismissToast>) {
                // The queue may already be empty when a dismissal arrives, and pop_front on an
                // empty queue is undefined.
                if (!shell.toasts.empty()) {
                    shell.toasts.pop_front();
                }
                return {};
            } else if constexpr (std::is_same_v<M, message::ShowToast>) {
                shell.push_toast(std::move(m.text));
                return {};
            } else if constexpr (std::is_same_v<M, message::TabNavigation>) {
                std::vector<ui::Task> tasks;
                // The focus moves inside a task, so the question where it went must be a second
                // task after it. Asked earlier, it would still report the old widget.
                tasks.push_back(ui::Task::widgets(
                    [backward = m.backward](ui::UserInterface& ui, ui::Renderer& renderer) {
                        auto run = [&](ui::Operation& op) { ui.operate(renderer, op); };
                        if (backward) {
                            ui::focus_previous(run);
                        } else {
                            ui::focus_next(run);
                        }
                        return std::optional<ui::Message>();
                    }));
                tasks.push_back(focus_chat_message_editor(shell.chat_editor_touched));
                return batch(std::move(tasks));
            } else if constexpr (std::is_same_v<M, message::ChatEditor>) {
                // Set for actions that change no text as well, so a mere visit to the editor also
                // ends in a save when the focus leaves.
                shell.chat_editor_touched = true;
                if (!m.action.edited_text) {
                    return {};
                }
                // The shell shows the keystroke first and the core then judges it. If "abcd" was
                // typed and the core keeps "abc", after_update finds the two texts unequal, puts
                // "abc" back and sets the cursor to 3.
                shell.chat_editor.text = *m.action.edited_text;
                shell.chat_editor.cursor = shell.chat_editor.text.size();
                return apply_core(msg::ChatMessageEdit{
                    .edit = core::chat_edit::TextChanged{.text = shell.chat_editor.text}});
            } else if constexpr (std::is_same_v<M, message::PointerPressed>) {
                // A press may have taken the focus from the editor, so a touched editor is asked
                // about it.
                return focus_chat_message_editor(shell.chat_editor_touched);
            } else if constexpr (std::is_same_v<M, message::ChatEditorFocus>) {
                // A flag already cleared means the text was saved on another way, such as leaving
                // the settings page; a second answer must not save it again.
                if (m.focused || !shell.chat_editor_touched) {
                    return {};
                }
                shell.chat_editor_touched = false;
                return apply_core(msg::ChatMessageEdit{.edit = core::chat_edit::Save{}});
            } else if constexpr (std::is_same_v<M, message::AnimationFrame>) {
                shell.motion.tick(m.at);
                return {};
            } else if constexpr (std::is_same_v<M, message::ProfilePictureFetched>) {
                // Noted before the picture is moved out, because the core is told the result
                // afterwards.
                const bool produced = m.picture.has_value();
                const auto* loading = std::get_if<core::picture::Loading>(&core.profile_picture);
                // Kept only while the core is still waiting for this very address. A picture that
                // arrives after the profile has changed is thrown away, yet the core still hears
                // of it below.
                if (produced && loading != nullptr && loading->url == m.url) {
                    shell.profile_picture.emplace(m.url, std::move(*m.picture));
                }
                return apply_core(
                    msg::ProfilePictureLoaded{.url = std::move(m.url), .produced = produced});
            } else {
                // Messages without a branch change nothing; Ignore, the answer of a background
                // write that went well, ends here.
                return {};
            }
        },
        std::move(message));
}

ui::ElementOf<Message> App::view() const {
    // Before the start-up data arrives the core has no loaded settings to show.
    if (!shell.settings_loaded) {
        return empty_view();
    }
    return main_window_view(core, shell);
}

ui::Subscription App::subscription() const {
    return app_subscriptions(*this);
}

ui::Theme App::theme() const {
    return ui::Theme::of(core.theme_flag, core.settings.reduce_motion);
}

}  // namespace qm::shell
