#pragma once

// The press motion of a clickable control: it lifts up to 1 px when hovered and squashes 4 %
// into its hard shadow when pressed, both on springs (600, 46, 1, tolerance 0.01) stepped on
// redraw requests only. Reduce motion puts the springs straight on their targets.
//
//     ds::PressSpring<Msg>(button_element, {.radius = 12, .hard_shadow = ds::ShadowOffset{3, 3},
//                                           .interactive = true})

#include <functional>
#include <optional>

#include <quillmarsh/design-system/colors.hpp>
#include <quillmarsh/ui/core/spring.hpp>
#include <quillmarsh/ui/core/widget.hpp>

namespace qm::ds {

// The offset of a solid shadow rectangle drawn behind a control.
struct ShadowOffset {
    float x = 0.0f;
    float y = 0.0f;
    friend bool operator==(const ShadowOffset&, const ShadowOffset&) = default;
};

struct PressSpringSettings {
    // The shadow's colour for the dark flag; none = the palette's ink.
    std::function<Rgba8(bool dark)> shadow_color{};
    float radius = 0.0f;
    std::optional<ShadowOffset> hard_shadow{};
    // When false the springs always aim at rest.
    bool interactive = false;
};

struct PressSpringState {
    std::optional<ui::Instant> clock;
    ui::motion::WidgetSpring hover;
    ui::motion::WidgetSpring press;
    bool pressed = false;
};

// The squash factor for a press spring position: 1 − 0.04·clamp(press, 0, 1); 1 when not finite.
float press_scale(float press);

class PressSpringBase : public ui::Widget {
  public:
    ui::Lengths size() const override { return content_.widget().size(); }
    ui::Lengths size_hint() const override { return content_.widget().size_hint(); }
    ui::Node layout(ui::Tree& tree, ui::Renderer& renderer,
                    const ui::Limits& limits) const override;
    void draw(const ui::Tree& tree, ui::Renderer& renderer, const ui::Style& style,
              ui::Layout layout, ui::Cursor cursor, const ui::Rect& viewport) const override;
    ui::StateTag state_tag() const override;
    std::any new_state() const override;
    std::vector<ui::Tree> children() const override;
    void diff(ui::Tree& tree) const override;
    void operate(ui::Tree& tree, ui::Layout layout, ui::Renderer& renderer,
                 ui::Operation& operation) const override;
    void on_event(ui::Tree& tree, const ui::Event& event, ui::Layout layout, ui::Cursor cursor,
                  ui::Renderer& renderer, ui::Shell& shell,
                  const ui::Rect& viewport) const override;
    ui::Interaction mouse_interaction(const ui::Tree& tree, ui::Layout layout, ui::Cursor cursor,
                                      const ui::Rect& viewport,
                                      ui::Renderer& renderer) const override;
    void overlay(ui::Tree& tree, ui::Layout layout, ui::Renderer& renderer, ui::Vector translation,
                 std::vector<ui::Overlay>& out) const override;

  protected:
    PressSpringBase(ui::Element content, PressSpringSettings settings)
        : content_(std::move(content)), settings_(std::move(settings)) {}

  private:
    ui::Element content_;
    PressSpringSettings settings_;
};

template <typename M = ui::Message>
class PressSpring final : public PressSpringBase {
  public:
    using message_type = M;
    PressSpring(ui::ElementOf<M> content, PressSpringSettings settings)
        : PressSpringBase(ui::Element(std::move(content)), std::move(settings)) {}
};

template <typename M>
PressSpring(ui::ElementOf<M>, PressSpringSettings) -> PressSpring<M>;

}  // namespace qm::ds
