/*
 * Tests events for left-button presses and releases, and folds two redraw requests into the more
 * urgent one.
 */
#include <quillmarsh/ui/core/event.hpp>
#include <quillmarsh/ui/core/shell.hpp>

namespace qm::ui {

bool is_left_press(const Event& e) {
    const auto* press = mouse_event<mouse::ButtonPressed>(e);
    return press != nullptr && press->button == mouse::Button::Left;
}

bool is_left_release(const Event& e) {
    const auto* release = mouse_event<mouse::ButtonReleased>(e);
    return release != nullptr && release->button == mouse::Button::Left;
}

RedrawRequest RedrawRequest::merged(const RedrawRequest& other) const {
    if (next_frame_ || other.next_frame_) {
        return next_frame();
    }
    // Two timed requests keep the earlier time. With only one timed, that one is returned, and
    // with neither, other is.
    if (at_ && other.at_) {
        return at(std::min(*at_, *other.at_));
    }
    return at_ ? *this : other;
}

}  // namespace qm::ui
