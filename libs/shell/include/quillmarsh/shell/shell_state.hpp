#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>

#include <quillmarsh/audio-io/audio_status.hpp>
#include <quillmarsh/audio-io/engine_port.hpp>
#include <quillmarsh/base/secret_string.hpp>
#include <quillmarsh/motion/motion_state.hpp>
#include <quillmarsh/shell/messages.hpp>
#include <quillmarsh/ui/core/renderer.hpp>
#include <quillmarsh/ui/runtime/task.hpp>

namespace qm::shell {

// At most this many toasts wait; a new one beyond it drops the oldest.
inline constexpr std::size_t TOAST_LIMIT = 3;

// What the realtime subscription is built from. The token is a SecretString, so it is wiped
// whenever the parameters are replaced or dropped.
struct RealtimeParams {
    std::string subject;
    SecretString id_token;
    std::uint64_t generation = 0;
};

// The realtime link as the header shows it ("Connection " and the name).
enum class RealtimeLinkStatus : std::uint8_t {
    Connecting = 0,
    Connected = 1,
    Closing = 2,
    Closed = 3
};
std::string_view status_name(RealtimeLinkStatus status);

// The chat-message editor's content: the text and where the cursor is (a byte offset).
struct ChatEditorContent {
    std::string text;
    std::size_t cursor = 0;
};

// The shell's own part of the GUI program's state. Changed on the GUI thread only.
struct ShellState {
    std::optional<WindowId> main_window;
    // The springs of the animated elements; views only read them.
    motion::MotionState motion;
    std::optional<ui::AbortHandle> delayed_task;
    std::uint64_t login_attempt = 0;  // read only while login_task is present
    std::optional<ui::AbortHandle> login_task;
    // The URL the avatar was loaded from and the avatar, masked once by its processing: views
    // draw the handle as it is.
    std::optional<std::pair<std::string, ui::ImageHandle>> profile_picture;
    std::deque<std::string> toasts;  // the front one is on screen
    // Shared with the running realtime stream, which reads it without copying the token.
    std::shared_ptr<const RealtimeParams> realtime;
    audio::LatencyInfo latency{};
    audio::AudioDebugStats debug_stats{};
    ChatEditorContent chat_editor;
    std::uint64_t realtime_connects = 0;
    bool settings_loaded = false;
    // No settings save may run until a start-up load succeeded: a save after a failed load would
    // replace the user's real settings with the defaults.
    bool settings_load_succeeded = false;
    bool window_shown = false;
    bool debug_overlay = false;
    bool chat_editor_touched = false;
    RealtimeLinkStatus realtime_status = RealtimeLinkStatus::Closed;

    // Appends a toast, dropping the oldest beyond TOAST_LIMIT.
    void push_toast(std::string text);
};

}  // namespace qm::shell
