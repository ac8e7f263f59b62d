/*
 * Builds the window's elements and carries their messages back to the program. For the main
 * window, a Responsive widget calls app_view with the size it is given, and each such call
 * assembles a new ViewData from the shell state. Messages travel the other way: map passes each
 * one the screens emit through program_message, which turns it into the program's own type. The
 * blank view reads no state and fills the space with an empty widget.
 */
#include "main_view.hpp"

#include <quillmarsh/screens/main_window/app_view.hpp>
#include <quillmarsh/ui/widgets/container.hpp>
#include <quillmarsh/ui/widgets/layer.hpp>
#include <quillmarsh/ui/widgets/scrollable.hpp>
#include <quillmarsh/ui/widgets/space.hpp>

namespace qm::shell {

ui::ElementOf<Message> empty_view() {
    return ui::Container<Message>(
        ui::ElementOf<Message>(ui::Space(ui::Length::fill(), ui::Length::fill())));
}

screens::ViewData view_data(const ShellState& shell) {
    screens::ViewData data{.motion = shell.motion, .toasts = shell.toasts};
    // Cast by number, so RealtimeLinkStatus and screens::RealtimeLink must give the same value to
    // the same state; reordering one enum alone would show a wrong status without a compile error.
    data.realtime = static_cast<screens::RealtimeLink>(shell.realtime_status);
    data.debug_overlay = shell.debug_overlay;
    const audio::AudioDebugStats& stats = shell.debug_stats;
    data.debug_stats = {.input_fill_frames = stats.input_fill_frames,
                        .preview_fill_frames = stats.preview_fill_frames,
                        .input_xruns = stats.input_xruns,
                        .main_xruns = stats.main_xruns,
                        .preview_xruns = stats.preview_xruns,
                        .input_drift_ppm = stats.input_drift_ppm,
                        .preview_drift_ppm = stats.preview_drift_ppm,
                        .events_dropped = stats.events_dropped};
    // Without a picture profile_image keeps its default; with one, the pair's first is the URL and
    // its second the image.
    if (shell.profile_picture) {
        data.profile_image = screens::ProfileImage{.url = shell.profile_picture->first,
                                                   .image = shell.profile_picture->second};
    }
    data.latency = {.valid = shell.latency.valid,
                    .latency_ms = shell.latency.latency_ms,
                    .sample_rate = shell.latency.sample_rate,
                    .input_channels = shell.latency.input_channels};
    data.chat_editor_text = shell.chat_editor.text;
    return data;
}

Message program_message(const screens::ViewMessage& message) {
    return std::visit(
        [](const auto& m) -> Message {
            using M = std::decay_t<decltype(m)>;
            // The visited message is const, so the boxed core message is copied rather than moved
            // out. An empty box, or a copy that yields nothing, becomes Ignore, so the result is
            // still a valid Message.
            if constexpr (std::is_same_v<M, screens::view_msg::Core>) {
                if (m.message) {
                    if (auto copy = screens::copy_core_message(*m.message)) {
                        return core_message(std::move(*copy));
                    }
                }
                return Message{message::Ignore{}};
            } else if constexpr (std::is_same_v<M, screens::view_msg::DismissToast>) {
                return Message{message::DismissToast{}};
            } else if constexpr (std::is_same_v<M, screens::view_msg::ChatEditorAction>) {
                return Message{
                    message::ChatEditor{.action = ChatEditorAction{.edited_text = m.edited_text}}};
            } else {
                // A new alternative in ViewMessage stops the build here instead of being taken for
                // a debug overlay toggle.
                static_assert(std::is_same_v<M, screens::view_msg::ToggleDebugOverlay>);
                return Message{message::ToggleDebugOverlay{}};
            }
        },
        message);
}

ui::ElementOf<Message> main_window_view(const core::CoreState& core, const ShellState& shell) {
    ui::ElementOf<screens::ViewMessage> window =
        ui::Responsive<screens::ViewMessage>([&core, &shell](ui::Size size) {
            return screens::app_view(core, view_data(shell), size.width, size.height);
        });
    return ui::map(std::move(window), [](screens::ViewMessage m) { return program_message(m); });
}

}  // namespace qm::shell
