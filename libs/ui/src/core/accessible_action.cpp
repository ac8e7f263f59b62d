/*
 * Carries out an action on the accessible node with a given key. The view is collected afresh, so
 * the focus and control pointers used belong to the widgets as they are now. A focus action
 * changes the view directly; the others only build messages from the control's handlers and return
 * them for the caller to deliver. An unknown key, a disabled node or an action that does not suit
 * the role yields no messages and no focus change.
 */
#include <algorithm>
#include <cmath>

#include <quillmarsh/ui/core/accessible_tree.hpp>

#include "core/accessible_collector.hpp"

namespace qm::ui {

namespace {

// The slider's own tolerance: a value closer than this to the current one is no change.
constexpr float kSameValue = 1.1920929e-7f;
// A slider without a step moves by this part of its range.
constexpr float kStepsPerRangeWithoutStep = 100.0f;

// Focuses one focusable and unfocuses every other, as a click on it would.
class FocusOnly final : public Operation {
  public:
    explicit FocusOnly(Focusable* target) : target_(target) {}
    // The target is told by its address, so it must come from a pass over this same view, with no
    // rebuild between.
    void focusable(Focusable& state, const WidgetId*, Rect) override {
        if (&state == target_) {
            state.focus();
        } else {
            state.unfocus();
        }
    }

  private:
    Focusable* target_;
};

// The release message follows a change at once, as if a drag had ended, and is never sent without
// one.
void change_slider(const ControlReport& slider, float target, std::vector<Message>& out) {
    if (slider.change == nullptr || !*slider.change ||
        std::fabs(target - slider.value) <= kSameValue) {
        return;
    }
    out.push_back((*slider.change)(target));
    if (slider.release != nullptr) {
        out.push_back(*slider.release);
    }
}

// A range of 0 to 50 without a step moves by 0.5.
float slider_step(const ControlReport& slider) {
    return slider.step > 0 ? slider.step : (slider.max - slider.min) / kStepsPerRangeWithoutStep;
}

std::vector<Message> operate(const ControlReport& control, const AccessibleAction& action) {
    using Kind = AccessibleAction::Kind;
    std::vector<Message> out;
    switch (control.role) {
        case AccessibleRole::Button:
            if (action.kind == Kind::Press && control.press != nullptr) {
                out.push_back(*control.press);
            }
            break;
        case AccessibleRole::Toggle:
            if ((action.kind == Kind::Press || action.kind == Kind::Toggle) &&
                control.toggle != nullptr && *control.toggle) {
                // The handler gets the state to switch to, not the one reported.
                out.push_back((*control.toggle)(!control.checked));
            }
            break;
        case AccessibleRole::Slider: {
            const float lo = control.min;
            // std::clamp needs lo <= hi, so a maximum below the minimum shrinks the range to the
            // minimum.
            const float hi = std::max(control.min, control.max);
            if (action.kind == Kind::Increase || action.kind == Kind::Decrease) {
                const float step =
                    action.kind == Kind::Increase ? slider_step(control) : -slider_step(control);
                // The result is clamped but not put on the step grid: 9.5 plus a step of 1 in a
                // range up to 10 gives 10.
                change_slider(control, std::clamp(control.value + step, lo, hi), out);
            } else if (action.kind == Kind::SetValue && std::isfinite(action.value)) {
                change_slider(control, slider_grid_value(action.value, lo, hi, control.step), out);
            }
            break;
        }
        case AccessibleRole::TextField:
            // Compared with the control's own text, because the node's text is left empty for a
            // secure field.
            if (action.kind == Kind::SetText && control.edit != nullptr && *control.edit &&
                action.text != control.text) {
                out.push_back((*control.edit)(action.text));
            }
            break;
        case AccessibleRole::Group:
        case AccessibleRole::ListItem:
        case AccessibleRole::Dialog:
        case AccessibleRole::Text:
            break;
    }
    return out;
}

}  // namespace

AccessibleActionOutcome perform_accessible_action(UserInterface& ui, Renderer& renderer,
                                                  std::string_view key,
                                                  const AccessibleAction& action) {
    AccessibleCollector collector(/*keep_controls=*/true);
    collector.collect(ui, renderer);
    const std::vector<AccessibleNode>& nodes = collector.nodes;
    const auto found = std::find_if(nodes.begin(), nodes.end(),
                                    [&](const AccessibleNode& node) { return node.key() == key; });
    AccessibleActionOutcome outcome;
    if (found == nodes.end() || found->has(AccessibleState::Disabled)) {
        return outcome;
    }
    // The collector keeps nodes, handles and controls in step, so one index serves all three.
    const auto index = static_cast<std::size_t>(found - nodes.begin());
    if (action.kind == AccessibleAction::Kind::Focus) {
        Focusable* focus = collector.focus_of(index);
        if (focus != nullptr && !focus->is_focused()) {
            FocusOnly only(focus);
            // A second pass is needed to unfocus the others: the collector only noted where the
            // focusables are.
            ui.operate(renderer, only);
            outcome.focus_changed = true;
        }
        return outcome;
    }
    if (const auto& control = collector.controls[index]) {
        outcome.messages = operate(*control, action);
    }
    return outcome;
}

}  // namespace qm::ui
