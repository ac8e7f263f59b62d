#pragma once

#include <quillmarsh/ui/core/operation.hpp>

namespace qm::ds {

// What a `ReportFilter` changes in the reports it passes on.
struct ReportChanges {
    // Focusables are shown as plain containers (and, when asked, unfocused first): focus
    // moves, focus by id and focus queries never land inside.
    bool hide_focus = false;
    bool unfocus = false;
    // Controls are shown as disabled and without a focus of their own: content that takes no
    // input cannot be operated by assistive technology either.
    bool disable_controls = false;
};

// Passes every report of a subtree on to another operation, changed as asked.
class ReportFilter final : public ui::Operation {
  public:
    ReportFilter(ui::Operation& inner, ReportChanges changes) : inner_(&inner), changes_(changes) {}

    void container(const ui::WidgetId* id, ui::Rect bounds) override {
        inner_->container(id, bounds);
    }
    void traverse(const std::function<void(ui::Operation&)>& children) override {
        inner_->traverse([&](ui::Operation& op) {
            ReportFilter nested(op, changes_);
            children(nested);
        });
    }
    void focusable(ui::Focusable& state, const ui::WidgetId* id, ui::Rect bounds) override {
        if (!changes_.hide_focus) {
            inner_->focusable(state, id, bounds);
            return;
        }
        if (changes_.unfocus && state.is_focused()) {
            state.unfocus();
        }
        inner_->container(id, bounds);
    }
    void text_input(ui::Focusable& state, const ui::WidgetId* id, ui::Rect bounds) override {
        if (!changes_.hide_focus) {
            inner_->text_input(state, id, bounds);
            return;
        }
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
    void control(const ui::ControlReport& control, const ui::WidgetId* id,
                 ui::Rect bounds) override {
        ui::ControlReport shown = control;
        if (changes_.hide_focus || changes_.disable_controls) {
            shown.focus = nullptr;
        }
        shown.enabled = control.enabled && !changes_.disable_controls;
        inner_->control(shown, id, bounds);
    }

  private:
    ui::Operation* inner_;
    ReportChanges changes_;
};

}  // namespace qm::ds
