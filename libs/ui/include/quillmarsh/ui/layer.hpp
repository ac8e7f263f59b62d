#pragma once

#include <functional>

#include <quillmarsh/ui/widget.hpp>

namespace qm::ui {

// Draws its content scaled about the centre of its bounds and moved by an offset. Hit tests
// map the cursor back through the inverse, so the content reacts where it is seen. A scale
// that is zero, negative or not finite draws nothing and hides the cursor from the content.
// Transparent in the state tree.
//
//     Transformed(card).scale(0.9f).offset({0, 12})
class Transformed final : public Widget {
  public:
    explicit Transformed(Element content) : content_(std::move(content)) {}

    Transformed&& scale(float s) && {
        scale_ = s;
        return std::move(*this);
    }
    Transformed&& offset(Vector v) && {
        offset_ = v;
        return std::move(*this);
    }

    Lengths size() const override { return content_.widget().size(); }
    Lengths size_hint() const override { return content_.widget().size_hint(); }
    Node layout(Tree& tree, Renderer& renderer, const Limits& limits) const override {
        return content_.widget().layout(tree, renderer, limits);
    }
    void draw(const Tree& tree, Renderer& renderer, const Style& style, Layout layout,
              Cursor cursor, const Rect& viewport) const override;
    StateTag state_tag() const override { return content_.widget().state_tag(); }
    std::any new_state() const override { return content_.widget().new_state(); }
    std::vector<Tree> children() const override { return content_.widget().children(); }
    void diff(Tree& tree) const override { content_.widget().diff(tree); }
    void operate(Tree& tree, Layout layout, Renderer& renderer,
                 Operation& operation) const override {
        content_.widget().operate(tree, layout, renderer, operation);
    }
    void on_event(Tree& tree, const Event& event, Layout layout, Cursor cursor, Renderer& renderer,
                  Shell& shell, const Rect& viewport) const override;
    Interaction mouse_interaction(const Tree& tree, Layout layout, Cursor cursor,
                                  const Rect& viewport, Renderer& renderer) const override;
    void overlay(Tree& tree, Layout layout, Renderer& renderer, Vector translation,
                 std::vector<Overlay>& out) const override {
        content_.widget().overlay(tree, layout, renderer, translation, out);
    }

    // The transformation for content laid out at `bounds`, if it can be drawn.
    std::optional<Transformation> transformation(const Rect& bounds) const;

  private:
    Cursor inner_cursor(Layout layout, Cursor cursor) const;

    Element content_;
    float scale_ = 1.0f;
    Vector offset_;
};

// Turns the messages its content publishes into other messages, so a part of the view built
// for one message type fits into another. Transparent in the state tree.
//
//     Map(settings_view(), [](Message m) -> Message { return AppMsg{std::move(m)}; })
class Map final : public Widget {
  public:
    Map(Element content, std::function<Message(Message)> map)
        : content_(std::move(content)), map_(std::move(map)) {}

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
                  Shell& shell, const Rect& viewport) const override;
    Interaction mouse_interaction(const Tree& tree, Layout layout, Cursor cursor,
                                  const Rect& viewport, Renderer& renderer) const override {
        return content_.widget().mouse_interaction(tree, layout, cursor, viewport, renderer);
    }

  private:
    Element content_;
    std::function<Message(Message)> map_;
};

}  // namespace qm::ui
