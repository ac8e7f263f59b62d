#pragma once

// Lets only chosen events reach its content, and can take focus and overlays away from it: an
// element on its way out keeps animating (redraw requests pass) but can no longer be clicked,
// typed into or focused. Refused events are not captured, so they still reach the widgets
// around. Transparent in the widget state tree.
//
//     ds::EventFilter<Msg>(leaving_notice, ds::window_events_only, {.keep_focus = false,
//                                                                    .show_overlay = false})

#include <functional>

#include <quillmarsh/ui/widgets/wrapper.hpp>

namespace qm::ds {

using EventPredicate = bool (*)(const ui::Event& event);

// Only the window's own events (redraw requests, resizes and the like).
bool window_events_only(const ui::Event& event);
// Everything but key presses, key releases and wheel scrolling (modifier changes pass).
bool slider_events(const ui::Event& event);
// Everything but key presses, key releases, mouse-button presses and finger presses.
bool inactive_field_events(const ui::Event& event);
bool all_events(const ui::Event& event);

struct EventFilterSettings {
    // When false, focus inside is taken away on every event and in every operation, and the
    // focusables inside are shown to operations as plain containers.
    bool keep_focus = true;
    bool show_overlay = true;
};

class EventFilterBase : public ui::Wrapper {
  public:
    void operate(ui::Tree& tree, ui::Layout layout, ui::Renderer& renderer,
                 ui::Operation& operation) const override;
    void on_event(ui::Tree& tree, const ui::Event& event, ui::Layout layout, ui::Cursor cursor,
                  ui::Renderer& renderer, ui::Shell& shell,
                  const ui::Rect& viewport) const override;
    void overlay(ui::Tree& tree, ui::Layout layout, ui::Renderer& renderer, ui::Vector translation,
                 std::vector<ui::Overlay>& out) const override;

  protected:
    EventFilterBase(ui::Element content, EventPredicate filter, EventFilterSettings settings)
        : ui::Wrapper(std::move(content)), filter_(filter), settings_(settings) {}

  private:
    EventPredicate filter_;
    EventFilterSettings settings_;
};

template <typename M = ui::Message>
class EventFilter final : public EventFilterBase {
  public:
    using message_type = M;
    EventFilter(ui::ElementOf<M> content, EventPredicate filter, EventFilterSettings settings)
        : EventFilterBase(ui::Element(std::move(content)), filter, settings) {}
};
template <typename M>
EventFilter(ui::ElementOf<M>, EventPredicate, EventFilterSettings) -> EventFilter<M>;

}  // namespace qm::ds
