#pragma once

#include <deque>
#include <optional>
#include <string>
#include <vector>

#include <quillmarsh/design-system/fonts.hpp>
#include <quillmarsh/desktop-core/core_state.hpp>
#include <quillmarsh/motion/motion_state.hpp>
#include <quillmarsh/screens/main_window/app_view.hpp>
#include <quillmarsh/screens/main_window/view_data.hpp>
#include <quillmarsh/ui-testing/simulator.hpp>
#include <quillmarsh/ui/core/user_interface.hpp>
#include <quillmarsh/ui/qt/painter.hpp>

// Qt last: its headers leave macros that clash with names in the project's headers.
#include <QImage>
#include <QPainter>

// A signed-in window's state and the helpers the main window's tests share: the view data the
// shell would fill, the core messages a view published, and an offscreen picture of a view.
namespace qm::screens::testing {

struct WindowFixture {
    core::CoreState core;
    motion::MotionState motion;
    std::deque<std::string> toasts;
    RealtimeLink realtime = RealtimeLink::Connected;
    bool debug_overlay = false;
    DebugStats debug_stats{};
    std::optional<ProfileImage> profile_image;
    LatencyInfo latency{};
    std::string chat_editor_text;

    WindowFixture() {
        ds::register_embedded_fonts();
        core.auth = core::auth::SignedIn{};
        core.settings.streaming.setup = domain::StreamSetup::Done;
    }

    ViewData data() const {
        return ViewData{.motion = motion,
                        .toasts = toasts,
                        .realtime = realtime,
                        .debug_overlay = debug_overlay,
                        .debug_stats = debug_stats,
                        .profile_image = profile_image,
                        .latency = latency,
                        .chat_editor_text = chat_editor_text};
    }

    ui::ElementOf<ViewMessage> window(float width = 1280, float height = 800) const {
        return app_view(core, data(), width, height);
    }
};

inline api::TwitchProfile profile(std::string name, std::string picture_url = "") {
    api::TwitchProfile p;
    p.display_name = std::move(name);
    p.profile_image_url = std::move(picture_url);
    return p;
}

inline core::UpdateInfo update(std::string version) {
    core::UpdateInfo info;
    info.version = std::move(version);
    return info;
}

// The core messages among the published ones, in order.
inline std::vector<core::CoreMessage> core_messages(const std::vector<ViewMessage>& published) {
    std::vector<core::CoreMessage> out;
    for (const ViewMessage& m : published) {
        if (const auto* c = std::get_if<view_msg::Core>(&m)) {
            if (auto copy = copy_core_message(*c->message)) {
                out.push_back(std::move(*copy));
            }
        }
    }
    return out;
}

// The one message published, as a core message of type T; null when there was not exactly one
// or it is of another type.
template <typename T>
std::optional<T> only_core(const std::vector<ViewMessage>& published) {
    std::vector<core::CoreMessage> messages = core_messages(published);
    if (published.size() != 1 || messages.size() != 1) {
        return std::nullopt;
    }
    if (auto* typed = std::get_if<T>(&messages.front())) {
        return *typed;
    }
    return std::nullopt;
}

inline QImage draw_offscreen(ui::Element root, ui::Size size, bool dark = false) {
    QImage image(static_cast<int>(size.width), static_cast<int>(size.height),
                 QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    ui::QtRenderer renderer;
    ui::UserInterface ui(std::move(root), size, ui::Tree::empty(), renderer);
    QPainter painter(&image);
    renderer.begin_frame(painter);
    ui.draw(renderer, ui::Style::of(ui::Theme::of(dark)), ui::Cursor::unavailable());
    renderer.end_frame();
    painter.end();
    return image.convertToFormat(QImage::Format_ARGB32);
}

}  // namespace qm::screens::testing
