#pragma once

#include <optional>

#include <quillmarsh/ui/core/widget.hpp>

namespace qm::ui {

enum class ScrollDirection : std::uint8_t { Vertical, Horizontal, Both };

// A viewport over content that may be larger. The offset lives in the widget's state, so it
// survives rebuilds; operations can read and set it by id. The mouse wheel, a dragged finger
// and the scroll bar move it, and so do the keys its content leaves alone while the pointer is
// over it or a widget inside holds the focus: the arrows by a line, Page Up and Page Down by
// a viewport less a line, Home and End to either end. The scroller runs along the right edge,
// in the palette's scroller colour, darker while the pointer is over the area or drags it.
// This is its erased part.
class ScrollableBase : public Widget {
  public:
    // Pixels one wheel line scrolls.
    static constexpr float kLinePx = 60.0f;
    // The scroller's width (no margin to the edge) and corner radius.
    static constexpr float kBarWidthPx = 10.0f;
    static constexpr float kBarRadiusPx = 4.0f;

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

  protected:
    explicit ScrollableBase(Element content) : content_(std::move(content)) {}

  private:
    bool holds_focus(Tree& tree, Layout layout, Renderer& renderer) const;
    // The offset a scrolling key leads to, if it is one.
    std::optional<Vector> key_target(const Key& key, Modifiers modifiers, Vector offset,
                                     Size viewport, Vector max) const;

  protected:
    Element content_;
    std::optional<WidgetId> id_;
    ScrollDirection direction_ = ScrollDirection::Vertical;
    Length width_ = Length::shrink();
    Length height_ = Length::shrink();
    // The palette's scroller colours when not set.
    std::optional<Color> bar_color_;
};

//     Scrollable(Column<Msg>{...}).id("effects").height(Length::fill())
template <typename M = Message>
class Scrollable final : public ScrollableBase {
  public:
    using message_type = M;

    explicit Scrollable(ElementOf<M> content) : ScrollableBase(std::move(content)) {}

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
};

template <std::derived_from<Widget> W>
Scrollable(W) -> Scrollable<message_of_t<W>>;

// Content built during layout from the size it is given, for views that change with the
// window's width.
//
//     Responsive<Msg>([](Size s) { return s.width > 800 ? wide() : narrow(); })
class ResponsiveBase : public Widget {
  public:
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

  protected:
    explicit ResponsiveBase(std::function<Element(Size)> view) : view_(std::move(view)) {}

  private:
    std::function<Element(Size)> view_;
    // Built by the last layout.
    mutable std::optional<Element> content_;
};

template <typename M = Message>
class Responsive final : public ResponsiveBase {
  public:
    using message_type = M;

    explicit Responsive(std::function<ElementOf<M>(Size)> view)
        : ResponsiveBase([view = std::move(view)](Size size) { return Element(view(size)); }) {}
};

template <std::invocable<Size> F>
Responsive(F) -> Responsive<message_of_t<std::invoke_result_t<F&, Size>>>;

}  // namespace qm::ui
