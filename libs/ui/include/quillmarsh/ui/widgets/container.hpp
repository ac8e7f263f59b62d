#pragma once

#include <functional>
#include <limits>
#include <optional>

#include <quillmarsh/ui/core/widget.hpp>

namespace qm::ui {

struct ContainerStyle {
    std::optional<Color> background{};
    std::optional<Color> text_color{};
    Border border{};
    Radius radius{};
    std::optional<HardShadow> shadow{};
};

// The erased part of a container: one child with padding, alignment, an optional look and
// an optional id. Transparent in the state tree: it shares its content's node, so wrapping
// content in a container keeps its state.
class ContainerBase : public Widget {
  public:
    Lengths size() const override { return {width_, height_}; }
    Node layout(Tree& tree, Renderer& renderer, const Limits& limits) const override;
    void draw(const Tree& tree, Renderer& renderer, const Style& style, Layout layout,
              Cursor cursor, const Rect& viewport) const override;
    StateTag state_tag() const override { return content_.widget().state_tag(); }
    std::any new_state() const override { return content_.widget().new_state(); }
    std::vector<Tree> children() const override { return content_.widget().children(); }
    void diff(Tree& tree) const override { content_.widget().diff(tree); }
    void operate(Tree& tree, Layout layout, Renderer& renderer,
                 Operation& operation) const override;
    void on_event(Tree& tree, const Event& event, Layout layout, Cursor cursor, Renderer& renderer,
                  Shell& shell, const Rect& viewport) const override;
    Interaction mouse_interaction(const Tree& tree, Layout layout, Cursor cursor,
                                  const Rect& viewport, Renderer& renderer) const override;
    void overlay(Tree& tree, Layout layout, Renderer& renderer, Vector translation,
                 std::vector<Overlay>& out) const override;

  protected:
    // Fills where its content fills; otherwise follows the content.
    explicit ContainerBase(Element content)
        : content_(std::move(content)),
          width_(content_.widget().size_hint().width.fluid()),
          height_(content_.widget().size_hint().height.fluid()) {}

    Element content_;
    Length width_;
    Length height_;
    std::optional<WidgetId> id_;
    Padding padding_;
    float max_width_ = std::numeric_limits<float>::infinity();
    float max_height_ = std::numeric_limits<float>::infinity();
    Alignment align_x_ = Alignment::Start;
    Alignment align_y_ = Alignment::Start;
    bool clip_ = false;
    std::function<ContainerStyle(const Style&)> style_;
};

//     Container(Text("Hi")).padding(Padding::all(16)).center_x(Length::fill())
//         .style([](const Style& s) {
//             return ContainerStyle{.background = s.theme.palette.surface};
//         })
template <typename M = Message>
class Container final : public ContainerBase {
  public:
    using message_type = M;

    explicit Container(ElementOf<M> content) : ContainerBase(std::move(content)) {}

    Container&& id(WidgetId id) && {
        id_ = std::move(id);
        return std::move(*this);
    }
    Container&& padding(Padding p) && {
        padding_ = p;
        return std::move(*this);
    }
    Container&& width(Length w) && {
        width_ = w;
        return std::move(*this);
    }
    Container&& height(Length h) && {
        height_ = h;
        return std::move(*this);
    }
    Container&& max_width(float w) && {
        max_width_ = w;
        return std::move(*this);
    }
    Container&& max_height(float h) && {
        max_height_ = h;
        return std::move(*this);
    }
    Container&& align_x(Alignment a) && {
        align_x_ = a;
        return std::move(*this);
    }
    Container&& align_y(Alignment a) && {
        align_y_ = a;
        return std::move(*this);
    }
    Container&& center_x(Length w) && {
        width_ = w;
        align_x_ = Alignment::Center;
        return std::move(*this);
    }
    Container&& center_y(Length h) && {
        height_ = h;
        align_y_ = Alignment::Center;
        return std::move(*this);
    }
    Container&& clip(bool c) && {
        clip_ = c;
        return std::move(*this);
    }
    Container&& style(std::function<ContainerStyle(const Style&)> s) && {
        style_ = std::move(s);
        return std::move(*this);
    }
};

// A container takes its content's message type; around silent content it is silent too.
template <std::derived_from<Widget> W>
Container(W) -> Container<message_of_t<W>>;

// Lays out one child inside padding and aligns it in the space left (shared by the
// single-child widgets).
Node positioned(const Limits& limits, Length width, Length height, Padding padding,
                Alignment align_x, Alignment align_y,
                FunctionRef<Node(const Limits&)> layout_content);

}  // namespace qm::ui
