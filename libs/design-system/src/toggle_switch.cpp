/*
 * Runs an on/off switch whose knob moves on a spring. The widget does not change its own value: a
 * completed press publishes the opposite value, and when the application supplies a new one,
 * on_event notices that it differs from the spring's target and starts the motion. Redraw events
 * step the spring and ask for another frame while it still moves. draw then places the knob from
 * the spring's position but picks colours and label from the value, so those switch at once while
 * the knob is still travelling.
 */
#include <array>
#include <cmath>

#include <quillmarsh/design-system/fonts.hpp>
#include <quillmarsh/design-system/label_text.hpp>
#include <quillmarsh/design-system/styles.hpp>
#include <quillmarsh/design-system/toggle_switch.hpp>
#include <quillmarsh/ui/core/renderer.hpp>
#include <quillmarsh/ui/widgets/flex.hpp>

namespace qm::ds {

namespace {

// Targets are 0 or 1, so this tolerance only absorbs float noise.
constexpr float kTargetEpsilon = 1.1920929e-7f;
// Gap between the track's edge and the resting knob; it also fixes the knob's diameter.
constexpr float kInsetPx = 5.0f;

constexpr std::array<ui::Size, 3> kSizes = {ui::Size{40, 22}, ui::Size{52, 28}, ui::Size{70, 34}};

bool is_press(const ui::Event& e) {
    return ui::is_left_press(e) || ui::touch_event<ui::touch::FingerPressed>(e) != nullptr;
}
bool is_release(const ui::Event& e) {
    return ui::is_left_release(e) || ui::touch_event<ui::touch::FingerLifted>(e) != nullptr ||
           ui::touch_event<ui::touch::FingerLost>(e) != nullptr;
}

}  // namespace

// Lets the spring overshoot either end by up to a quarter of the travel and cuts off anything
// beyond.
float toggle_knob_travel(float spring_position) {
    return std::clamp(spring_position, -0.25f, 1.25f);
}

// Sizes past the end of the table use the last entry: 7 becomes index 2, which is 70 x 34.
ui::Size toggle_size(std::uint8_t size) {
    return kSizes[std::min<std::size_t>(size, kSizes.size() - 1)];
}

ui::StateTag ToggleSwitchBase::state_tag() const {
    return ui::state_tag_of<ToggleSwitchState>();
}

std::any ToggleSwitchBase::new_state() const {
    ToggleSwitchState state;
    // Created resting on the current value.
    state.knob.position = value_ ? 1.0f : 0.0f;
    // With target and position equal, a new switch that starts out on does not slide into place.
    state.knob.target = state.knob.position;
    return state;
}

// A switch without a handler is reported as disabled. The handler is passed as a raw pointer and
// stays owned by the widget.
void ToggleSwitchBase::operate(ui::Tree&, ui::Layout layout, ui::Renderer&,
                               ui::Operation& operation) const {
    operation.control(ui::ControlReport{.role = ui::AccessibleRole::Toggle,
                                        .enabled = on_toggle_ != nullptr,
                                        .checked = value_,
                                        .toggle = on_toggle_.get()},
                      nullptr, bounds(layout));
}

ui::Node ToggleSwitchBase::layout(ui::Tree&, ui::Renderer&, const ui::Limits& limits) const {
    const ui::Size min = limits.min();
    const ui::Size max = limits.max();
    // The upper bound is raised to at least the minimum because std::clamp is undefined when its
    // bounds are reversed. With min 60 and max 50, a width of 52 becomes 60.
    return ui::Node::leaf({std::clamp(size_.width, min.width, std::max(min.width, max.width)),
                           std::clamp(size_.height, min.height, std::max(min.height, max.height))});
}

void ToggleSwitchBase::on_event(ui::Tree& tree, const ui::Event& event, ui::Layout layout,
                                ui::Cursor cursor, ui::Renderer&, ui::Shell& shell,
                                const ui::Rect&) const {
    auto& state = tree.state_as<ToggleSwitchState>();
    // A new value from the application starts the knob's motion.
    const float target = value_ ? 1.0f : 0.0f;
    bool changed = false;
    // Checked on every event, whatever its kind, and before the redraw branch below, so a redraw
    // that brings a new value already steps toward it.
    if (std::fabs(state.knob.target - target) > kTargetEpsilon) {
        state.knob.target = target;
        // With reduced motion the knob jumps to the target. Its velocity is cleared as well, or
        // leftover speed would carry it away again.
        if (shell.theme().reduce_motion) {
            state.knob.position = target;
            state.knob.velocity = 0.0f;
        }
        changed = true;
    }
    // A disabled switch never counts as hovered, so it shows no hover colours and takes no
    // presses.
    const bool hovered = on_toggle_ != nullptr && cursor.is_over(bounds(layout));
    if (hovered != state.hovered) {
        state.hovered = hovered;
        shell.request_redraw();
    }
    if (on_toggle_) {
        if (is_press(event) && hovered) {
            // Remembers that the press began on this switch; a release alone does not toggle it.
            state.pressed = true;
            shell.capture_event();
        } else if (is_release(event) && state.pressed) {
            state.pressed = false;
            // Releasing outside cancels.
            if (hovered) {
                shell.publish((*on_toggle_)(!value_));
                shell.capture_event();
            }
        }
    } else {
        // Losing the handler during a press drops the press, so a release after the handler
        // returns does not toggle.
        state.pressed = false;
    }
    // The spring advances only here, using the redraw's own timestamp. Other events that changed
    // the target just request the first frame.
    if (const auto* redraw = ui::window_event<ui::window::RedrawRequested>(event)) {
        if (ui::motion::step_spring_group(state.clock, std::span(&state.knob, 1), redraw->now)) {
            shell.request_redraw();
        }
    } else if (changed) {
        shell.request_redraw();
    }
}

void ToggleSwitchBase::draw(const ui::Tree& tree, ui::Renderer& renderer, const ui::Style& style,
                            ui::Layout layout, ui::Cursor, const ui::Rect& viewport) const {
    const auto& state = tree.state_as<ToggleSwitchState>();
    const UiTheme theme{.dark = style.theme.dark, .reduce_motion = style.theme.reduce_motion};
    const bool enabled = on_toggle_ != nullptr;
    const ToggleColors colors = toggle_colors(theme, accent_, value_, enabled, state.hovered);
    const ui::Rect b = bounds(layout);
    const float h = b.height;
    // The offset ink copy goes down first so the track covers all but its edge. Disabled switches
    // have no shadow.
    if (enabled) {
        renderer.fill_quad(ui::Quad{b.translated({2, 2}), ui::Radius::all(h / 2), {}, {}},
                           Palette::for_theme(theme.dark).ink);
    }
    renderer.fill_quad(ui::Quad{b, ui::Radius::all(h / 2), ui::Border{colors.outline, 3}, {}},
                       colors.track);
    const float d = h - 2 * kInsetPx;
    const float p = toggle_knob_travel(state.knob.position);
    // For a 52 x 28 switch d is 28 - 10 = 18 and the travel is 52 - 10 - 18 = 24. The knob starts
    // 5 px from the left at position 0 and 29 px at position 1, where its right edge at 47 leaves
    // the same 5 px gap.
    const float knob_x = b.x + kInsetPx + p * (b.width - 2 * kInsetPx - d);
    renderer.fill_quad(ui::Quad{ui::Rect{knob_x, b.y + kInsetPx, d, d},
                                ui::Radius::all(d / 2),
                                ui::Border{colors.outline, 2},
                                {}},
                       colors.knob);
    if (!show_text_) {
        return;
    }
    // "ON" left of the knob, "OFF" right of it, following the knob while it moves.
    const ui::Rect area = value_
                              ? ui::Rect{b.x + kInsetPx, b.y, knob_x - (b.x + kInsetPx), h}
                              : ui::Rect{knob_x + d, b.y, b.right() - kInsetPx - (knob_x + d), h};
    ui::TextSpec spec;
    ui::Span span;
    span.text = value_ ? "ON" : "OFF";
    spec.spans = {std::move(span)};
    spec.font = {.family = std::string(kDisplayFamily), .weight = ui::FontWeight::ExtraBold};
    spec.size_px = 12;
    spec.line_height = ui::LineHeight::relative(1.3f);
    spec.wrapping = ui::Wrapping::None;
    const ui::Paragraph text = renderer.paragraph(spec);
    const ui::Size t = text.size();
    // Centred in the free part of the track: on a resting 52 px switch that is 5 to 29 when on and
    // 23 to 47 when off. The colour call repeats the arguments given to toggle_colors above, so
    // contrast is judged against the track just painted.
    renderer.fill_paragraph(
        text, {area.x + (area.width - t.width) / 2, area.y + (area.height - t.height) / 2},
        toggle_label_color(theme, accent_, value_, enabled, state.hovered), viewport);
}

ui::Interaction ToggleSwitchBase::mouse_interaction(const ui::Tree&, ui::Layout layout,
                                                    ui::Cursor cursor, const ui::Rect&,
                                                    ui::Renderer&) const {
    // Agrees with the hover test in on_event: no handler, no pointer cursor.
    return on_toggle_ && cursor.is_over(bounds(layout)) ? ui::Interaction::Pointer
                                                        : ui::Interaction::None;
}

// Places the switch between two optional texts. An absent text adds no child to the row, so it
// leaves no empty slot beside the switch.
ui::Element toggle_row_erased(std::optional<std::string> leading, ui::Element ring,
                              std::optional<std::string> trailing) {
    const auto side_text = [](std::string text) {
        return label_text({.text = std::move(text),
                           .color_style = 0,
                           .color_value = 1,
                           .weight = 3,
                           .size_class = 9});
    };
    ui::Row<ui::Message> row;
    row = std::move(row).spacing(8).align(ui::Alignment::Center);
    if (leading) {
        row.push(side_text(std::move(*leading)));
    }
    row.push(std::move(ring));
    if (trailing) {
        row.push(side_text(std::move(*trailing)));
    }
    return row;
}

}  // namespace qm::ds
