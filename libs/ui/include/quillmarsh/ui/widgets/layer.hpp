#pragma once

#include <functional>
#include <optional>
#include <type_traits>

#include <quillmarsh/ui/widgets/wrapper.hpp>

namespace qm::ui {

// Draws its content scaled about the centre of its bounds and moved by an offset. Hit tests
// map the cursor back through the inverse, so the content reacts where it is seen. A scale
// that is zero, negative or not finite draws nothing and hides the cursor from the content.
// Transparent in the state tree. This is its erased part.
class TransformedBase : public Wrapper {
  public:
    void draw(const Tree& tree, Renderer& renderer, const Style& style, Layout layout,
              Cursor cursor, const Rect& viewport) const override;
    void on_event(Tree& tree, const Event& event, Layout layout, Cursor cursor, Renderer& renderer,
                  Shell& shell, const Rect& viewport) const override;
    Interaction mouse_interaction(const Tree& tree, Layout layout, Cursor cursor,
                                  const Rect& viewport, Renderer& renderer) const override;

    // The transformation for content laid out at `bounds`, if it can be drawn.
    std::optional<Transformation> transformation(const Rect& bounds) const;

  protected:
    using Wrapper::Wrapper;

  private:
    Cursor inner_cursor(Layout layout, Cursor cursor) const;

  protected:
    float scale_ = 1.0f;
    Vector offset_;
};

//     Transformed(card).scale(0.9f).offset({0, 12})
template <typename M = Message>
class Transformed final : public TransformedBase {
  public:
    using message_type = M;

    explicit Transformed(ElementOf<M> content) : TransformedBase(std::move(content)) {}

    Transformed&& scale(float s) && {
        scale_ = s;
        return std::move(*this);
    }
    Transformed&& offset(Vector v) && {
        offset_ = v;
        return std::move(*this);
    }
};

template <std::derived_from<Widget> W>
Transformed(W) -> Transformed<message_of_t<W>>;

// Turns the messages its content publishes into other messages, so a part of the view built
// for one message type fits into another. Transparent in the state tree.
//
// This is the erased form; `map` below is the typed one the views use.
//
//     Map(settings_view(), [](Message m) -> Message { return AppMsg{std::move(m)}; })
class Map final : public Wrapper {
  public:
    using message_type = Message;

    Map(Element content, std::function<Message(Message)> map)
        : Wrapper(std::move(content)), map_(std::move(map)) {}

    void on_event(Tree& tree, const Event& event, Layout layout, Cursor cursor, Renderer& renderer,
                  Shell& shell, const Rect& viewport) const override;
    void overlay(Tree& tree, Layout layout, Renderer& renderer, Vector translation,
                 std::vector<Overlay>& out) const override;

  private:
    std::function<Message(Message)> map_;
};

// Turns the messages of a part of the view built for `In` into `Out` by `f`, checked by the
// compiler: `f` must take an `In`, and the result is an element of `f`'s result type, so a
// part wrapped for the wrong message type does not compile. A message that is not an `In`
// at run time (an erased widget inside that publishes something else) is dropped and
// reported (see `report_undelivered`).
//
//     ElementOf<AppMsg> page = map(settings_view(state),
//                                  [](SettingsMsg m) { return AppMsg{std::move(m)}; });
template <typename In, typename F>
requires std::invocable<F&, In> &&(!std::same_as<In, NoMessage>)
    ElementOf<std::remove_cvref_t<std::invoke_result_t<F&, In>>> map(ElementOf<In> content, F f) {
    using Out = std::remove_cvref_t<std::invoke_result_t<F&, In>>;
    Map erased(Element(std::move(content)), [f = std::move(f)](Message message) mutable -> Message {
        if (!message.has_value()) {
            return message;  // dropped further in, already reported
        }
        if constexpr (std::same_as<In, Message>) {
            return Message(Out(f(std::move(message))));
        } else {
            if (auto* typed = std::any_cast<In>(&message)) {
                return Message(Out(f(std::move(*typed))));
            }
            report_undelivered(message, typeid(In));
            return Message();
        }
    });
    return ElementOf<Out>::trusting(Element(std::move(erased)));
}

}  // namespace qm::ui
