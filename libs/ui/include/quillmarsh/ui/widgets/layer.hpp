#pragma once

#include <functional>
#include <optional>

#include <quillmarsh/ui/widgets/wrapper.hpp>

namespace qm::ui {

// Draws its content scaled about the centre of its bounds and moved by an offset. Hit tests
// map the cursor back through the inverse, so the content reacts where it is seen. A scale
// that is zero, negative or not finite draws nothing and hides the cursor from the content.
// Transparent in the state tree.
//
//     Transformed(card).scale(0.9f).offset({0, 12})
class Transformed final : public Wrapper {
  public:
    using Wrapper::Wrapper;

    Transformed&& scale(float s) && {
        scale_ = s;
        return std::move(*this);
    }
    Transformed&& offset(Vector v) && {
        offset_ = v;
        return std::move(*this);
    }

    void draw(const Tree& tree, Renderer& renderer, const Style& style, Layout layout,
              Cursor cursor, const Rect& viewport) const override;
    void on_event(Tree& tree, const Event& event, Layout layout, Cursor cursor, Renderer& renderer,
                  Shell& shell, const Rect& viewport) const override;
    Interaction mouse_interaction(const Tree& tree, Layout layout, Cursor cursor,
                                  const Rect& viewport, Renderer& renderer) const override;

    // The transformation for content laid out at `bounds`, if it can be drawn.
    std::optional<Transformation> transformation(const Rect& bounds) const;

  private:
    Cursor inner_cursor(Layout layout, Cursor cursor) const;

    float scale_ = 1.0f;
    Vector offset_;
};

// Turns the messages its content publishes into other messages, so a part of the view built
// for one message type fits into another. Transparent in the state tree.
//
//     Map(settings_view(), [](Message m) -> Message { return AppMsg{std::move(m)}; })
class Map final : public Wrapper {
  public:
    Map(Element content, std::function<Message(Message)> map)
        : Wrapper(std::move(content)), map_(std::move(map)) {}

    void on_event(Tree& tree, const Event& event, Layout layout, Cursor cursor, Renderer& renderer,
                  Shell& shell, const Rect& viewport) const override;
    void overlay(Tree& tree, Layout layout, Renderer& renderer, Vector translation,
                 std::vector<Overlay>& out) const override;

  private:
    std::function<Message(Message)> map_;
};

}  // namespace qm::ui
