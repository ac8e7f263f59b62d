#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include <quillmarsh/ui/core/widget.hpp>

namespace qm::ui {

// The erased part of rows and columns: children side by side or one above the other. A keyed
// one reconciles its children's state by key instead of by position, so the state of an item
// (hover, press, springs, text being edited) stays with it when items before it come or go.
class FlexBase : public Widget {
  public:
    std::size_t child_count() const { return children_.size(); }

    Lengths size() const override { return {width_, height_}; }
    Node layout(Tree& tree, Renderer& renderer, const Limits& limits) const override;
    void draw(const Tree& tree, Renderer& renderer, const Style& style, Layout layout,
              Cursor cursor, const Rect& viewport) const override;
    StateTag state_tag() const override;
    std::any new_state() const override;
    std::vector<Tree> children() const override { return trees_of(children_); }
    void diff(Tree& tree) const override;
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

  protected:
    FlexBase(Axis axis, bool keyed) : axis_(axis), keyed_(keyed) {}
    // A row or column holding a filling child fills too (unless its length is set after).
    void add(Element child, std::uint64_t key = 0, bool has_key = false);

    Axis axis_;
    bool keyed_;
    std::vector<Element> children_;
    // Per child: its key, and whether it has one (children without keys match by position
    // among themselves).
    std::vector<std::uint64_t> keys_;
    std::vector<bool> has_key_;
    float spacing_ = 0.0f;
    Padding padding_;
    Length width_ = Length::shrink();
    Length height_ = Length::shrink();
    Alignment align_ = Alignment::Start;
};

// The key of a text (an item's id), as keyed rows and columns store it.
std::uint64_t key_of(std::string_view text);

// The builder calls shared by rows and columns, returning the concrete type.
template <typename Self, typename M>
class FlexBuilder : public FlexBase {
  public:
    using message_type = M;

    Self&& push(ElementOf<M> child) && {
        add(std::move(child));
        return static_cast<Self&&>(*this);
    }
    Self& push(ElementOf<M> child) & {
        add(std::move(child));
        return static_cast<Self&>(*this);
    }
    Self&& spacing(float s) && {
        spacing_ = s;
        return static_cast<Self&&>(*this);
    }
    Self&& padding(Padding p) && {
        padding_ = p;
        return static_cast<Self&&>(*this);
    }
    Self&& width(Length w) && {
        width_ = w;
        return static_cast<Self&&>(*this);
    }
    Self&& height(Length h) && {
        height_ = h;
        return static_cast<Self&&>(*this);
    }
    // Alignment across the main axis (vertical in a row, horizontal in a column).
    Self&& align(Alignment a) && {
        align_ = a;
        return static_cast<Self&&>(*this);
    }

  protected:
    FlexBuilder(Axis axis, bool keyed) : FlexBase(axis, keyed) {}
};

// Children side by side (Row) or one above the other (Column), publishing messages of type M.
//
//     Row<Msg>{}.spacing(8).align(Alignment::Center).push(icon).push(Text("Label"))
template <typename M = Message>
class Row final : public FlexBuilder<Row<M>, M> {
  public:
    Row() : FlexBuilder<Row<M>, M>(Axis::Horizontal, false) {}
    explicit Row(std::vector<ElementOf<M>> children) : Row() {
        for (auto& child : children) {
            this->add(std::move(child));
        }
    }
};

template <typename M = Message>
class Column final : public FlexBuilder<Column<M>, M> {
  public:
    Column() : FlexBuilder<Column<M>, M>(Axis::Vertical, false) {}
    explicit Column(std::vector<ElementOf<M>> children) : Column() {
        for (auto& child : children) {
            this->add(std::move(child));
        }
    }
};

// A row or column whose children carry keys (an item's id): per-widget state follows the key,
// so filtering out earlier items keeps each remaining item's hover, springs and edits.
// Children pushed without a key match by position among themselves.
//
//     KeyedColumn<Msg> list;
//     for (const auto& effect : shown) list.push(effect.id, effect_card(effect));
template <typename Self, typename M>
class KeyedBuilder : public FlexBuilder<Self, M> {
  public:
    using FlexBuilder<Self, M>::push;
    Self&& push(std::uint64_t key, ElementOf<M> child) && {
        this->add(std::move(child), key, true);
        return static_cast<Self&&>(*this);
    }
    Self& push(std::uint64_t key, ElementOf<M> child) & {
        this->add(std::move(child), key, true);
        return static_cast<Self&>(*this);
    }
    Self&& push(std::string_view key, ElementOf<M> child) && {
        this->add(std::move(child), key_of(key), true);
        return static_cast<Self&&>(*this);
    }
    Self& push(std::string_view key, ElementOf<M> child) & {
        this->add(std::move(child), key_of(key), true);
        return static_cast<Self&>(*this);
    }

  protected:
    explicit KeyedBuilder(Axis axis) : FlexBuilder<Self, M>(axis, true) {}
};

template <typename M = Message>
class KeyedRow final : public KeyedBuilder<KeyedRow<M>, M> {
  public:
    KeyedRow() : KeyedBuilder<KeyedRow<M>, M>(Axis::Horizontal) {}
};

template <typename M = Message>
class KeyedColumn final : public KeyedBuilder<KeyedColumn<M>, M> {
  public:
    KeyedColumn() : KeyedBuilder<KeyedColumn<M>, M>(Axis::Vertical) {}
};

// The erased part of a stack: children on top of each other, the last one on top. Events go
// to the top-most child first; once one captures an event the children below do not see it,
// and a child that asks for a cursor hides the cursor from the children below.
class StackBase : public Widget {
  public:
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

  protected:
    // A stack holding a filling layer fills too (unless its length is set after).
    void add(Element child);

    std::vector<Element> children_;
    Length width_ = Length::shrink();
    Length height_ = Length::shrink();

  private:
    // The index of the top-most child under the cursor that asks for a cursor shape; the
    // children below it see the cursor as unavailable.
    std::size_t first_covered(const Tree& tree, Layout layout, Cursor cursor, const Rect& viewport,
                              Renderer& renderer) const;
};

//     Stack<Msg>{}.push(page).push(backdrop).push(dialog)
template <typename M = Message>
class Stack final : public StackBase {
  public:
    using message_type = M;

    Stack() = default;
    explicit Stack(std::vector<ElementOf<M>> children) {
        for (auto& child : children) {
            add(std::move(child));
        }
    }
    Stack&& push(ElementOf<M> child) && {
        add(std::move(child));
        return std::move(*this);
    }
    Stack& push(ElementOf<M> child) & {
        add(std::move(child));
        return *this;
    }
    Stack&& width(Length w) && {
        width_ = w;
        return std::move(*this);
    }
    Stack&& height(Length h) && {
        height_ = h;
        return std::move(*this);
    }
};

}  // namespace qm::ui
