#pragma once

#include <functional>
#include <optional>

#include <quillmarsh/ui/core/widget.hpp>
#include <quillmarsh/ui/widgets/container.hpp>

namespace qm::ui {

enum class ButtonStatus : std::uint8_t { Active, Hovered, Pressed, Disabled };

// A clickable box around content: a press and release inside publishes the message. Without
// a message it is disabled.
//
//     Button(Text("Save")).on_press(Msg::Save).padding(Padding::symmetric(8, 16))
//         .style([](const Style& s, ButtonStatus status) { return ContainerStyle{...}; })
class Button final : public Widget {
  public:
    // Fills where its content fills; otherwise follows the content.
    explicit Button(Element content)
        : content_(std::move(content)),
          width_(content_.widget().size_hint().width.fluid()),
          height_(content_.widget().size_hint().height.fluid()) {}

    Button&& on_press(Message m) && {
        on_press_ = std::move(m);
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
    Button&& style(std::function<ContainerStyle(const Style&, ButtonStatus)> s) && {
        style_ = std::move(s);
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

    ButtonStatus status(const Tree& tree, Layout layout, Cursor cursor) const;

  private:
    Element content_;
    Length width_;
    Length height_;
    std::optional<Message> on_press_;
    Padding padding_ = Padding::symmetric(5, 10);
    bool clip_ = false;
    std::function<ContainerStyle(const Style&, ButtonStatus)> style_;
};

// Publishes messages for the mouse over its content, which it does not draw differently.
// Presses that the content captured are left alone.
//
//     MouseArea(content).on_press(Msg::Dismiss).interaction(Interaction::Pointer)
class MouseArea final : public Widget {
  public:
    explicit MouseArea(Element content) : content_(std::move(content)) {}

    MouseArea&& on_press(Message m) && {
        on_press_ = std::move(m);
        return std::move(*this);
    }
    MouseArea&& on_release(Message m) && {
        on_release_ = std::move(m);
        return std::move(*this);
    }
    MouseArea&& on_right_press(Message m) && {
        on_right_press_ = std::move(m);
        return std::move(*this);
    }
    MouseArea&& on_enter(Message m) && {
        on_enter_ = std::move(m);
        return std::move(*this);
    }
    MouseArea&& on_exit(Message m) && {
        on_exit_ = std::move(m);
        return std::move(*this);
    }
    // Called with the cursor's position relative to the area.
    MouseArea&& on_move(std::function<Message(Point)> f) && {
        on_move_ = std::move(f);
        return std::move(*this);
    }
    MouseArea&& interaction(Interaction i) && {
        interaction_ = i;
        return std::move(*this);
    }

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

  private:
    Element content_;
    std::optional<Message> on_press_;
    std::optional<Message> on_release_;
    std::optional<Message> on_right_press_;
    std::optional<Message> on_enter_;
    std::optional<Message> on_exit_;
    std::function<Message(Point)> on_move_;
    std::optional<Interaction> interaction_;
};

}  // namespace qm::ui
