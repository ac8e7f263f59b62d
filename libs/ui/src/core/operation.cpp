/*
 * Operations that walk a widget tree to move focus, scroll things into view and look up state. The
 * walk reports widgets through focusable, scrollable and input_caret and descends through
 * traverse, while the operation keeps what it learned between calls. A scrollable is remembered as
 * pending until the next traverse, which takes it as the one enclosing those children. Moving
 * focus takes two runs, one to count and one to set.
 */
#include <algorithm>
#include <cmath>

#include <quillmarsh/ui/core/operation.hpp>

namespace qm::ui {

void FocusById::focusable(Focusable& state, const WidgetId* id, Rect) {
    if (id != nullptr && *id == target_) {
        state.focus();
        found_ = true;
    } else {
        // Everything else loses focus in the same pass, including widgets without an id, so no
        // separate unfocus run is needed.
        state.unfocus();
    }
}

void Unfocus::focusable(Focusable& state, const WidgetId*, Rect) {
    state.unfocus();
}

void QueryFocused::focusable(Focusable& state, const WidgetId* id, Rect) {
    if (!focused_ && state.is_focused()) {
        // An empty id records that something is focused although it has no id, and it also keeps
        // later widgets from being taken.
        focused_ = id != nullptr ? *id : WidgetId{};
    }
}

namespace {

// Counts the focusables and finds the focused one.
class CountFocusable final : public Operation {
  public:
    void focusable(Focusable& state, const WidgetId*, Rect) override {
        if (!focused_ && state.is_focused()) {
            // total_ has not counted this widget yet, so it is the widget's index.
            focused_ = total_;
        }
        ++total_;
    }
    std::size_t total_ = 0;
    std::optional<std::size_t> focused_;
};

// Focuses the focusable at one index and unfocuses every other.
class FocusIndex final : public Operation {
  public:
    explicit FocusIndex(std::size_t target) : target_(target) {}
    void focusable(Focusable& state, const WidgetId*, Rect) override {
        if (index_++ == target_) {
            state.focus();
        } else {
            state.unfocus();
        }
    }

  private:
    std::size_t target_;
    std::size_t index_ = 0;
};

void move_focus(const std::function<void(Operation&)>& run, bool forward) {
    CountFocusable count;
    run(count);
    // With nothing to focus, total_ - 1 would wrap and the modulo would divide by zero.
    if (count.total_ == 0) {
        return;
    }
    std::size_t target = 0;
    if (!count.focused_) {
        target = forward ? 0 : count.total_ - 1;
    } else if (forward) {
        target = (*count.focused_ + 1) % count.total_;
    } else {
        // Adding total_ before subtracting avoids unsigned wrap-around: from index 0 of 3, (0 + 3
        // - 1) % 3 gives 2.
        target = (*count.focused_ + count.total_ - 1) % count.total_;
    }
    // The index is the only link between the two runs, so both must visit the focusables in the
    // same order.
    FocusIndex focus(target);
    run(focus);
}

}  // namespace

void focus_next(const std::function<void(Operation&)>& run) {
    move_focus(run, true);
}
void focus_previous(const std::function<void(Operation&)>& run) {
    move_focus(run, false);
}

namespace {

// The vertical offset that shows [top, top + height) of the content in a viewport at
// `viewport` (ranges in layout coordinates, where the unscrolled content starts at the
// viewport's top), moving as little as possible from `current`; clamped to the overhang.
float offset_showing(Rect viewport, float content_height, float current, float top, float height) {
    const float max = std::max(content_height - viewport.height, 0.0f);
    float wanted = current;
    if (viewport.y > top - current) {
        wanted = top - viewport.y;
    } else if (top + height - current > viewport.y + viewport.height) {
        // Aligns the bottom edges: in a viewport at 0 with height 100, an item at 150 with height
        // 20 needs an offset of 70.
        wanted = top + height - viewport.y - viewport.height;
    }
    return std::min(std::max(wanted, 0.0f), max);
}

}  // namespace

void ScrollToWidget::scrollable(ScrollableState& state, const WidgetId* id, Rect bounds,
                                Rect content_bounds, Vector) {
    // The check comes before this viewport becomes pending, so a scrollable that is itself the
    // target is shown within its parent, not scrolled within itself.
    check(id, bounds);
    pending_ = Viewport{&state, bounds, content_bounds};
}

void ScrollToWidget::traverse(const std::function<void(Operation&)>& children) {
    if (found_) {
        return;
    }
    // Pending is cleared before descending, or a nested traverse would push the same viewport
    // again. The pop afterwards keeps it from applying to siblings.
    const bool entered = pending_.has_value();
    if (entered) {
        around_.push_back(*pending_);
        pending_.reset();
    }
    children(*this);
    if (entered) {
        around_.pop_back();
    }
}

void ScrollToWidget::check(const WidgetId* id, Rect bounds) {
    if (found_ || id == nullptr || *id != target_) {
        return;
    }
    // Set even when no scrollable surrounds the target, which ends the search without scrolling.
    found_ = true;
    if (around_.empty()) {
        return;
    }
    // Only the innermost enclosing scrollable is moved; those further out keep their offsets.
    const Viewport& inner = around_.back();
    const Vector offset = inner.state->offset();
    const float wanted =
        offset_showing(inner.bounds, inner.content.height, offset.y, bounds.y, bounds.height);
    inner.state->scroll_to(Vector{offset.x, wanted});
}

void ScrollIntoView::traverse(const std::function<void(Operation&)>& children) {
    if (!done_) {
        children(*this);
    }
}

void ScrollIntoView::scrollable(ScrollableState& state, const WidgetId*, Rect bounds,
                                Rect content_bounds, Vector translation) {
    if (done_) {
        return;
    }
    const float max = std::max(content_bounds.height - bounds.height, 0.0f);
    const float current = std::min(std::max(translation.y, 0.0f), max);
    // Without a target the current offset is kept, and the run only reports it through offset_.
    const float wanted = target_ ? offset_showing(bounds, content_bounds.height, current,
                                                  target_->top, target_->height)
                                 : current;
    if (std::fabs(wanted - current) > 1.1920929e-7f) {
        state.scroll_to(Vector{state.offset().x, wanted});
    }
    // The first scrollable met settles the result, and later ones are skipped.
    done_ = true;
    offset_ = wanted;
}

void ShownOperation::scrollable(ScrollableState&, const WidgetId*, Rect, Rect, Vector translation) {
    pending_ = translation;
}

void ShownOperation::traverse(const std::function<void(Operation&)>& children) {
    // Translations of nested scrollables add up: 10 outside and 20 inside give 30. Restoring the
    // outer value keeps the sum from leaking to siblings.
    const Vector outer = offset_;
    if (pending_) {
        offset_ = offset_ + *pending_;
        pending_.reset();
    }
    children(*this);
    offset_ = outer;
}

void QueryInputCaret::input_caret(const WidgetId*, Rect caret) {
    if (!caret_) {
        caret_ = shown(caret);
    }
}

void ScrollTo::scrollable(ScrollableState& state, const WidgetId* id, Rect, Rect, Vector) {
    // The walk goes on after a match, so every scrollable with this id is scrolled.
    if (id != nullptr && *id == target_) {
        state.scroll_to(offset_);
    }
}

}  // namespace qm::ui
