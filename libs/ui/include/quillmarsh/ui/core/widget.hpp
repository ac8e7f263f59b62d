#pragma once

#include <any>
#include <concepts>
#include <functional>
#include <memory>
#include <span>
#include <typeindex>
#include <typeinfo>
#include <vector>

#include <quillmarsh/ui/core/event.hpp>
#include <quillmarsh/ui/core/layout.hpp>
#include <quillmarsh/ui/core/length.hpp>
#include <quillmarsh/ui/core/operation.hpp>
#include <quillmarsh/ui/core/renderer.hpp>
#include <quillmarsh/ui/core/shell.hpp>
#include <quillmarsh/ui/core/theme.hpp>

namespace qm::ui {

class Widget;
template <typename M>
class ElementOf;
// An element of any message type: the erased form the runtime works with underneath.
using Element = ElementOf<Message>;

// The identity of a widget's saved state type; `stateless()` for widgets without state.
using StateTag = std::type_index;
inline StateTag stateless() {
    return typeid(void);
}
template <typename T>
StateTag state_tag_of() {
    return typeid(T);
}

// One node of the widget state tree: the state type, the state and the children's nodes. The
// tree outlives the elements: after each rebuild it is reconciled with the new elements by
// position (by key in keyed rows and columns) and state type, so a widget that stays in place
// keeps its state.
struct Tree {
    StateTag tag = stateless();
    std::any state;
    std::vector<Tree> children;
    // Whether the widget (or something inside it) takes the next frame's redraw request: it
    // is new or was rebuilt, or it asked for a redraw since. Rows and columns hand frames only
    // to such children, so a long list with one animated item steps only that item.
    bool wants_frames = true;

    static Tree empty() { return Tree{}; }
    // A fresh node for the widget: its state type, new state and child nodes.
    static Tree of(const Widget& widget);
    // Keeps the node when the state type matches (and lets the widget reconcile its
    // children), otherwise replaces it with a fresh one.
    void diff(const Widget& widget);
    // Reconciles the children by position; extra nodes are dropped, missing ones created.
    void diff_children(std::span<const Element> elements);
    void diff_children(std::span<const Widget* const> widgets);

    template <typename T>
    T& state_as() {
        return std::any_cast<T&>(state);
    }
    template <typename T>
    const T& state_as() const {
        return std::any_cast<const T&>(state);
    }
};

// What drawing inherits from the parent: the theme, and the colour of text that sets none.
struct Style {
    Theme theme;
    Color text_color = Palette::light().text;

    static Style of(const Theme& theme) { return {theme, theme.palette.text}; }
};

// An element drawn above everything else, on top of the base tree: a widget borrowed from the
// current element tree with its state node, placed at an absolute position.
struct Overlay {
    const Widget* widget = nullptr;
    Tree* tree = nullptr;
    Point position;
    // Space the overlay may take; by default the window from `position` on.
    std::optional<Size> max_size;
    // Applied to the messages the overlay publishes, when the element that opened it sits
    // inside message mappings.
    std::function<Message(Message)> map;
    // The overlay is laid out with the whole window as its space and keeps the position its
    // layout gives it (a menu placed by its anchor, a tip kept inside the window); `position`
    // and `max_size` are then not used.
    bool places_itself = false;
    // Only drawn (a tip): it hides the cursor from nothing below and asks for no cursor shape.
    bool visual_only = false;
    // The style it is drawn with, from the one the window draws with (a scope that draws its
    // content in a fixed theme wraps its content's overlays too); none keeps the window's.
    std::function<Style(const Style&)> restyle;
};

// Handles one event with a shell of its own and publishes the messages through `map`, keeping
// the capture, redraw and layout requests (for widgets that map their content's messages).
void with_mapped_messages(Shell& shell, const std::function<Message(Message)>& map,
                          const std::function<void(Shell&)>& handle);

// The widget interface: twelve operations. A widget is a description rebuilt from the
// application state for each view; whatever must survive a rebuild lives in its state node.
// Leaf widgets override what they need; wrappers forward to their content. A widget class
// declares the messages it publishes as `using message_type = M;` (`NoMessage` when it
// publishes none), so elements of that message type accept it; one that declares nothing
// fits only the erased `Element`.
class Widget {
  public:
    virtual ~Widget() = default;

    // The lengths the widget asks for.
    virtual Lengths size() const = 0;
    // The lengths it would like, for parents that decide by content (defaults to `size`).
    virtual Lengths size_hint() const { return size(); }
    // Its layout node within the limits; children are laid out with their state nodes.
    virtual Node layout(Tree& tree, Renderer& renderer, const Limits& limits) const = 0;
    virtual void draw(const Tree& tree, Renderer& renderer, const Style& style, Layout layout,
                      Cursor cursor, const Rect& viewport) const = 0;
    virtual StateTag state_tag() const { return stateless(); }
    virtual std::any new_state() const { return {}; }
    // Fresh nodes for the children.
    virtual std::vector<Tree> children() const { return {}; }
    // Brings the saved child nodes in line with the current children.
    virtual void diff(Tree& tree) const { tree.children.clear(); }
    // Reports itself (and its children) to an operation.
    virtual void operate(Tree& /*tree*/, Layout /*layout*/, Renderer& /*renderer*/,
                         Operation& /*operation*/) const {}
    virtual void on_event(Tree& /*tree*/, const Event& /*event*/, Layout /*layout*/,
                          Cursor /*cursor*/, Renderer& /*renderer*/, Shell& /*shell*/,
                          const Rect& /*viewport*/) const {}
    // The mouse cursor it asks for.
    virtual Interaction mouse_interaction(const Tree& /*tree*/, Layout /*layout*/,
                                          Cursor /*cursor*/, const Rect& /*viewport*/,
                                          Renderer& /*renderer*/) const {
        return Interaction::None;
    }
    // Elements it wants drawn above everything else (appended to `out`); `translation` is
    // what the layers around it have moved it by.
    virtual void overlay(Tree& /*tree*/, Layout /*layout*/, Renderer& /*renderer*/,
                         Vector /*translation*/, std::vector<Overlay>& /*out*/) const {}
};

// The message type of widgets that publish nothing (texts, spaces, pictures): they fit into
// an element of any message type.
struct NoMessage {};

namespace detail {
template <typename W>
struct MessageOf {
    using type = Message;
};
template <typename W>
requires requires {
    typename W::message_type;
}
struct MessageOf<W> {
    using type = typename W::message_type;
};
}  // namespace detail

// The messages a widget publishes: its `message_type`. A widget that declares none counts as
// publishing anything, and fits only the erased `Element`.
template <typename W>
using message_of_t = typename detail::MessageOf<W>::type;

// A widget fits an element of message type M when it publishes M, publishes nothing, or M is
// the erased message (anything goes).
template <typename W, typename M>
concept FitsMessage = std::same_as<M, Message> || std::same_as<message_of_t<W>, NoMessage> ||
    std::same_as<message_of_t<W>, M>;

// An owned widget that publishes messages of type M. Elements are built anew for every view
// and are cheap to move. A typed element accepts only widgets and elements of its own message
// type (or silent ones), so a part of the view built for one message type cannot land in
// another without a `map`: the compiler rejects it. `Element` (M = `Message`, erased) takes
// anything.
//
//     ElementOf<Msg> e = Column<Msg>{}.push(Text("Hello")).push(
//         Button<Msg>(Text("OK")).on_press(Msg{Ok{}}));
//     Element erased = std::move(e);
template <typename M>
class ElementOf {
  public:
    using message_type = M;

    template <std::derived_from<Widget> W>
    requires FitsMessage<W, M> ElementOf(W widget)
        : widget_(std::make_unique<W>(std::move(widget))) {}
    // A silent element fits anywhere; any element can be erased.
    template <typename N>
    requires(!std::same_as<N, M> && (std::same_as<N, NoMessage> || std::same_as<M, Message>))
        ElementOf(ElementOf<N>&& other)
        : widget_(std::move(other).release()) {}
    // An erased widget whose messages the caller vouches are all M (a custom widget built on
    // the erased interface that declares no message type).
    static ElementOf trusting(std::unique_ptr<Widget> widget) {
        return ElementOf(std::move(widget));
    }
    static ElementOf trusting(Element element);

    const Widget& widget() const { return *widget_; }
    Widget& widget() { return *widget_; }
    std::unique_ptr<Widget> release() && { return std::move(widget_); }

  private:
    explicit ElementOf(std::unique_ptr<Widget> widget) : widget_(std::move(widget)) {}
    template <typename>
    friend class ElementOf;

    std::unique_ptr<Widget> widget_;
};

template <typename M>
ElementOf<M> ElementOf<M>::trusting(Element element) {
    return ElementOf(std::move(element).release());
}

// Helpers for containers: their children's fresh nodes, overlays and operations.
std::vector<Tree> trees_of(std::span<const Element> elements);
// Hands one event to a child through `handle`: a frame (`frame`: the event is a redraw
// request) only while the child's node wants frames, and a child that asks for a redraw wants
// the next one.
void deliver_event(Tree& child, bool frame, Shell& shell, FunctionRef<void()> handle);
void overlays_of(std::span<const Element> elements, std::span<Tree> trees, Layout layout,
                 Renderer& renderer, Vector translation, std::vector<Overlay>& out);

}  // namespace qm::ui
