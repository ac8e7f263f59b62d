#pragma once

#include <concepts>
#include <memory>
#include <optional>

#include <quillmarsh/ui/core/widget.hpp>

namespace qm::ui {

// What a kept subtree saves in its state node besides its inputs: the content built from them
// and its last layout, with what that layout was made for.
struct KeptContent {
    struct LaidOut {
        Node node;
        Limits limits;
        std::uint64_t renderer = 0;
        TextDefaults text;
    };
    std::shared_ptr<const Element> element;
    std::optional<LaidOut> laid_out;
};

// The erased part of `Kept`: everything but the inputs' type.
class KeptBase : public Widget {
  public:
    // The content's lengths: the content is resolved by the time a parent lays it out.
    Lengths size() const override { return content().size(); }
    // Parents ask for the hint while they are built, before the content exists.
    Lengths size_hint() const override { return hint_; }
    Node layout(Tree& tree, Renderer& renderer, const Limits& limits) const override;
    void draw(const Tree& tree, Renderer& renderer, const Style& style, Layout layout,
              Cursor cursor, const Rect& viewport) const override;
    std::vector<Tree> children() const override { return {Tree::of(content())}; }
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
    KeptBase() = default;

    // The typed part: the content built from the inputs; the saved content of a state node
    // of this type; whether that node was saved for the same builder and equal inputs, and
    // saving them there.
    virtual Element build() const = 0;
    virtual KeptContent& saved(Tree& tree) const = 0;
    virtual bool holds_same_inputs(const Tree& tree) const = 0;
    virtual void save_inputs(Tree& tree) const = 0;

    // The content this frame shows: the saved one once `diff` found equal inputs, otherwise
    // built (once) from the inputs.
    const std::shared_ptr<const Element>& content_element() const;
    const Widget& content() const { return content_element()->widget(); }

    Lengths hint_;

  private:
    mutable std::shared_ptr<const Element> content_;
};

// A subtree kept from the last frame while its inputs stay equal. The builder is a plain
// function of the inputs alone (no captures), so the content cannot show anything the inputs
// do not hold: equal inputs mean an equal content, and the kept one is shown again without
// building, reconciling or destroying it, and laid out again only in other limits. Its widget state
// (hover, press, springs, text being edited) lives in its state node either way. Unequal inputs
// build the content anew and reconcile it with the old one's state, as any rebuilt element.
//
// Everything else reaches the content unchanged: events, operations (focus, accessibility,
// finding), the mouse cursor, overlays and drawing. A frame reaches it only while it is new
// or rebuilt, or asked for one, so a list of kept items steps only the animated ones.
//
//     struct Face {
//         std::string name;
//         bool playing = false;
//         friend bool operator==(const Face&, const Face&) = default;
//     };
//     ElementOf<Msg> card_view(const Face& face);  // reads nothing but `face`
//
//     for (const auto& effect : effects) {
//         grid.push(ui::Kept(Face{effect.name, effect.id == playing}, &card_view)
//                       .hint({.width = Length::fill(), .height = Length::fill()}));
//     }
//
// `hint` is what parents that decide by content see while they are built (a row holding a
// filling child fills too): give it where the content fills an axis; a shrinking or fixed
// content needs none.
template <typename M, std::equality_comparable In>
requires std::copy_constructible<In>
class Kept final : public KeptBase {
  public:
    using message_type = M;
    using Builder = ElementOf<M> (*)(const In&);

    Kept(In inputs, ElementOf<M> (*build)(const In&)) : inputs_(std::move(inputs)), build_(build) {}

    Kept&& hint(Lengths lengths) && {
        hint_ = lengths;
        return std::move(*this);
    }

    StateTag state_tag() const override { return state_tag_of<State>(); }
    std::any new_state() const override {
        return State{build_, inputs_, KeptContent{.element = content_element(), .laid_out = {}}};
    }

  private:
    struct State {
        Builder build;
        In inputs;
        KeptContent content;
    };

    Element build() const override { return Element(build_(inputs_)); }
    KeptContent& saved(Tree& tree) const override { return tree.state_as<State>().content; }
    bool holds_same_inputs(const Tree& tree) const override {
        const auto& state = tree.state_as<State>();
        return state.build == build_ && state.inputs == inputs_;
    }
    void save_inputs(Tree& tree) const override {
        auto& state = tree.state_as<State>();
        state.build = build_;
        state.inputs = inputs_;
    }

    In inputs_;
    Builder build_;
};

}  // namespace qm::ui
