/*
 * Wraps a piece of content and shows a tip beside it once the pointer has stayed over it for a
 * moment. Events update the hover state and aim a spring; the overlay step offers the tip while
 * that spring is open or moving, and the overlay widget then places it and scales it by the
 * spring's position. The tooltip and its overlay share one tree, so both read the same state and
 * the same child slots.
 */
#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>

#include <quillmarsh/components/tooltip.hpp>
#include <quillmarsh/design-system/builders.hpp>
#include <quillmarsh/design-system/fonts.hpp>
#include <quillmarsh/design-system/panel_styles.hpp>

namespace qm::components {

namespace {

constexpr auto kRestBeforeShowing = std::chrono::milliseconds(200);
// Space kept around the tip inside its overlay box, which also holds the tip this far from the
// window's edges.
constexpr float kMarginPx = 5.0f;
constexpr float kShowTargetEpsilon = 1.1920929e-7f;
// Child slots in the tree. They must match the order used in children() and diff(), or content and
// tip would swap their state.
constexpr std::size_t kContent = 0;
constexpr std::size_t kTip = 1;

// Sets where the spring is heading, and does nothing if it already heads there. With reduced
// motion it jumps to the target and loses its speed, so the tip appears or vanishes without
// animation.
void aim(TooltipState& state, float target) {
    if (std::fabs(state.show_spring.target - target) > kShowTargetEpsilon) {
        state.show_spring.target = target;
        if (state.reduce_motion) {
            state.show_spring.position = target;
            state.show_spring.velocity = 0.0f;
        }
    }
}

// A spring may swing past its target, so its position is limited before it serves as a scale.
float progress(const TooltipState& state) {
    return std::clamp(state.show_spring.position, 0.0f, 1.0f);
}

}  // namespace

ui::StateTag TooltipBase::state_tag() const {
    return ui::state_tag_of<TooltipState>();
}
std::any TooltipBase::new_state() const {
    return TooltipState{};
}
std::vector<ui::Tree> TooltipBase::children() const {
    return {ui::Tree::of(content_.widget()), ui::Tree::of(tip_.widget())};
}
void TooltipBase::diff(ui::Tree& tree) const {
    const ui::Widget* widgets[] = {&content_.widget(), &tip_.widget()};
    tree.diff_children(std::span<const ui::Widget* const>(widgets));
}

// Visits only the content, so operations do not reach the tip. The content gets the tooltip's own
// layout because the wrapper adds no level to it.
void TooltipBase::operate(ui::Tree& tree, ui::Layout layout, ui::Renderer& renderer,
                          ui::Operation& operation) const {
    operation.container(nullptr, layout.bounds());
    operation.traverse([&](ui::Operation& op) {
        content_.widget().operate(tree.children[kContent], layout, renderer, op);
    });
}

void TooltipBase::on_event(ui::Tree& tree, const ui::Event& event, ui::Layout layout,
                           ui::Cursor cursor, ui::Renderer& renderer, ui::Shell& shell,
                           const ui::Rect& viewport) const {
    auto& state = tree.state_as<TooltipState>();
    state.reduce_motion = shell.theme().reduce_motion;
    const auto* redraw = ui::window_event<ui::window::RedrawRequested>(event);
    // Mouse events can change the hover state, but the waiting time and the spring advance only on
    // redraws, which carry the time.
    if (redraw != nullptr || std::holds_alternative<ui::mouse::Event>(event)) {
        const bool inside = cursor.is_over(layout.bounds());
        if (inside && !state.hovered) {
            state.hovered = true;
            state.hover_since.reset();
            shell.request_redraw();
        } else if (!inside && state.hovered) {
            // Leaving closes the tip at once, without a delay. Clearing the start time makes the
            // next visit wait the full 200 ms again.
            state.hovered = false;
            state.hover_since.reset();
            aim(state, 0.0f);
            shell.request_redraw();
        }
        // Skipped once the spring heads for 1, so an open tip does not restart the wait.
        if (redraw != nullptr && inside && state.show_spring.target < 1.0f) {
            if (!state.hover_since) {
                state.hover_since = redraw->now;
            }
            // With a first redraw at 1000 ms the deadline is 1200. A redraw at 1100 only books
            // another for 1200, and that one opens the tip, so a resting pointer needs no further
            // events.
            const ui::Instant deadline = *state.hover_since + kRestBeforeShowing;
            if (redraw->now < deadline) {
                shell.request_redraw_at(deadline);
            } else {
                aim(state, 1.0f);
            }
        }
        // Runs after the aiming above so that a new target takes effect in the same frame. Further
        // frames are requested only as long as the step reports that they are needed.
        if (redraw != nullptr &&
            ui::motion::step_spring_group(state.last_step, std::span(&state.show_spring, 1),
                                          redraw->now)) {
            shell.request_redraw();
        }
    }
    // The content receives each event after the tooltip has looked at it, whatever the hover
    // state.
    content_.widget().on_event(tree.children[kContent], event, layout, cursor, renderer, shell,
                               viewport);
}

void TooltipBase::overlay(ui::Tree& tree, ui::Layout layout, ui::Renderer& renderer,
                          ui::Vector translation, std::vector<ui::Overlay>& out) const {
    // The content's own overlays are added first, so the tip follows them in the list.
    content_.widget().overlay(tree.children[kContent], layout, renderer, translation, out);
    const auto& state = tree.state_as<TooltipState>();
    // Both tests are needed: a position near zero may also be the start of an opening move, and
    // then the tip must already be offered.
    if (!(progress(state) > 0.001f) && state.show_spring.is_settled()) {
        return;
    }
    // The overlay is a member that is refreshed on each call and handed out by pointer, so this
    // tooltip has to outlive its use. The content's bounds are stored with the translation
    // applied.
    overlay_.owner_ = this;
    overlay_.content_ = layout.bounds().translated(translation);
    ui::Overlay tip;
    tip.widget = &overlay_;
    tip.tree = &tree;
    tip.places_itself = true;
    tip.visual_only = true;
    out.push_back(std::move(tip));
}

ui::Node TooltipOverlay::layout(ui::Tree& tree, ui::Renderer& renderer,
                                const ui::Limits& limits) const {
    const ui::Size window = limits.max();
    // The tip may use the window less the margin on both sides: 800 by 600 allows 790 by 590. A
    // tiny window gives zero, not a negative limit.
    ui::Node tip = owner_->tip_.widget().layout(
        tree.children[kTip], renderer,
        ui::Limits({}, {std::max(0.0f, window.width - 2 * kMarginPx),
                        std::max(0.0f, window.height - 2 * kMarginPx)}));
    const float tw = tip.bounds.width;
    const float th = tip.bounds.height;
    const ui::Rect& c = content_;
    // The margin is added to the gap, so the box around the tip, margin included, starts one gap
    // away from the content.
    const float d = owner_->gap_ + kMarginPx;
    // Starts centred on the content in both directions; the placement then replaces just one of
    // them. Content at x 100 and 40 wide centres a 60 wide tip at x 90.
    float x = c.x + (c.width - tw) / 2;
    float y = c.y + (c.height - th) / 2;
    switch (owner_->placement_) {
        case TooltipPlacement::Above:
            y = c.y - th - d;
            break;
        case TooltipPlacement::Right:
            x = c.right() + d;
            break;
        case TooltipPlacement::Below:
            y = c.bottom() + d;
            break;
        case TooltipPlacement::Left:
            x = c.x - tw - d;
            break;
    }
    ui::Rect outer{x - kMarginPx, y - kMarginPx, tw + 2 * kMarginPx, th + 2 * kMarginPx};
    // Kept inside the window, even if it then covers its content.
    const auto keep_inside = [](float& start, float length, float limit) {
        // Moves the box back by as much as it sticks out: a start of 750 with length 80 in a limit
        // of 800 becomes 720.
        if (start < 0) {
            start = 0;
        } else if (start + length > limit) {
            start = limit - length;
        }
    };
    keep_inside(outer.x, outer.width, window.width);
    keep_inside(outer.y, outer.height, window.height);
    // The tip's position is relative to the box around it, while the box is placed in the window.
    tip.move_to({kMarginPx, kMarginPx});
    ui::Node node = ui::Node::with_child(outer.size(), std::move(tip));
    node.move_to({outer.x, outer.y});
    return node;
}

void TooltipOverlay::draw(const ui::Tree& tree, ui::Renderer& renderer, const ui::Style& style,
                          ui::Layout layout, ui::Cursor cursor, const ui::Rect&) const {
    const float p = progress(tree.state_as<TooltipState>());
    // The threshold matches the one in TooltipBase::overlay. The tip can still be offered below it
    // while the spring moves, and is then simply not painted.
    if (!(p > 0.001f) || layout.child_count() == 0) {
        return;
    }
    const ui::Layout tip = layout.child(0);
    // A quarter of the largest float keeps the doubled width and the far edges finite.
    constexpr float kHuge = std::numeric_limits<float>::max() / 4;
    const ui::Rect unbounded{-kHuge, -kHuge, 2 * kHuge, 2 * kHuge};
    const auto draw_tip = [&] {
        owner_->tip_.widget().draw(tree.children[kTip], renderer, style, tip, cursor, unbounded);
    };
    // A fully open tip is drawn directly, without a scaling step.
    if (p >= 1.0f) {
        draw_tip();
        return;
    }
    const ui::Rect box = tip.bounds();
    // The scale is fixed at the middle of the side facing the content, so the tip seems to grow
    // out of it. For a tip above, that is its bottom edge.
    ui::Point pivot = box.center();
    switch (owner_->placement_) {
        case TooltipPlacement::Above:
            pivot.y = box.bottom();
            break;
        case TooltipPlacement::Right:
            pivot.x = box.x;
            break;
        case TooltipPlacement::Below:
            pivot.y = box.y;
            break;
        case TooltipPlacement::Left:
            pivot.x = box.right();
            break;
    }
    renderer.with_transformation(ui::Transformation::scale_about(pivot, p), draw_tip);
}

// The text is given no colour function; the badge style is set on the container around it. A line
// is 12 times 1.3, or 15.6 px, high.
ui::ElementOf<ui::NoMessage> ink_tip(std::string text) {
    return ui::Container(
               ds::text_element(std::move(text), {.font = {.family = std::string(ds::kBodyFamily),
                                                           .weight = ui::FontWeight::Medium},
                                                  .size_px = 12.0f,
                                                  .line_height = 1.3f,
                                                  .color = nullptr}))
        .padding(ui::Padding::symmetric(4, 8))
        .style([](const ui::Style& s) {
            return ds::ink_badge_style(ds::UiTheme{.dark = s.theme.dark});
        });
}

}  // namespace qm::components
