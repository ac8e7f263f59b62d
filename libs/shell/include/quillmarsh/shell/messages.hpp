#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include <quillmarsh/api-records/realtime_frame.hpp>
#include <quillmarsh/base/variant_index.hpp>
#include <quillmarsh/desktop-core/messages.hpp>
#include <quillmarsh/desktop-core/session.hpp>
#include <quillmarsh/ui/core/event.hpp>
#include <quillmarsh/ui/core/renderer.hpp>

// The GUI program's 17 messages: every core message (wrapped) and the shell's own. The toolkit
// copies messages, and core messages may carry secrets (move-only), so a core message travels in
// a shared box that the update step empties: each message is handled once.
//
//     return ui::Task::done(Message{message::Core(core::msg::Tick{})});
namespace qm::shell {

// The program opens one window; its id is fixed.
using WindowId = std::uint64_t;
inline constexpr WindowId main_window_id = 1;

// What a realtime link reports: it is connecting, it connected, a frame, or it ended.
namespace realtime_item {
struct Connecting {};
struct Connected {};
struct Frame {
    api::RealtimeFrame frame;
};
struct Closed {
    core::RealtimeCloseKind kind = core::RealtimeCloseKind::Dropped;
};
}  // namespace realtime_item
using RealtimeItem = std::variant<realtime_item::Connecting, realtime_item::Connected,
                                  realtime_item::Frame, realtime_item::Closed>;

// One action of the chat-message editor: an edit carries the editor's whole new text; cursor
// moves, selections and scrolling carry none.
struct ChatEditorAction {
    std::optional<std::string> edited_text;
};

namespace message {

struct Core {
    explicit Core(core::CoreMessage message)
        : boxed(std::make_shared<core::CoreMessage>(std::move(message))) {}
    // Emptied (null) once the update step took the message.
    std::shared_ptr<core::CoreMessage> boxed;
};
// The start-up data; `loaded` is false when the settings could not be read (or the whole load
// failed) and the defaults stand in: nothing is saved over the streamer's file then.
struct SettingsLoaded {
    std::shared_ptr<core::StartupData> data;
    bool loaded = true;
};
struct MainWindowOpened {
    WindowId window = main_window_id;
};
struct CloseRequested {
    WindowId window = main_window_id;
};
struct EngineTick {};
struct MeterTick {};
struct Realtime {
    RealtimeItem item;
    std::uint64_t generation = 0;
};
struct ToggleDebugOverlay {};
struct DismissToast {};
struct ShowToast {
    std::string text;
};
struct TabNavigation {
    bool backward = false;
};
struct ChatEditor {
    ChatEditorAction action;
};
struct PointerPressed {};
struct ChatEditorFocus {
    bool focused = false;
};
struct AnimationFrame {
    ui::Instant at{};
};
// The avatar, already masked, ready to draw (none when it could not be loaded) and the URL it
// was asked for.
struct ProfilePictureFetched {
    std::optional<ui::ImageHandle> picture;
    std::string url;
};
struct Ignore {};

}  // namespace message

using Message =
    std::variant<message::Core, message::SettingsLoaded, message::MainWindowOpened,
                 message::CloseRequested, message::EngineTick, message::MeterTick,
                 message::Realtime, message::ToggleDebugOverlay, message::DismissToast,
                 message::ShowToast, message::TabNavigation, message::ChatEditor,
                 message::PointerPressed, message::ChatEditorFocus, message::AnimationFrame,
                 message::ProfilePictureFetched, message::Ignore>;

static_assert(std::variant_size_v<Message> == 17);
static_assert(variant_index_v<message::Ignore, Message> == 16);

// A core message as a program message.
inline Message core_message(core::CoreMessage m) {
    return Message{message::Core(std::move(m))};
}

}  // namespace qm::shell
