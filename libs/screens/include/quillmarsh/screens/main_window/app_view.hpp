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

// What the header's microphone meter shows of the smoothed level: the segments it lights in a
// narrow and in a wide window. A level with the same face draws the same meter.
struct MicMeterFace {
    std::uint32_t narrow_lit = 0;
    std::uint32_t wide_lit = 0;
    friend bool operator==(const MicMeterFace&, const MicMeterFace&) = default;
};
MicMeterFace mic_meter_face(const motion::MotionState& motion);

ui::ElementOf<ViewMessage> app_view(const core::CoreState& core, const ViewData& data, float width,
                                    float height);

}  // namespace qm::screens
