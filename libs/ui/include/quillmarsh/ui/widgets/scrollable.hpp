#pragma once

#include <optional>

#include <quillmarsh/ui/core/widget.hpp>

namespace qm::ui {

enum class ScrollDirection : std::uint8_t { Vertical, Horizontal, Both };

// A viewport over content that may be larger. The offset lives in the widget's state, so it
// survives rebuilds; operations can read and set it by id. The mouse wheel, a dragged finger
// and the scroll bar move it.
//
//     Scrollable(Column{...}).id("effects").height(Length::fill())
class Scrollable final : public Widget {
  public:
    // Pixels one wheel line scrolls.
    static constexpr float kLinePx = 60.0f;
    static constexpr float kBarWidthPx = 6.0f;

    explicit Scrollable(Element content) : content_(std::move(content)) {}

    Scrollable&& id(WidgetId id) && {
        id_ = std::move(id);
        return std::move(*this);
    }
    Scrollable&& direction(ScrollDirection d) && {
        direction_ = d;
        return std::move(*this);
    }
    Scrollable&& width(Length w) && {
        width_ = w;
        return std::move(*this);
    }
    Scrollable&& height(Length h) && {
        height_ = h;
        return std::move(*this);
    }
    Scrollable&& bar_color(Color c) && {
        bar_color_ = c;
        return std::move(*this);
    }

    Lengths size() const override { return {width_, height_}; }
    Node layout(Tree& tree, Renderer& renderer, const Limits& limits) const override;
    void draw(const Tree& tree, Renderer& renderer, const Style& style, Layout layout,
              Cursor cursor, const Rect& viewport) const override;
    StateTag state_tag() const override;
    std::any new_state() const override;
    std::vector<Tree> children() const override;
    void diff(Tree& tree) const override;
    void operate(Tree& tree, Layout layout, Renderer& renderer,
                 Operation& operation) const override;
    void on_event(Tree& tree, const Event& event, Layout layout, Cursor cursor, Renderer& renderer,
                  Shell& shell, const Rect& viewport) const override;
    Interaction mouse_interaction(const Tree& tree, Layout layout, Cursor cursor,
                                  const Rect& viewport, Renderer& renderer) const override;
    void overlay(Tree& tree, Layout layout, Renderer& renderer, Vector translation,
                 std::vector<Overlay>& out) const override;

    // The offset in use: the stored one limited to the content's overhang.
    static Vector clamped_offset(const Tree& tree, Layout layout);

  private:
    Element content_;
    std::optional<WidgetId> id_;
    ScrollDirection direction_ = ScrollDirection::Vertical;
    Length width_ = Length::shrink();
    Length height_ = Length::shrink();
    Color bar_color_{0, 0, 0, 90};
};

// Content built during layout from the size it is given, for views that change with the
// window's width.
//
//     Responsive([](Size s) -> Element { return s.width > 800 ? wide() : narrow(); })
class Responsive final : public Widget {
  public:
    explicit Responsive(std::function<Element(Size)> view) : view_(std::move(view)) {}

    Lengths size() const override { return {Length::fill(), Length::fill()}; }
    Node layout(Tree& tree, Renderer& renderer, const Limits& limits) const override;
    void draw(const Tree& tree, Renderer& renderer, const Style& style, Layout layout,
              Cursor cursor, const Rect& viewport) const override;
    StateTag state_tag() const override;
    std::any new_state() const override;
    void diff(Tree& tree) const override;
    void operate(Tree& tree, Layout layout, Renderer& renderer,
                 Operation& operation) const override;
    void on_event(Tree& tree, const Event& event, Layout layout, Cursor cursor, Renderer& renderer,
                  Shell& shell, const Rect& viewport) const override;
    Interaction mouse_interaction(const Tree& tree, Layout layout, Cursor cursor,
                                  const Rect& viewport, Renderer& renderer) const override;
    void overlay(Tree& tree, Layout layout, Renderer& renderer, Vector translation,
                 std::vector<Overlay>& out) const override;

  private:
    std::function<Element(Size)> view_;
    // Built by the last layout.
    mutable std::optional<Element> content_;
};

}  // namespace qm::ui
