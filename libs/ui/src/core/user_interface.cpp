/*
 * Holds a widget tree laid out for one window, together with the overlays its widgets raise, and
 * runs events, drawing and operations over both. Layout has a fixed order: the base first, then
 * the overlays, which are collected from the finished base layout. Two parallel lists, overlays_
 * and overlay_nodes_, pair up by index and are rebuilt together. Events go from the top-most
 * overlay down to the base until one captures them, while drawing goes the other way. An overlay
 * that is not visual_only hides the cursor from the base beneath it.
 */
#include <quillmarsh/ui/core/user_interface.hpp>

namespace qm::ui {

UserInterface::UserInterface(Element root, Size window, Tree cache, Renderer& renderer)
    : root_(std::move(root)), tree_(std::move(cache)), window_(window) {
    // Brings the state tree passed in into line with the new widgets before anything is laid out,
    // since layout is handed that tree along with the widget.
    tree_.diff(root_.widget());
    relayout(renderer);
}

void UserInterface::relayout(Renderer& renderer) {
    base_ = root_.widget().layout(tree_, renderer, Limits({}, window_));
    collect_overlays(renderer);
}

// Needs a current base_, because the widgets are asked for overlays against that layout. Both
// branches push exactly one node per overlay, so overlay_nodes_[i] belongs to overlays_[i]
// wherever the two are read.
void UserInterface::collect_overlays(Renderer& renderer) {
    overlays_.clear();
    root_.widget().overlay(tree_, Layout(base_), renderer, Vector{}, overlays_);
    overlay_nodes_.clear();
    overlay_nodes_.reserve(overlays_.size());
    for (const auto& overlay : overlays_) {
        if (overlay.places_itself) {
            overlay_nodes_.push_back(
                overlay.widget->layout(*overlay.tree, renderer, Limits({}, window_)));
            continue;
        }
        // Without a max_size, the overlay gets what remains to the right of and below its
        // position. In an 800 by 600 window, position (700, 650) leaves 100 by 0; the clamp keeps
        // the height from becoming -50.
        const Size space =
            overlay.max_size.value_or(Size{std::max(0.0f, window_.width - overlay.position.x),
                                           std::max(0.0f, window_.height - overlay.position.y)});
        Node node = overlay.widget->layout(*overlay.tree, renderer, Limits({}, space));
        node.move_to(overlay.position);
        overlay_nodes_.push_back(std::move(node));
    }
}

Cursor UserInterface::base_cursor(Cursor cursor) const {
    for (std::size_t i = 0; i < overlays_.size(); ++i) {
        if (!overlays_[i].visual_only && cursor.is_over(overlay_nodes_[i].bounds)) {
            return Cursor::unavailable();
        }
    }
    return cursor;
}

UpdateOutcome UserInterface::update(std::span<const Event> events, Cursor cursor,
                                    Renderer& renderer, Clipboard& clipboard,
                                    std::vector<Message>& messages) {
    UpdateOutcome outcome;
    const Rect viewport{0, 0, window_.width, window_.height};
    for (const Event& event : events) {
        // `cursor` is where the cursor was before the batch; events in it move it.
        if (const auto* moved = mouse_event<mouse::CursorMoved>(event)) {
            cursor = Cursor::at(moved->position);
        } else if (mouse_event<mouse::CursorLeft>(event) != nullptr) {
            cursor = Cursor::unavailable();
        } else if (const auto* finger = std::get_if<touch::Event>(&event)) {
            cursor = Cursor::at(std::visit([](const auto& f) { return f.position; }, *finger));
        }
        // A resize is laid out before the event is delivered, so widgets receive it with bounds
        // that already fit the new window.
        if (const auto* resized = window_event<window::Resized>(event)) {
            window_ = resized->size;
            relayout(renderer);
            outcome.relaid_out = true;
        }
        // A new shell per event keeps capture, redraw and layout flags from carrying over to the
        // next event, while messages from the whole batch gather in one vector.
        Shell shell(messages, clipboard, theme_);
        // Overlays first, the top-most (last collected) first.
        for (std::size_t i = overlays_.size(); i-- > 0 && !shell.is_event_captured();) {
            const Overlay& overlay = overlays_[i];
            auto handle = [&](Shell& target) {
                overlay.widget->on_event(*overlay.tree, event, Layout(overlay_nodes_[i]), cursor,
                                         renderer, target, viewport);
            };
            if (overlay.map) {
                with_mapped_messages(shell, overlay.map, handle);
            } else {
                handle(shell);
            }
        }
        if (!shell.is_event_captured()) {
            root_.widget().on_event(tree_, event, Layout(base_), base_cursor(cursor), renderer,
                                    shell, viewport);
        }
        outcome.captured.push_back(shell.is_event_captured());
        outcome.redraw = outcome.redraw.merged(shell.redraw_request());
        // Relaying out collects the overlays as well, so either branch leaves fresh overlay lists
        // for the next event's hit tests.
        if (shell.is_layout_invalid()) {
            relayout(renderer);
            outcome.relaid_out = true;
        } else {
            // An event may open or close an overlay (a menu, a tooltip).
            collect_overlays(renderer);
        }
    }
    return outcome;
}

Interaction UserInterface::draw(Renderer& renderer, const Style& style, Cursor cursor,
                                std::optional<Rect> region) {
    const Rect window{0, 0, window_.width, window_.height};
    const Rect viewport = region ? window.intersection(*region) : window;
    const Cursor below = base_cursor(cursor);
    Interaction interaction = Interaction::None;
    auto draw_all = [&] {
        root_.widget().draw(tree_, renderer, style, Layout(base_), below, viewport);
        interaction =
            root_.widget().mouse_interaction(tree_, Layout(base_), below, viewport, renderer);
        for (std::size_t i = 0; i < overlays_.size(); ++i) {
            const Overlay& overlay = overlays_[i];
            overlay.widget->draw(*overlay.tree, renderer,
                                 overlay.restyle ? overlay.restyle(style) : style,
                                 Layout(overlay_nodes_[i]), cursor, viewport);
            // Overlays are drawn in collection order, so a later hit overwrites an earlier one and
            // the top-most overlay decides, the same choice interaction() makes by searching from
            // the top.
            if (!overlay.visual_only && cursor.is_over(overlay_nodes_[i].bounds)) {
                interaction = overlays_[i].widget->mouse_interaction(
                    *overlays_[i].tree, Layout(overlay_nodes_[i]), cursor, viewport, renderer);
            }
        }
    };
    if (region) {
        renderer.with_clip(viewport, draw_all);
    } else {
        draw_all();
    }
    return interaction;
}

Interaction UserInterface::interaction(Cursor cursor, Renderer& renderer) const {
    const Rect window{0, 0, window_.width, window_.height};
    // The top-most overlay under the cursor decides; else the base.
    for (std::size_t i = overlays_.size(); i-- > 0;) {
        if (!overlays_[i].visual_only && cursor.is_over(overlay_nodes_[i].bounds)) {
            return overlays_[i].widget->mouse_interaction(
                *overlays_[i].tree, Layout(overlay_nodes_[i]), cursor, window, renderer);
        }
    }
    return root_.widget().mouse_interaction(tree_, Layout(base_), base_cursor(cursor), window,
                                            renderer);
}

void UserInterface::operate(Renderer& renderer, Operation& operation) {
    root_.widget().operate(tree_, Layout(base_), renderer, operation);
    for (std::size_t i = 0; i < overlays_.size(); ++i) {
        overlays_[i].widget->operate(*overlays_[i].tree, Layout(overlay_nodes_[i]), renderer,
                                     operation);
    }
}

}  // namespace qm::ui
