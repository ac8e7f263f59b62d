#pragma once

#include <vector>

#include <quillmarsh/ui/core/widget.hpp>

namespace qm::ui {

// Children side by side (Row) or one above the other (Column).
//
//     Row{}.spacing(8).align_y(Alignment::Center).push(icon).push(Text("Label"))
template <Axis A>
class Flex final : public Widget {
  public:
    Flex() = default;
    explicit Flex(std::vector<Element> children) {
        for (auto& child : children) {
            push(std::move(child));
        }
    }

    // A row or column holding a filling child fills too (unless its length is set after).
    Flex&& push(Element child) && {
        push(std::move(child));
        return std::move(*this);
    }
    Flex& push(Element child) & {
        const Lengths hint = child.widget().size_hint();
        width_ = width_.enclose(hint.width);
        height_ = height_.enclose(hint.height);
        children_.push_back(std::move(child));
        return *this;
    }
    Flex&& spacing(float s) && {
        spacing_ = s;
        return std::move(*this);
    }
    Flex&& padding(Padding p) && {
        padding_ = p;
        return std::move(*this);
    }
    Flex&& width(Length w) && {
        width_ = w;
        return std::move(*this);
    }
    Flex&& height(Length h) && {
        height_ = h;
        return std::move(*this);
    }
    // Alignment across the main axis (vertical in a row, horizontal in a column).
    Flex&& align(Alignment a) && {
        align_ = a;
        return std::move(*this);
    }
    std::size_t child_count() const { return children_.size(); }

    Lengths size() const override { return {width_, height_}; }
    Node layout(Tree& tree, Renderer& renderer, const Limits& limits) const override;
    void draw(const Tree& tree, Renderer& renderer, const Style& style, Layout layout,
              Cursor cursor, const Rect& viewport) const override;
    std::vector<Tree> children() const override { return trees_of(children_); }
    void diff(Tree& tree) const override { tree.diff_children(children_); }
    void operate(Tree& tree, Layout layout, Renderer& renderer,
                 Operation& operation) const override;
    void on_event(Tree& tree, const Event& event, Layout layout, Cursor cursor, Renderer& renderer,
                  Shell& shell, const Rect& viewport) const override;
    Interaction mouse_interaction(const Tree& tree, Layout layout, Cursor cursor,
                                  const Rect& viewport, Renderer& renderer) const override;
    void overlay(Tree& tree, Layout layout, Renderer& renderer, Vector translation,
                 std::vector<Overlay>& out) const override {
        overlays_of(children_, tree.children, layout, renderer, translation, out);
    }

  private:
    std::vector<Element> children_;
    float spacing_ = 0.0f;
    Padding padding_;
    Length width_ = Length::shrink();
    Length height_ = Length::shrink();
    Alignment align_ = Alignment::Start;
};

using Row = Flex<Axis::Horizontal>;
using Column = Flex<Axis::Vertical>;
extern template class Flex<Axis::Horizontal>;
extern template class Flex<Axis::Vertical>;

// Children on top of each other, the last one on top. Events go to the top-most child first;
// once one captures an event the children below do not see it, and a child that asks for a
// cursor hides the cursor from the children below.
class Stack final : public Widget {
  public:
    Stack() = default;
    explicit Stack(std::vector<Element> children) {
        for (auto& child : children) {
            std::move(*this).push(std::move(child));
        }
    }

    // A stack holding a filling layer fills too (unless its length is set after).
    Stack&& push(Element child) && {
        const Lengths hint = child.widget().size_hint();
        width_ = width_.enclose(hint.width);
        height_ = height_.enclose(hint.height);
        children_.push_back(std::move(child));
        return std::move(*this);
    }
    Stack&& width(Length w) && {
        width_ = w;
        return std::move(*this);
    }
    Stack&& height(Length h) && {
        height_ = h;
        return std::move(*this);
    }

    Lengths size() const override { return {width_, height_}; }
    Node layout(Tree& tree, Renderer& renderer, const Limits& limits) const override;
    void draw(const Tree& tree, Renderer& renderer, const Style& style, Layout layout,
              Cursor cursor, const Rect& viewport) const override;
    std::vector<Tree> children() const override { return trees_of(children_); }
    void diff(Tree& tree) const override { tree.diff_children(children_); }
    void operate(Tree& tree, Layout layout, Renderer& renderer,
                 Operation& operation) const override;
    void on_event(Tree& tree, const Event& event, Layout layout, Cursor cursor, Renderer& renderer,
                  Shell& shell, const Rect& viewport) const override;
    Interaction mouse_interaction(const Tree& tree, Layout layout, Cursor cursor,
                                  const Rect& viewport, Renderer& renderer) const override;
    void overlay(Tree& tree, Layout layout, Renderer& renderer, Vector translation,
                 std::vector<Overlay>& out) const override {
        overlays_of(children_, tree.children, layout, renderer, translation, out);
    }

  private:
    // The index of the top-most child under the cursor that asks for a cursor shape; the
    // children below it see the cursor as unavailable.
    std::size_t first_covered(const Tree& tree, Layout layout, Cursor cursor, const Rect& viewport,
                              Renderer& renderer) const;

    std::vector<Element> children_;
    Length width_ = Length::shrink();
    Length height_ = Length::shrink();
};

}  // namespace qm::ui
