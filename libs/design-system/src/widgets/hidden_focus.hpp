#pragma once

#include <quillmarsh/ui/core/operation.hpp>

namespace qm::ds {

// Passes every report of a subtree on to another operation, except that each focusable is
// shown as a plain container (and, when asked, unfocused first): focus moves, focus by id and
// focus queries never land inside.
class HiddenFocus final : public ui::Operation {
  public:
    HiddenFocus(ui::Operation& inner, bool unfocus) : inner_(&inner), unfocus_(unfocus) {}

    void container(const ui::WidgetId* id, ui::Rect bounds) override {
        inner_->container(id, bounds);
    }
    void traverse(const std::function<void(ui::Operation&)>& children) override {
        inner_->traverse([&](ui::Operation& op) {
            HiddenFocus nested(op, unfocus_);
            children(nested);
        });
    }
    void focusable(ui::Focusable& state, const ui::WidgetId* id, ui::Rect bounds) override {
        if (unfocus_ && state.is_focused()) {
            state.unfocus();
        }
        inner_->container(id, bounds);
    }
    void text_input(ui::Focusable& state, const ui::WidgetId* id, ui::Rect bounds) override {
        focusable(state, id, bounds);
    }
    void scrollable(ui::ScrollableState& state, const ui::WidgetId* id, ui::Rect bounds,
                    ui::Rect content_bounds, ui::Vector translation) override {
        inner_->scrollable(state, id, bounds, content_bounds, translation);
    }
    void text(const ui::WidgetId* id, ui::Rect bounds, std::string_view text) override {
        inner_->text(id, bounds, text);
    }
    void input_caret(const ui::WidgetId* id, ui::Rect caret) override {
        inner_->input_caret(id, caret);
    }

  private:
    ui::Operation* inner_;
    bool unfocus_;
};

}  // namespace qm::ds
