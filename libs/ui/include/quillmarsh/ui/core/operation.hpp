#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <quillmarsh/ui/core/accessible_control.hpp>
#include <quillmarsh/ui/core/geometry.hpp>

namespace qm::ui {

// The id under which operations (focus, scrolling into view) and the test simulator find a
// widget, e.g. "a11y:Save". Buttons, fields, scrollables, texts and containers take one; a
// container around any element gives it one.
using WidgetId = std::string;

// A widget that can hold keyboard focus, as operations see it.
class Focusable {
  public:
    virtual ~Focusable() = default;
    virtual bool is_focused() const = 0;
    virtual void focus() = 0;
    virtual void unfocus() = 0;
};

// A scrolling area, as operations see it.
class ScrollableState {
  public:
    virtual ~ScrollableState() = default;
    // Absolute offset of the content's top-left corner from the viewport's, in pixels.
    virtual void scroll_to(Vector offset) = 0;
    virtual Vector offset() const = 0;
};

// A traversal of the widget tree. Widgets report themselves; containers report themselves and
// then hand the operation to `traverse`, which visits their children.
//
//     FocusById op("a11y:Save");
//     user_interface.operate(renderer, op);
class Operation {
  public:
    virtual ~Operation() = default;
    virtual void container(const WidgetId* /*id*/, Rect /*bounds*/) {}
    virtual void traverse(const std::function<void(Operation&)>& children) { children(*this); }
    virtual void focusable(Focusable& /*state*/, const WidgetId* /*id*/, Rect /*bounds*/) {}
    virtual void scrollable(ScrollableState& /*state*/, const WidgetId* /*id*/, Rect /*bounds*/,
                            Rect /*content_bounds*/, Vector /*translation*/) {}
    virtual void text_input(Focusable& state, const WidgetId* id, Rect bounds) {
        focusable(state, id, bounds);
    }
    virtual void text(const WidgetId* /*id*/, Rect /*bounds*/, std::string_view /*text*/) {}
    // The caret of the focused text field (for the input method), reported after the field.
    virtual void input_caret(const WidgetId* /*id*/, Rect /*caret*/) {}
    // An operable control (button, toggle, slider, field) or a declared role, for assistive
    // technology: reported right after the widget's own report, with the same id, before its
    // children are traversed.
    virtual void control(const ControlReport& /*control*/, const WidgetId* /*id*/,
                         Rect /*bounds*/) {}
};

// An operation that knows how far the scrollables around the widget being reported are
// scrolled, and so where that widget is shown in the window. A scrollable reports itself and
// then hands its content to `traverse`; the offset it reported applies to that traversal.
// Subclasses that override `scrollable` or `traverse` call these first.
class ShownOperation : public Operation {
  public:
    void scrollable(ScrollableState& state, const WidgetId* id, Rect bounds, Rect content_bounds,
                    Vector translation) override;
    void traverse(const std::function<void(Operation&)>& children) override;

  protected:
    // Where layout bounds inside the current traversal are shown.
    Rect shown(Rect bounds) const { return bounds.translated(-offset_); }

  private:
    Vector offset_;
    std::optional<Vector> pending_;
};

// Where the focused text field's caret is shown, if a field has focus.
class QueryInputCaret final : public ShownOperation {
  public:
    void input_caret(const WidgetId* id, Rect caret) override;
    std::optional<Rect> caret() const { return caret_; }

  private:
    std::optional<Rect> caret_;
};

// Focus operations. Each is one traversal.
class FocusById final : public Operation {
  public:
    explicit FocusById(WidgetId target) : target_(std::move(target)) {}
    void focusable(Focusable& state, const WidgetId* id, Rect bounds) override;
    bool found() const { return found_; }

  private:
    WidgetId target_;
    bool found_ = false;
};

class Unfocus final : public Operation {
  public:
    void focusable(Focusable& state, const WidgetId* id, Rect bounds) override;
};

// The id of the focused widget (an empty id when it has none), if any is focused.
class QueryFocused final : public Operation {
  public:
    void focusable(Focusable& state, const WidgetId* id, Rect bounds) override;
    std::optional<WidgetId> focused() const { return focused_; }

  private:
    std::optional<WidgetId> focused_;
};

// Moves focus to the next (or previous) focusable in tree order, wrapping around; with no
// focus, to the first (or last). Needs two passes: count, then move.
void focus_next(const std::function<void(Operation&)>& run);
void focus_previous(const std::function<void(Operation&)>& run);

// Scrolls the first scrollable met just far enough that the vertical range
// [top, top + height) of its content is visible (the current offset is kept when it already
// is). Nothing further is visited once a scrollable was handled.
class ScrollIntoView final : public Operation {
  public:
    struct Range {
        float top = 0.0f;
        float height = 0.0f;
    };
    explicit ScrollIntoView(std::optional<Range> target) : target_(target) {}
    void traverse(const std::function<void(Operation&)>& children) override;
    void scrollable(ScrollableState& state, const WidgetId* id, Rect bounds, Rect content_bounds,
                    Vector translation) override;
    bool done() const { return done_; }
    float offset() const { return offset_; }

  private:
    std::optional<Range> target_;
    bool done_ = false;
    float offset_ = 0.0f;
};

// Scrolls the scrollable around the widget with `id` just far enough that the widget is shown
// (the innermost scrollable, when several hold it); nothing further is visited once found.
//
//     ScrollToWidget op("a11y:Robot voice");
//     user_interface.operate(renderer, op);
class ScrollToWidget final : public Operation {
  public:
    explicit ScrollToWidget(WidgetId target) : target_(std::move(target)) {}
    void container(const WidgetId* id, Rect bounds) override { check(id, bounds); }
    void focusable(Focusable&, const WidgetId* id, Rect bounds) override { check(id, bounds); }
    void text(const WidgetId* id, Rect bounds, std::string_view) override { check(id, bounds); }
    void scrollable(ScrollableState& state, const WidgetId* id, Rect bounds, Rect content_bounds,
                    Vector translation) override;
    void traverse(const std::function<void(Operation&)>& children) override;
    bool found() const { return found_; }

  private:
    struct Viewport {
        ScrollableState* state;
        Rect bounds;
        Rect content;
    };
    void check(const WidgetId* id, Rect bounds);

    WidgetId target_;
    bool found_ = false;
    std::vector<Viewport> around_;
    std::optional<Viewport> pending_;
};

// Scrolls the scrollable with `id` to an absolute offset.
class ScrollTo final : public Operation {
  public:
    ScrollTo(WidgetId id, Vector offset) : target_(std::move(id)), offset_(offset) {}
    void scrollable(ScrollableState& state, const WidgetId* id, Rect bounds, Rect content_bounds,
                    Vector translation) override;

  private:
    WidgetId target_;
    Vector offset_;
};

}  // namespace qm::ui
