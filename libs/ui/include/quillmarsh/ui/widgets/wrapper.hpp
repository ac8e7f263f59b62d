#pragma once

#include <quillmarsh/ui/core/widget.hpp>

namespace qm::ui {

// A widget around one content element that forwards every operation to it with the same
// layout and the same state node: transparent in the state tree, so wrapping or unwrapping
// an element keeps its state. Wrappers override only what they change.
//
//     class Dimmed final : public Wrapper {
//     public:
//         using Wrapper::Wrapper;
//         void draw(...) const override { /* draw the content, then a veil */ }
//     };
class Wrapper : public Widget {
  public:
    explicit Wrapper(Element content) : content_(std::move(content)) {}

    Lengths size() const override { return content_.widget().size(); }
    Lengths size_hint() const override { return content_.widget().size_hint(); }
    Node layout(Tree& tree, Renderer& renderer, const Limits& limits) const override {
        return content_.widget().layout(tree, renderer, limits);
    }
    void draw(const Tree& tree, Renderer& renderer, const Style& style, Layout layout,
              Cursor cursor, const Rect& viewport) const override {
        content_.widget().draw(tree, renderer, style, layout, cursor, viewport);
    }
    StateTag state_tag() const override { return content_.widget().state_tag(); }
    std::any new_state() const override { return content_.widget().new_state(); }
    std::vector<Tree> children() const override { return content_.widget().children(); }
    void diff(Tree& tree) const override { content_.widget().diff(tree); }
    void operate(Tree& tree, Layout layout, Renderer& renderer,
                 Operation& operation) const override {
        content_.widget().operate(tree, layout, renderer, operation);
    }
    void on_event(Tree& tree, const Event& event, Layout layout, Cursor cursor, Renderer& renderer,
                  Shell& shell, const Rect& viewport) const override {
        content_.widget().on_event(tree, event, layout, cursor, renderer, shell, viewport);
    }
    Interaction mouse_interaction(const Tree& tree, Layout layout, Cursor cursor,
                                  const Rect& viewport, Renderer& renderer) const override {
        return content_.widget().mouse_interaction(tree, layout, cursor, viewport, renderer);
    }
    void overlay(Tree& tree, Layout layout, Renderer& renderer, Vector translation,
                 std::vector<Overlay>& out) const override {
        content_.widget().overlay(tree, layout, renderer, translation, out);
    }

  protected:
    const Element& content() const { return content_; }

  private:
    Element content_;
};

}  // namespace qm::ui
