#pragma once

#include <quillmarsh/desktop-core/core_state.hpp>
#include <quillmarsh/screens/main_window/view_data.hpp>
#include <quillmarsh/ui/core/widget.hpp>

// The main window: sidebar, header, the current page, toasts, the audio debug overlay and the
// dialog layers (remove effect, update, sign-in), built from the state on every view pass.
//
//     ui::Responsive<ViewMessage>([&](ui::Size size) {
//         return screens::app_view(core, data, size.width, size.height);
//     });
namespace qm::screens {

// The layout values every part of the window shares.
struct WindowLayout {
    bool compact = false;  // narrower than 896
    float sidebar_width = 96;
    float mascot_size = 68;
    float item_width = 76;
    float content_width = 0;
    bool narrow = false;  // content narrower than 1,100
};
WindowLayout window_layout(float window_width);

ui::ElementOf<ViewMessage> app_view(const core::CoreState& core, const ViewData& data, float width,
                                    float height);

}  // namespace qm::screens
