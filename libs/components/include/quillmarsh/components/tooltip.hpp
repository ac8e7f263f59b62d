#pragma once

// Shows a tip next to its content once the pointer has rested on the content for 200 ms: the
// tip grows out of the edge facing the content on a spring, shrinks away when the pointer
// leaves and is kept inside the window. The tip is only drawn: every event still reaches the
// content, and nothing below it loses the cursor.
//
//     components::Tooltip<Msg>(play_button, tip_box, /*gap=*/4,
//     components::TooltipPlacement::Above) components::with_tooltip<Msg>(play_button, "Play now")

#include <cstdint>
#include <optional>
#include <string>

#include <quillmarsh/ui/core/spring.hpp>
#include <quillmarsh/ui/core/widget.hpp>

namespace qm::components {

enum class TooltipPlacement : std::uint8_t { Above = 0, Right = 1, Below = 2, Left = 3 };

struct TooltipState {
    // The frame instant at which a redraw first saw the current hover.
    std::optional<ui::Instant> hover_since;
    std::optional<ui::Instant> last_step;
    ui::motion::WidgetSpring show_spring{.stiffness = 600.0f,
                                         .damping = 46.0f,
                                         .mass = 1.0f,
                                         .position = 0.0f,
                                         .velocity = 0.0f,
                                         .target = 0.0f,
                                         .tolerance = 0.01f};
    bool hovered = false;
    bool reduce_motion = false;
};

class TooltipBase;

// The tip laid over the window for one frame.
class TooltipOverlay final : public ui::Widget {
  public:
    ui::Lengths size() const override { return {}; }
    ui::Node layout(ui::Tree& tree, ui::Renderer& renderer,
                    const ui::Limits& limits) const override;
    void draw(const ui::Tree& tree, ui::Renderer& renderer, const ui::Style& style,
              ui::Layout layout, ui::Cursor cursor, const ui::Rect& viewport) const override;

  private:
    friend class TooltipBase;
    const TooltipBase* owner_ = nullptr;
    // The content's bounds in window coordinates.
    ui::Rect content_;
};

class TooltipBase : public ui::Widget {
  public:
    ui::Lengths size() const override { return content_.widget().size(); }
    ui::Lengths size_hint() const override { return content_.widget().size_hint(); }
    ui::Node layout(ui::Tree& tree, ui::Renderer& renderer,
                    const ui::Limits& limits) const override {
        return content_.widget().layout(tree.children[0], renderer, limits);
    }
    void draw(const ui::Tree& tree, ui::Renderer& renderer, const ui::Style& style,
              ui::Layout layout, ui::Cursor cursor, const ui::Rect& viewport) const override {
        content_.widget().draw(tree.children[0], renderer, style, layout, cursor, viewport);
    }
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
                                      ui::Renderer& renderer) const override {
        return content_.widget().mouse_interaction(tree.children[0], layout, cursor, viewport,
                                                   renderer);
    }
    void overlay(ui::Tree& tree, ui::Layout layout, ui::Renderer& renderer, ui::Vector translation,
                 std::vector<ui::Overlay>& out) const override;

  protected:
    TooltipBase(ui::Element content, ui::Element tip, float gap, TooltipPlacement placement)
        : content_(std::move(content)), tip_(std::move(tip)), gap_(gap), placement_(placement) {}

  private:
    friend class TooltipOverlay;

    ui::Element content_;
    ui::Element tip_;
    float gap_;
    TooltipPlacement placement_;
    mutable TooltipOverlay overlay_;
};

template <typename M = ui::Message>
class Tooltip final : public TooltipBase {
  public:
    using message_type = M;
    // The tip takes no events, so it publishes nothing.
    Tooltip(ui::ElementOf<M> content, ui::ElementOf<ui::NoMessage> tip, float gap,
            TooltipPlacement placement)
        : TooltipBase(ui::Element(std::move(content)), ui::Element(std::move(tip)), gap,
                      placement) {}
};

// The small dark tip the screens use: the text in DM Sans Medium 12 px, white on the ink
// colour, 4 by 8 px of padding, corners of 6.
ui::ElementOf<ui::NoMessage> ink_tip(std::string text);

// The element with an `ink_tip` 4 px above it.
template <typename M>
ui::ElementOf<M> with_tooltip(ui::ElementOf<M> content, std::string text) {
    return Tooltip<M>(std::move(content), ink_tip(std::move(text)), 4.0f, TooltipPlacement::Above);
}

}  // namespace qm::components
