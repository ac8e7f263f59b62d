/*
 * Shows an anchor in the page and, while open or still closing, a menu placed above or below it as
 * an overlay. DropdownBase handles the anchor's presses, focus and opening keys; DropdownMenu
 * handles option keys and passes other events to the menu content. Both work on one DropdownState
 * in the same tree, where a spring drives the menu's scale. The menu reads its fields, messages
 * and content through a pointer back to the dropdown, which overlay sets before handing the menu
 * out.
 */
#include <algorithm>
#include <cmath>

#include <quillmarsh/components/dropdown.hpp>
#include <quillmarsh/design-system/child_bounds.hpp>

#include "rings.hpp"

namespace qm::components {

namespace {

constexpr float kGapPx = 4.0f;
// Targets closer together than this count as the same, so repeated aiming leaves the spring alone.
constexpr float kOpenTargetEpsilon = 1.1920929e-7f;
// These positions must match the order in which children() and diff() list the widgets.
constexpr std::size_t kClosedAnchor = 0;
constexpr std::size_t kOpenAnchor = 1;
constexpr std::size_t kMenuContent = 2;

bool is_key(const ui::Event& event, ui::NamedKey key) {
    const auto* pressed = ui::keyboard_event<ui::keyboard::KeyPressed>(event);
    return pressed != nullptr && ui::is_named(pressed->key, key);
}

}  // namespace

// Sends the spring towards 1 for open or 0 for closed. With reduced motion it jumps there with no
// speed left, so there is nothing to animate. The caller must have copied the current motion
// setting into the state beforehand.
void DropdownState::aim(float target) {
    if (std::fabs(open_spring.target - target) > kOpenTargetEpsilon) {
        open_spring.target = target;
        if (reduce_motion) {
            open_spring.position = target;
            open_spring.velocity = 0.0f;
        }
    }
}

void DropdownState::open_menu() {
    open = true;
    aim(1.0f);
}

// The menu counts as closed at once, while the spring may still be running for the closing
// animation. The highlight itself stays, but forgetting which one was shown makes the next
// scroll_to_highlight treat it as new.
void DropdownState::close_menu() {
    open = false;
    shown_highlight.reset();
    aim(0.0f);
}

void DropdownState::unfocus() {
    focused = false;
    if (open) {
        close_menu();
    }
}

DropdownBase::DropdownBase(DropdownFields fields, std::vector<ui::Message> option_messages,
                           ui::Element closed_anchor, ui::Element open_anchor,
                           ui::Element menu_content)
    : fields_(std::move(fields)),
      option_messages_(std::move(option_messages)),
      closed_anchor_(std::move(closed_anchor)),
      open_anchor_(std::move(open_anchor)),
      menu_content_(std::move(menu_content)) {}

ui::StateTag DropdownBase::state_tag() const {
    return ui::state_tag_of<DropdownState>();
}
std::any DropdownBase::new_state() const {
    return DropdownState{};
}
std::vector<ui::Tree> DropdownBase::children() const {
    return {ui::Tree::of(closed_anchor_.widget()), ui::Tree::of(open_anchor_.widget()),
            ui::Tree::of(menu_content_.widget())};
}
void DropdownBase::diff(ui::Tree& tree) const {
    const ui::Widget* widgets[] = {&closed_anchor_.widget(), &open_anchor_.widget(),
                                   &menu_content_.widget()};
    // A tree that does not yet hold the three children is built anew, because the other methods
    // index into it directly.
    if (tree.children.size() == 3) {
        tree.diff_children(std::span<const ui::Widget* const>(widgets));
    } else {
        tree.children = children();
    }
}

// Both anchors are laid out at the same origin whether or not the menu is open. The size reported
// is the closed anchor's, so opening the menu does not shift the widgets around the dropdown.
ui::Node DropdownBase::layout(ui::Tree& tree, ui::Renderer& renderer,
                              const ui::Limits& limits) const {
    ui::Node closed =
        closed_anchor_.widget().layout(tree.children[kClosedAnchor], renderer, limits);
    ui::Node open = open_anchor_.widget().layout(tree.children[kOpenAnchor], renderer, limits);
    closed.move_to({0, 0});
    open.move_to({0, 0});
    const ui::Size size = closed.size();
    std::vector<ui::Node> anchors;
    anchors.reserve(2);
    anchors.push_back(std::move(closed));
    anchors.push_back(std::move(open));
    return ui::Node::with_children(size, std::move(anchors));
}

void DropdownBase::draw(const ui::Tree& tree, ui::Renderer& renderer, const ui::Style& style,
                        ui::Layout layout, ui::Cursor cursor, const ui::Rect& viewport) const {
    const auto& state = tree.state_as<DropdownState>();
    const std::size_t shown = state.open && fields_.enabled ? kOpenAnchor : kClosedAnchor;
    if (shown >= layout.child_count()) {
        return;
    }
    anchors(shown).widget().draw(tree.children[shown], renderer, style, layout.child(shown), cursor,
                                 viewport);
    if (fields_.enabled && state.focused) {
        draw_focus_ring(renderer, layout.bounds().expanded(4.0f), 16.0f, style.theme.dark);
    }
}

void DropdownBase::operate(ui::Tree& tree, ui::Layout layout, ui::Renderer& renderer,
                           ui::Operation& operation) const {
    auto& state = tree.state_as<DropdownState>();
    // A disabled dropdown still reports its id and bounds, but as a plain container, so it cannot
    // be given focus through this operation.
    if (fields_.enabled) {
        operation.focusable(state, &fields_.id, layout.bounds());
    } else {
        operation.container(&fields_.id, layout.bounds());
    }
    const std::size_t shown = state.open ? kOpenAnchor : kClosedAnchor;
    if (shown >= layout.child_count()) {
        return;
    }
    operation.traverse([&](ui::Operation& op) {
        anchors(shown).widget().operate(tree.children[shown], layout.child(shown), renderer, op);
    });
}

void DropdownBase::on_event(ui::Tree& tree, const ui::Event& event, ui::Layout layout,
                            ui::Cursor cursor, ui::Renderer&, ui::Shell& shell,
                            const ui::Rect&) const {
    auto& state = tree.state_as<DropdownState>();
    // Copied before anything below can open or close the menu, since aim() reads it to choose
    // between a jump and an animation.
    state.reduce_motion = shell.theme().reduce_motion;
    if (!fields_.enabled) {
        // A disabled dropdown drops everything at once: no closing animation, no focus.
        if (state.open || state.focused || !state.open_spring.is_settled()) {
            state = DropdownState{};
            shell.request_redraw();
        }
        return;
    }
    if (const auto* redraw = ui::window_event<ui::window::RedrawRequested>(event)) {
        if (ui::motion::step_spring_group(state.last_step, std::span(&state.open_spring, 1),
                                          redraw->now)) {
            shell.request_redraw();
        }
    } else if (const auto* press = ui::mouse_event<ui::mouse::ButtonPressed>(event)) {
        if (press->button == ui::mouse::Button::Left && cursor.is_over(layout.bounds())) {
            // A press on the anchor toggles the menu. Opening starts from the selected option, and
            // with no selection nothing is highlighted until a key moves it.
            if (state.open) {
                state.close_menu();
            } else {
                state.open_menu();
                state.highlight = fields_.selected;
            }
            state.focused = true;
            shell.capture_event();
            shell.invalidate_layout();
            shell.request_redraw();
            return;
        }
        // A press elsewhere takes the focus away and closes the menu. It is not captured, so the
        // widget under the pointer can still use it.
        if (state.focused) {
            state.focused = false;
            if (state.open) {
                state.close_menu();
            }
            shell.request_redraw();
            return;
        }
    }
    // While the menu is open, Escape is the one key dealt with here; arrows, Enter and Space
    // belong to DropdownMenu::on_event.
    if (state.open) {
        if (is_key(event, ui::NamedKey::Escape)) {
            state.close_menu();
            shell.capture_event();
            shell.request_redraw();
        }
        return;
    }
    // A key that has already been captured is skipped, so an Enter used elsewhere does not open
    // the menu as well.
    if (state.focused && !shell.is_event_captured() &&
        (is_key(event, ui::NamedKey::Enter) || is_key(event, ui::NamedKey::Space) ||
         is_key(event, ui::NamedKey::ArrowDown) || is_key(event, ui::NamedKey::ArrowUp))) {
        state.open_menu();
        state.highlight = fields_.selected;
        // Opened by key with nothing selected, the menu starts at the first option, so that a
        // following Enter has something to choose. An empty list leaves the highlight unset.
        if (!state.highlight && !option_messages_.empty()) {
            state.highlight = 0;
        }
        shell.capture_event();
        shell.invalidate_layout();
        shell.request_redraw();
    }
}

ui::Interaction DropdownBase::mouse_interaction(const ui::Tree&, ui::Layout layout,
                                                ui::Cursor cursor, const ui::Rect&,
                                                ui::Renderer&) const {
    return fields_.enabled && cursor.is_over(layout.bounds()) ? ui::Interaction::Pointer
                                                              : ui::Interaction::None;
}

void DropdownBase::overlay(ui::Tree& tree, ui::Layout layout, ui::Renderer&, ui::Vector translation,
                           std::vector<ui::Overlay>& out) const {
    const auto& state = tree.state_as<DropdownState>();
    // The overlay outlives the open flag until the spring settles; without that the closing
    // animation would have nothing to draw.
    if (!fields_.enabled || (!state.open && state.open_spring.is_settled())) {
        return;
    }
    // The menu borrows this dropdown without owning it, so the dropdown must live as long as the
    // overlay is in use. The anchor is moved by the translation because the menu places itself in
    // window coordinates.
    menu_.owner_ = this;
    menu_.anchor_ = layout.bounds().translated(translation);
    ui::Overlay overlay;
    overlay.widget = &menu_;
    // The overlay gets the dropdown's own tree, which is how the menu reaches the shared state and
    // its content's subtree.
    overlay.tree = &tree;
    overlay.places_itself = true;
    out.push_back(std::move(overlay));
}

// Lays the content out twice: once for its natural height, to choose a side, and once limited to
// the room on that side. It also sets above_, which draw relies on, and ends by bringing the
// highlight into view.
ui::Node DropdownMenu::layout(ui::Tree& tree, ui::Renderer& renderer,
                              const ui::Limits& limits) const {
    const DropdownFields& fields = owner_->fields_;
    const ui::Widget& content = owner_->menu_content_.widget();
    ui::Tree& content_tree = tree.children[kMenuContent];
    const ui::Size window = limits.max();

    // With a minimum of 200, an anchor 120 wide gives a menu of 200 and one 240 wide gives 240; a
    // window of 180 cuts either to 180. Without a minimum the menu is as wide as the anchor.
    const float width =
        fields.menu_min_width
            ? std::min(std::max(*fields.menu_min_width, anchor_.width), window.width)
            : anchor_.width;
    const float natural =
        content.layout(content_tree, renderer, ui::Limits({}, {width, fields.menu_max_height}))
            .bounds.height;
    const float room_below = std::max(0.0f, window.height - (anchor_.bottom() + kGapPx));
    const float room_above = std::max(0.0f, anchor_.y - kGapPx);
    // The menu goes above just when it does not fit below and there is more room above. In a
    // window 600 high, an anchor at 500 with a height of 40 leaves 56 below and 496 above, so a
    // menu of 200 goes above, at y 296.
    above_ = room_below < natural && room_below < room_above;
    const float room = above_ ? room_above : room_below;
    ui::Node node = content.layout(content_tree, renderer,
                                   ui::Limits({}, {width, std::min(fields.menu_max_height, room)}));
    node.move_to({0, 0});
    const float height = node.bounds.height;
    const float y = above_ ? anchor_.y - kGapPx - height : anchor_.bottom() + kGapPx;
    // A menu that would run past the right edge is lined up with the anchor's right side instead.
    // In a window 800 wide, an anchor from 700 to 760 puts a menu of 200 at x 560. The left edge
    // stops at 0.
    const float x =
        anchor_.x + width > window.width ? std::max(0.0f, anchor_.right() - width) : anchor_.x;
    ui::Node menu{ui::Rect{x, y, width, height}, {}};
    menu.children.push_back(std::move(node));
    // This has to wait until the menu node is complete, since the option's position is looked up
    // in it.
    scroll_to_highlight(tree, ui::Layout(menu), renderer);
    return menu;
}

// Scrolls a highlight that has not been shown yet into view, then stores the scroll offset that
// draw needs for the focus ring. With no highlight the stored offset is left as it was, which does
// no harm because no ring is drawn then.
void DropdownMenu::scroll_to_highlight(ui::Tree& tree, ui::Layout layout,
                                       ui::Renderer& renderer) const {
    auto& state = tree.state_as<DropdownState>();
    if (!state.highlight || layout.child_count() == 0) {
        return;
    }
    const ui::Layout content = layout.child(0);
    // Only a new highlight is brought into view; otherwise the area keeps the place the
    // wheel or the scroller gave it, and only its offset is read for the ring.
    std::optional<ui::ScrollIntoView::Range> target;
    if (state.shown_highlight != state.highlight) {
        const ui::Rect origin = content.bounds();
        if (const auto found = ds::child_bounds(content.node(), ui::Vector{origin.x, origin.y},
                                                *state.highlight)) {
            target = ui::ScrollIntoView::Range{found->option.y, found->option.height};
        }
        // Noted even if the option was not found, so the lookup is not repeated for the same
        // highlight.
        state.shown_highlight = state.highlight;
    }
    ui::ScrollIntoView op(target);
    owner_->menu_content_.widget().operate(tree.children[kMenuContent], content, renderer, op);
    // If the operation did not finish, the offset counts as 0 and the ring is drawn at the
    // option's unscrolled place.
    state.scroll_offset = op.done() ? op.offset() : 0.0f;
}

void DropdownMenu::draw(const ui::Tree& tree, ui::Renderer& renderer, const ui::Style& style,
                        ui::Layout layout, ui::Cursor cursor, const ui::Rect& viewport) const {
    const auto& state = tree.state_as<DropdownState>();
    // The clamp keeps a spring that swings past its target from drawing the menu larger than its
    // full size or at a negative scale.
    const float p = std::clamp(state.open_spring.position, 0.0f, 1.0f);
    if (!(p > 0.001f) || layout.child_count() == 0) {
        return;
    }
    const ui::Layout content = layout.child(0);
    const auto draw_menu = [&] {
        // A closing menu shows no hover.
        const ui::Cursor shown = state.open ? cursor : ui::Cursor::unavailable();
        owner_->menu_content_.widget().draw(tree.children[kMenuContent], renderer, style, content,
                                            shown, viewport);
        if (!state.focused || !state.highlight) {
            return;
        }
        const ui::Rect origin = content.bounds();
        const auto found =
            ds::child_bounds(content.node(), ui::Vector{origin.x, origin.y}, *state.highlight);
        if (!found) {
            return;
        }
        // The layout knows nothing of scrolling, so the offset is taken off here: an option at y
        // 300 in an area scrolled by 120 gets its ring at 180. The clip then cuts the ring where
        // the row is partly scrolled out of sight.
        const ui::Rect row = found->option.translated({0, -state.scroll_offset});
        renderer.with_clip(found->area, [&] {
            draw_focus_ring(renderer, {row.x + 2, row.y + 2, row.width - 4, row.height - 4}, 12.0f,
                            style.theme.dark);
        });
    };
    if (p >= 1.0f) {
        draw_menu();
        return;
    }
    const ui::Rect menu = layout.bounds();
    // The menu grows from the edge that faces the anchor: its bottom when it sits above, its top
    // when it sits below.
    const ui::Point pivot{menu.center().x, above_ ? menu.bottom() : menu.y};
    renderer.with_transformation(ui::Transformation::scale_about(pivot, p), draw_menu);
}

void DropdownMenu::operate(ui::Tree& tree, ui::Layout layout, ui::Renderer& renderer,
                           ui::Operation& operation) const {
    if (tree.state_as<DropdownState>().open && layout.child_count() > 0) {
        owner_->menu_content_.widget().operate(tree.children[kMenuContent], layout.child(0),
                                               renderer, operation);
    }
}

void DropdownMenu::on_event(ui::Tree& tree, const ui::Event& event, ui::Layout layout,
                            ui::Cursor cursor, ui::Renderer& renderer, ui::Shell& shell,
                            const ui::Rect& viewport) const {
    auto& state = tree.state_as<DropdownState>();
    // The menu steps the spring too: rows and columns hand frames only to children that asked
    // for one, and a menu closed by a key the menu took would otherwise never finish closing.
    // (A second step at the same instant moves nothing.)
    if (const auto* redraw = ui::window_event<ui::window::RedrawRequested>(event)) {
        if (ui::motion::step_spring_group(state.last_step, std::span(&state.open_spring, 1),
                                          redraw->now)) {
            shell.request_redraw();
        }
    }
    // A menu that is closing still steps its spring above, but takes no input, so an option cannot
    // be chosen twice during the animation.
    if (!state.open || layout.child_count() == 0) {
        return;
    }
    state.reduce_motion = shell.theme().reduce_motion;
    const std::size_t options = owner_->option_messages_.size();
    const bool press = ui::mouse_event<ui::mouse::ButtonPressed>(event) != nullptr;
    // Presses on the anchor are left to DropdownBase::on_event, which toggles the menu; closing it
    // here as well could let that toggle open it again. A press outside both closes the menu
    // without being captured.
    if (press && !cursor.is_over(layout.bounds()) && !cursor.is_over(anchor_)) {
        state.close_menu();
        shell.request_redraw();
        return;
    }
    if (is_key(event, ui::NamedKey::Escape)) {
        state.close_menu();
        shell.capture_event();
        shell.request_redraw();
        return;
    }
    const auto* key = ui::keyboard_event<ui::keyboard::KeyPressed>(event);
    if (key != nullptr && state.focused && options > 0) {
        const std::size_t last = options - 1;
        std::optional<std::size_t> moved;
        if (ui::is_named(key->key, ui::NamedKey::ArrowDown)) {
            // The ends stop the movement instead of wrapping round. With three options, Down on
            // the last stays at 2 and Up on the first stays at 0; with no highlight, Down starts
            // at 0 and Up at 2.
            moved = state.highlight ? std::min(*state.highlight + 1, last) : 0;
        } else if (ui::is_named(key->key, ui::NamedKey::ArrowUp)) {
            moved = state.highlight ? (*state.highlight == 0 ? 0 : *state.highlight - 1) : last;
        } else if (ui::is_named(key->key, ui::NamedKey::Home)) {
            moved = 0;
        } else if (ui::is_named(key->key, ui::NamedKey::End)) {
            moved = last;
        }
        if (moved) {
            state.highlight = moved;
            // Run at once, so the scroll position and the ring's offset already fit the new
            // highlight at the next draw.
            scroll_to_highlight(tree, layout, renderer);
            shell.capture_event();
            shell.request_redraw();
            return;
        }
        // The range check covers a highlight left over from a longer list of options.
        if ((ui::is_named(key->key, ui::NamedKey::Enter) ||
             ui::is_named(key->key, ui::NamedKey::Space)) &&
            state.highlight && *state.highlight < options) {
            shell.publish(owner_->option_messages_[*state.highlight]);
            state.close_menu();
            shell.capture_event();
            shell.request_redraw();
            return;
        }
    }

    // The content publishes into a list of its own, so the menu can tell whether this event chose
    // something. Everything else the inner shell collects has to be passed on by hand below, or it
    // would be lost.
    std::vector<ui::Message> published;
    ui::Shell inner(published, shell.clipboard(), shell.theme());
    // The content must see that an event is already taken, just as it would with the outer shell.
    if (shell.is_event_captured()) {
        inner.capture_event();
    }
    owner_->menu_content_.widget().on_event(tree.children[kMenuContent], event, layout.child(0),
                                            cursor, renderer, inner, viewport);
    for (auto& message : published) {
        shell.publish(std::move(message));
    }
    if (inner.is_layout_invalid()) {
        shell.invalidate_layout();
    }
    shell.request_redraw(inner.redraw_request());
    if (inner.is_event_captured()) {
        shell.capture_event();
    }
    // Any message from the content counts as a choice and closes the menu. Moving the messages out
    // above left the list's length unchanged, so this test still holds.
    if (!published.empty()) {
        state.close_menu();
        shell.request_redraw();
    } else if (press && cursor.is_over(layout.bounds())) {
        // A press on the menu's own background never reaches what lies behind it.
        shell.capture_event();
    }
    // The content may have scrolled during this event, so the stored offset is read again even if
    // the highlight stayed the same.
    scroll_to_highlight(tree, layout, renderer);
}

ui::Interaction DropdownMenu::mouse_interaction(const ui::Tree& tree, ui::Layout layout,
                                                ui::Cursor cursor, const ui::Rect&,
                                                ui::Renderer& renderer) const {
    if (!tree.state_as<DropdownState>().open || layout.child_count() == 0) {
        return ui::Interaction::None;
    }
    return owner_->menu_content_.widget().mouse_interaction(
        tree.children[kMenuContent], layout.child(0), cursor, layout.bounds(), renderer);
}

}  // namespace qm::components
