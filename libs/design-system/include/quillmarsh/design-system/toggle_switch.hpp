#pragma once

// The on/off switch: a pill track with a round knob that springs from one end to the other
// (its overshoot shown, clamped to a quarter of the travel), "ON" / "OFF" inside the largest
// size, an ink hard shadow while enabled, Space toggling it through its focus ring. A click
// only asks for the new value: the knob moves when the application passes it back.
//
//     auto on_toggle = std::make_shared<const std::function<Msg(bool)>>(
//         [](bool on) { return Msg{VotingSwitched{on}}; });
//     ds::toggle_switch<Msg>({.a11y_label = "Viewer voting", .on_toggle = on_toggle,
//                             .value = voting, .size = 2})

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <quillmarsh/design-system/colors.hpp>
#include <quillmarsh/design-system/widgets/focus_ring.hpp>
#include <quillmarsh/ui/core/spring.hpp>
#include <quillmarsh/ui/core/widget.hpp>

namespace qm::ds {

// The knob position as drawn: the spring's position clamped to [−0.25, 1.25].
float toggle_knob_travel(float spring_position);

struct ToggleSwitchState {
    std::optional<ui::Instant> clock;
    ui::motion::WidgetSpring knob;
    bool hovered = false;
    bool pressed = false;
};

using ErasedToggle = std::shared_ptr<const std::function<ui::Message(bool)>>;

class ToggleSwitchBase : public ui::Widget {
  public:
    ui::Lengths size() const override {
        return {ui::Length::fixed(size_.width), ui::Length::fixed(size_.height)};
    }
    ui::Node layout(ui::Tree& tree, ui::Renderer& renderer,
                    const ui::Limits& limits) const override;
    void draw(const ui::Tree& tree, ui::Renderer& renderer, const ui::Style& style,
              ui::Layout layout, ui::Cursor cursor, const ui::Rect& viewport) const override;
    ui::StateTag state_tag() const override;
    std::any new_state() const override;
    // Tells assistive technology it is a toggle, on or off, and what toggling it publishes.
    void operate(ui::Tree& tree, ui::Layout layout, ui::Renderer& renderer,
                 ui::Operation& operation) const override;
    void on_event(ui::Tree& tree, const ui::Event& event, ui::Layout layout, ui::Cursor cursor,
                  ui::Renderer& renderer, ui::Shell& shell,
                  const ui::Rect& viewport) const override;
    ui::Interaction mouse_interaction(const ui::Tree& tree, ui::Layout layout, ui::Cursor cursor,
                                      const ui::Rect& viewport,
                                      ui::Renderer& renderer) const override;

  protected:
    ToggleSwitchBase(ErasedToggle on_toggle, ui::Size size, Accent accent, bool value,
                     bool show_text)
        : on_toggle_(std::move(on_toggle)),
          size_(size),
          accent_(accent),
          value_(value),
          show_text_(show_text) {}

  private:
    ui::Rect bounds(ui::Layout layout) const {
        return ui::Rect::from(layout.bounds().position(), size_);
    }

    ErasedToggle on_toggle_;
    ui::Size size_;
    Accent accent_;
    bool value_;
    bool show_text_;
};

template <typename M>
using ToggleHandler = std::shared_ptr<const std::function<M(bool)>>;

template <typename M>
ErasedToggle erase_toggle(ToggleHandler<M> on_toggle) {
    if (!on_toggle) {
        return nullptr;
    }
    return std::make_shared<const std::function<ui::Message(bool)>>(
        [on_toggle](bool value) { return ui::Message((*on_toggle)(value)); });
}

template <typename M>
class ToggleSwitch final : public ToggleSwitchBase {
  public:
    using message_type = M;
    ToggleSwitch(ToggleHandler<M> on_toggle, ui::Size size, Accent accent, bool value,
                 bool show_text)
        : ToggleSwitchBase(erase_toggle(std::move(on_toggle)), size, accent, value, show_text) {}
};

// The focus ring's handler of a switch: Space gives the message for the opposite value; every
// other key (Enter too) nothing.
template <typename M>
KeyHandler toggle_key_handler(ToggleHandler<M> on_toggle, bool value) {
    return [on_toggle = std::move(on_toggle), value](const ui::Key& key) {
        std::vector<ui::Message> out;
        if (ui::is_named(key, ui::NamedKey::Space)) {
            out.emplace_back((*on_toggle)(!value));
        }
        return out;
    };
}

template <typename M>
struct ToggleSpec {
    std::string a11y_label;
    std::optional<std::string> leading{};
    std::optional<std::string> trailing{};
    // None: disabled.
    ToggleHandler<M> on_toggle{};
    bool value = false;
    // 0: 40 x 22; 1: 52 x 28; 2: 70 x 34 with "ON" / "OFF".
    std::uint8_t size = 1;
    Accent accent = Accent::Blue;
};

ui::Size toggle_size(std::uint8_t size);
ui::Element toggle_row_erased(std::optional<std::string> leading, ui::Element ring,
                              std::optional<std::string> trailing);

template <typename M>
ui::ElementOf<M> toggle_switch(ToggleSpec<M> spec) {
    const ui::Size size = toggle_size(spec.size);
    KeyHandler handler;
    if (spec.on_toggle) {
        handler = toggle_key_handler<M>(spec.on_toggle, spec.value);
    }
    FocusRing<M> ring(
        "a11y:" + spec.a11y_label,
        ToggleSwitch<M>(spec.on_toggle, size, spec.accent, spec.value, spec.size == 2),
        std::move(handler), size.height / 2);
    return ui::ElementOf<M>::trusting(
        toggle_row_erased(std::move(spec.leading), std::move(ring), std::move(spec.trailing)));
}

}  // namespace qm::ds
