#pragma once

#include <span>

#include <quillmarsh/desktop-core/core_state.hpp>
#include <quillmarsh/motion/motion_state.hpp>
#include <quillmarsh/motion/notices.hpp>
#include <quillmarsh/screens/main_window/view_data.hpp>
#include <quillmarsh/ui/core/widget.hpp>

// The go-live page: how the streaming app picks up QuillMarsh's own audio, the automatic OBS
// set-up with its form, progress and result panels, the manual guide for the chosen system and
// app, and two cards on other apps and on hearing yourself. Rebuilt from the state on every view;
// every control only publishes a core message.
//
//     ui::ElementOf<ViewMessage> page = screens::obs_setup_view(core, data.motion);
//
//     std::span<const motion::NoticeView> rest(entries);
//     while (auto panel = screens::obs_setup_result_view(rest)) { ... panel->element ... }
namespace qm::screens {

ui::ElementOf<ViewMessage> obs_setup_view(const core::CoreState& core,
                                          const motion::MotionState& motion);

// One result panel and the animation values of the notice it was built from.
struct ResultPanel {
    ui::ElementOf<ViewMessage> element;
    float scale = 1.0f;
    float reveal = 1.0f;
    bool leaving = false;
};

// The panel of the first OBS set-up notice among `entries`, which is advanced past it (and past
// the other notices before it); none once no OBS notice is left. A notice whose status has no
// panel (Muting) gives an empty element of no height.
std::optional<ResultPanel> obs_setup_result_view(std::span<const motion::NoticeView>& entries);

}  // namespace qm::screens
