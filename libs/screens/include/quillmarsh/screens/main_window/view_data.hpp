#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include <quillmarsh/desktop-core/core_state.hpp>
#include <quillmarsh/desktop-core/messages.hpp>
#include <quillmarsh/motion/motion_state.hpp>
#include <quillmarsh/ui/core/renderer.hpp>

// What the main window shows besides the core's state: the shell's part of the program state,
// filled by the shell on every view pass (it borrows the shell's motion state and toast queue,
// so a view data lives no longer than the pass), and the messages the window's controls publish.
//
//     screens::ViewData data{.motion = shell.motion, .toasts = shell.toasts};
//     data.realtime = screens::RealtimeLink::Connected;
//     ui::ElementOf<screens::ViewMessage> root = screens::app_view(core, data, 1280, 800);
namespace qm::screens {

// The realtime link as the header's connection row names it.
enum class RealtimeLink : std::uint8_t { Connecting = 0, Connected = 1, Closing = 2, Closed = 3 };

// What the audio debug overlay prints.
struct DebugStats {
    std::uint32_t input_fill_frames = 0;
    std::uint32_t preview_fill_frames = 0;
    std::uint32_t input_xruns = 0;
    std::uint32_t main_xruns = 0;
    std::uint32_t preview_xruns = 0;
    float input_drift_ppm = 0.0f;
    float preview_drift_ppm = 0.0f;
    std::uint64_t events_dropped = 0;
};

// The decoded profile picture and the address it was made from.
struct ProfileImage {
    std::string url;
    ui::ImageHandle image;
};

// The delay of the running streams, as the engine port last reported it.
struct LatencyInfo {
    // A stream is open; the other fields mean nothing while false.
    bool valid = false;
    float latency_ms = 0.0f;
    // The engine's rate.
    float sample_rate = 0.0f;
    // 0 while no input stream is open.
    std::uint16_t input_channels = 0;
};

struct ViewData {
    const motion::MotionState& motion;
    // The front one is on screen.
    const std::deque<std::string>& toasts;
    RealtimeLink realtime = RealtimeLink::Closed;
    bool debug_overlay = false;
    DebugStats debug_stats{};
    std::optional<ProfileImage> profile_image{};
    LatencyInfo latency{};
    // The chat message editor's text as the shell holds it (borrowed for the pass).
    std::string_view chat_editor_text{};
};

// The messages of the main window: a message for the core, or one the shell handles itself.
namespace view_msg {
// A core message, shared read-only: the toolkit copies a control's message for every press, so
// the receiver makes its own copy (`copy_core_message`).
struct Core {
    std::shared_ptr<const core::CoreMessage> message;
};
struct DismissToast {};
struct ToggleDebugOverlay {};
// One action of the chat message editor: an edit carries the editor's whole new text; cursor
// moves carry none.
struct ChatEditorAction {
    std::optional<std::string> edited_text;
};
}  // namespace view_msg
using ViewMessage = std::variant<view_msg::Core, view_msg::DismissToast,
                                 view_msg::ToggleDebugOverlay, view_msg::ChatEditorAction>;

// Wraps a core message for a control.
ViewMessage to_core(core::CoreMessage message);

// A fresh copy of a core message a view published. The one secret a view publishes, the OBS
// password typed into its masked field, is copied into a secret of its own; the other messages
// that carry secrets give none (no control publishes them).
std::optional<core::CoreMessage> copy_core_message(const core::CoreMessage& message);

}  // namespace qm::screens
