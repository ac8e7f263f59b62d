/*
 * Publishes one message after a delay, timed by redraw events while the content works as usual.
 * The start time, the key and the fired flag live in the tree state, so they outlast a single
 * widget value. Diffing against a different key starts the wait again.
 */
#include <quillmarsh/design-system/widgets/after_delay.hpp>

namespace qm::ds {

ui::StateTag AfterDelayBase::state_tag() const {
    return ui::state_tag_of<AfterDelayState>();
}
std::any AfterDelayBase::new_state() const {
    return AfterDelayState{.started_at = std::nullopt, .key = key_, .fired = false};
}
std::vector<ui::Tree> AfterDelayBase::children() const {
    return {ui::Tree::of(content_.widget())};
}

void AfterDelayBase::diff(ui::Tree& tree) const {
    auto& state = tree.state_as<AfterDelayState>();
    // With an unchanged key the running timer survives a rebuild; a new key also lets a message
    // that has already fired fire again.
    if (state.key != key_) {
        state = AfterDelayState{.started_at = std::nullopt, .key = key_, .fired = false};
    }
    tree.diff_children(std::span<const ui::Element>(&content_, 1));
}

void AfterDelayBase::on_event(ui::Tree& tree, const ui::Event& event, ui::Layout layout,
                              ui::Cursor cursor, ui::Renderer& renderer, ui::Shell& shell,
                              const ui::Rect& viewport) const {
    content_.widget().on_event(tree.children[0], event, layout, cursor, renderer, shell, viewport);
    const auto* redraw = ui::window_event<ui::window::RedrawRequested>(event);
    auto& state = tree.state_as<AfterDelayState>();
    if (redraw == nullptr || !delay_ || !message_ || state.fired) {
        return;
    }
    // The clock starts at the first redraw seen here, not when the state is created.
    if (!state.started_at) {
        state.started_at = redraw->now;
    }
    const ui::Instant deadline =
        *state.started_at + std::chrono::duration_cast<ui::Instant::duration>(*delay_);
    // With a 300 ms delay, a redraw at 100 ms books another for 300 ms, and that one publishes
    // because it is no longer before the deadline.
    if (redraw->now < deadline) {
        shell.request_redraw_at(deadline);
    } else {
        state.fired = true;
        shell.publish(*message_);
    }
}

}  // namespace qm::ds
