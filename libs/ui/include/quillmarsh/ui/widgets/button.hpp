#pragma once

#include <functional>
#include <optional>
#include <type_traits>

#include <quillmarsh/ui/core/widget.hpp>
#include <quillmarsh/ui/widgets/container.hpp>

namespace qm::ui {

enum class ButtonStatus : std::uint8_t { Active, Hovered, Pressed, Disabled };

// The message type a widget with messages of its own takes from silent content when none is
// named: the erased one.
template <typename M>
using erased_if_silent_t = std::conditional_t<std::same_as<M, NoMessage>, Message, M>;

// The erased part of a button: a clickable box around content; a press and release inside
// publishes the message. It takes the keyboard focus (a press on it, or a focus operation by
// its id) and then Space or Enter publishes the message too; a focused button is drawn with
// a ring in the theme's focus colour. Without a message it is disabled and takes no focus.
class ButtonBase : public Widget {
  public:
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

    ButtonStatus status(const Tree& tree, Layout layout, Cursor cursor) const;

  protected:
    // Fills where its content fills; otherwise follows the content.
    explicit ButtonBase(Element content)
        : content_(std::move(content)),
          width_(content_.widget().size_hint().width.fluid()),
          height_(content_.widget().size_hint().height.fluid()) {}

    Element content_;
    Length width_;
    Length height_;
    std::optional<WidgetId> id_;
    std::optional<Message> on_press_;
    Padding padding_ = Padding::symmetric(5, 10);
    bool clip_ = false;
    bool focus_ring_ = true;
    std::function<ContainerStyle(const Style&, ButtonStatus)> style_;
};

//     Button<Msg>(Text("Save")).on_press(Msg{Save{}}).padding(Padding::symmetric(8, 16))
//         .style([](const Style& s, ButtonStatus status) { return ContainerStyle{...}; })
template <typename M = Message>
class Button final : public ButtonBase {
  public:
    using message_type = M;

    explicit Button(ElementOf<M> content) : ButtonBase(std::move(content)) {}

    Button&& on_press(M m) && {
        on_press_ = Message(std::move(m));
        return std::move(*this);
    }
    // The id under which operations (focus, the test simulator) find the button.
    Button&& id(WidgetId id) && {
        id_ = std::move(id);
        return std::move(*this);
    }
    Button&& padding(Padding p) && {
        padding_ = p;
        return std::move(*this);
    }
    Button&& width(Length w) && {
        width_ = w;
        return std::move(*this);
    }
    Button&& height(Length h) && {
        height_ = h;
        return std::move(*this);
    }
    Button&& clip(bool c) && {
        clip_ = c;
        return std::move(*this);
    }
    // Off for a button that shows its focus itself (inside a toolkit focus ring).
    Button&& focus_ring(bool shown) && {
        focus_ring_ = shown;
        return std::move(*this);
    }
    Button&& style(std::function<ContainerStyle(const Style&, ButtonStatus)> s) && {
        style_ = std::move(s);
        return std::move(*this);
    }
};

template <std::derived_from<Widget> W>
Button(W) -> Button<erased_if_silent_t<message_of_t<W>>>;
template <typename M>
Button(ElementOf<M>) -> Button<erased_if_silent_t<M>>;

// The erased part of a mouse area: publishes messages for the mouse over its content, which
// it does not draw differently. Presses that the content captured are left alone.
class MouseAreaBase : public Widget {
  public:
    Lengths size() const override { return content_.widget().size(); }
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

  protected:
    explicit MouseAreaBase(Element content) : content_(std::move(content)) {}

    Element content_;
    std::optional<Message> on_press_;
    std::optional<Message> on_release_;
    std::optional<Message> on_right_press_;
    std::optional<Message> on_enter_;
    std::optional<Message> on_exit_;
    std::function<Message(Point)> on_move_;
    std::optional<Interaction> interaction_;
};

//     MouseArea<Msg>(content).on_press(Msg{Dismiss{}}).interaction(Interaction::Pointer)
template <typename M = Message>
class MouseArea final : public MouseAreaBase {
  public:
    using message_type = M;

    explicit MouseArea(ElementOf<M> content) : MouseAreaBase(std::move(content)) {}

    MouseArea&& on_press(M m) && {
        on_press_ = Message(std::move(m));
        return std::move(*this);
    }
    MouseArea&& on_release(M m) && {
        on_release_ = Message(std::move(m));
        return std::move(*this);
    }
    MouseArea&& on_right_press(M m) && {
        on_right_press_ = Message(std::move(m));
        return std::move(*this);
    }
    MouseArea&& on_enter(M m) && {
        on_enter_ = Message(std::move(m));
        return std::move(*this);
    }
    MouseArea&& on_exit(M m) && {
        on_exit_ = Message(std::move(m));
        return std::move(*this);
    }
    // Called with the cursor's position relative to the area.
    MouseArea&& on_move(std::function<M(Point)> f) && {
        on_move_ = [f = std::move(f)](Point p) { return Message(f(p)); };
        return std::move(*this);
    }
    MouseArea&& interaction(Interaction i) && {
        interaction_ = i;
        return std::move(*this);
    }
};

template <std::derived_from<Widget> W>
MouseArea(W) -> MouseArea<erased_if_silent_t<message_of_t<W>>>;
template <typename M>
MouseArea(ElementOf<M>) -> MouseArea<erased_if_silent_t<M>>;

}  // namespace qm::ui
