#pragma once

// Scales, moves or collapses an element for the motion state's animations, drawn as a layer
// transformation (the content is not laid out again while it animates). In collapse mode the
// slot is `fraction` of the content's height with the content centred in it; otherwise the
// content keeps its place and is scaled about its centre and moved by `offset`. While scaled
// the content sees no cursor; at scale 1 it sees the cursor moved back by the offset.
// Transparent in the widget state tree.
//
//     ds::transformed_element<Msg>({.scale = entering}, card, /*passive=*/false)

#include <cstdint>

#include <quillmarsh/ui/core/widget.hpp>

namespace qm::ds {

enum class MotionMode : std::uint32_t { None = 0, Collapse = 1 };

struct Motion {
    MotionMode mode = MotionMode::None;
    // The share of the content's height the slot keeps (collapse mode).
    float fraction = 1.0f;
    ui::Vector offset{};
    float scale = 1.0f;
};

class MotionWrapBase : public ui::Widget {
  public:
    ui::Lengths size() const override { return content_.widget().size(); }
    ui::Lengths size_hint() const override { return content_.widget().size_hint(); }
    ui::Node layout(ui::Tree& tree, ui::Renderer& renderer,
                    const ui::Limits& limits) const override;
    void draw(const ui::Tree& tree, ui::Renderer& renderer, const ui::Style& style,
              ui::Layout layout, ui::Cursor cursor, const ui::Rect& viewport) const override;
    ui::StateTag state_tag() const override { return content_.widget().state_tag(); }
    std::any new_state() const override { return content_.widget().new_state(); }
    std::vector<ui::Tree> children() const override { return content_.widget().children(); }
    void diff(ui::Tree& tree) const override { content_.widget().diff(tree); }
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
    MotionWrapBase(ui::Element content, Motion motion)
        : content_(std::move(content)), motion_(motion) {}

  private:
    ui::Layout child_layout(ui::Layout layout) const;

    ui::Element content_;
    Motion motion_;
};

template <typename M = ui::Message>
class MotionWrap final : public MotionWrapBase {
  public:
    using message_type = M;
    MotionWrap(Motion motion, ui::ElementOf<M> content)
        : MotionWrapBase(ui::Element(std::move(content)), motion) {}
};

// The motion wrapper as an element; a passive one sits in an `EventFilter` that lets only the
// window's events through, takes focus away and shows no overlay.
ui::Element transformed_element_erased(Motion motion, ui::Element content, bool passive);

template <typename M>
ui::ElementOf<M> transformed_element(Motion motion, ui::ElementOf<M> content, bool passive) {
    return ui::ElementOf<M>::trusting(
        transformed_element_erased(motion, ui::Element(std::move(content)), passive));
}

}  // namespace qm::ds
