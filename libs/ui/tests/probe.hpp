/*
 * Lets tests drive widgets by hand, without a window. What a Probe does is set through its plain
 * fields, while its press count and focus live in the tree, apart from the widget, which is
 * rebuilt with each view. Harness carries that tree from one UserInterface to the next: build()
 * moves the cache in, so keep() has to put it back before the next build() if the state is to
 * survive. Its renderer, clipboard and message list are shared by all updates sent through it.
 */
#pragma once

// A configurable test widget: a fixed-size box with a counter in its state that records the
// events it sees in a shared log, and can capture, publish, ask for redraws, take focus and
// show an overlay.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <quillmarsh/ui/core/user_interface.hpp>
#include <quillmarsh/ui/qt/painter.hpp>

namespace qm::ui::testing {

// Held in the tree inside a std::any, so it has to stay copyable.
struct ProbeState final : Focusable {
    int presses = 0;
    bool focused = false;
    bool is_focused() const override { return focused; }
    void focus() override { focused = true; }
    void unfocus() override { focused = false; }
};

using EventLog = std::vector<std::string>;

struct Probe final : Widget {
    std::string name;
    Size extent{20, 20};
    // Several probes can share one log, which then shows the order in which they were reached.
    // Null turns logging off.
    std::shared_ptr<EventLog> log;
    bool capture_presses = false;
    std::optional<Message> publish_on_press;
    std::optional<RedrawRequest> redraw_on_press;
    // Without an id the probe does not offer itself to focus operations.
    std::optional<WidgetId> focus_id;
    // Shown as an overlay at this position (relative to the probe) when set.
    std::shared_ptr<Probe> overlay_probe;
    Vector overlay_at;
    bool overlay_places_itself = false;
    bool overlay_visual_only = false;

    Lengths size() const override {
        return {Length::fixed(extent.width), Length::fixed(extent.height)};
    }
    Node layout(Tree&, Renderer&, const Limits& limits) const override {
        return Node::leaf(limits.resolve(size().width, size().height, extent));
    }
    void draw(const Tree&, Renderer&, const Style&, Layout, Cursor, const Rect&) const override {}
    StateTag state_tag() const override { return state_tag_of<ProbeState>(); }
    std::any new_state() const override { return ProbeState{}; }
    std::vector<Tree> children() const override {
        std::vector<Tree> c;
        if (overlay_probe) {
            // The overlay's probe is the only child in the tree, and overlay() relies on finding
            // it at index 0. This and diff() must therefore agree on when it exists.
            c.push_back(Tree::of(*overlay_probe));
        }
        return c;
    }
    void diff(Tree& tree) const override {
        if (overlay_probe) {
            const Widget* w = overlay_probe.get();
            tree.diff_children(std::span<const Widget* const>(&w, 1));
        } else {
            // Dropping the overlay also discards its state, so one shown later starts anew.
            tree.children.clear();
        }
    }
    void operate(Tree& tree, Layout layout, Renderer&, Operation& operation) const override {
        if (focus_id) {
            operation.focusable(tree.state_as<ProbeState>(), &*focus_id, layout.bounds());
        }
    }
    void on_event(Tree& tree, const Event& event, Layout layout, Cursor cursor, Renderer&,
                  Shell& shell, const Rect&) const override {
        if (!is_left_press(event)) {
            return;
        }
        const bool over = cursor.is_over(layout.bounds());
        // Logged before the early return below, so presses that miss or were already captured
        // leave a trace too: probe "a" hit after a capture writes "a over captured".
        if (log) {
            log->push_back(name + (over ? " over" : " away") +
                           (shell.is_event_captured() ? " captured" : ""));
        }
        // From here on the press is the probe's own: only such presses are counted, published or
        // captured.
        if (!over || shell.is_event_captured()) {
            return;
        }
        ++tree.state_as<ProbeState>().presses;
        if (publish_on_press) {
            shell.publish(*publish_on_press);
        }
        if (redraw_on_press) {
            shell.request_redraw(*redraw_on_press);
        }
        if (capture_presses) {
            shell.capture_event();
        }
    }
    Interaction mouse_interaction(const Tree&, Layout layout, Cursor cursor, const Rect&,
                                  Renderer&) const override {
        return cursor.is_over(layout.bounds()) ? Interaction::Pointer : Interaction::None;
    }
    void overlay(Tree& tree, Layout layout, Renderer&, Vector translation,
                 std::vector<Overlay>& out) const override {
        if (overlay_probe) {
            Overlay overlay;
            overlay.widget = overlay_probe.get();
            // Points into the tree's own child list, so the overlay is valid only while that list
            // is unchanged.
            overlay.tree = &tree.children[0];
            // For a probe at 10, 10 with overlay_at 0, 20 and a translation of 0, -5, the overlay
            // goes to 10, 25.
            overlay.position = layout.bounds().position() + overlay_at + translation;
            overlay.places_itself = overlay_places_itself;
            overlay.visual_only = overlay_visual_only;
            out.push_back(std::move(overlay));
        }
    }
};

inline Probe probe(std::string name, std::shared_ptr<EventLog> log = {}) {
    Probe p;
    p.name = std::move(name);
    p.log = std::move(log);
    return p;
}

// A view built and fed events like the application loop does.
struct Harness {
    QtRenderer renderer;
    MemoryClipboard clipboard;
    Tree cache;
    std::vector<Message> messages;
    Size window{200, 200};

    UserInterface build(Element root) {
        return UserInterface(std::move(root), window, std::move(cache), renderer);
    }
    // Consumes the interface; only its tree lives on.
    void keep(UserInterface&& ui) { cache = std::move(ui).into_cache(); }
    UpdateOutcome send(UserInterface& ui, const std::vector<Event>& events, Cursor cursor) {
        return ui.update(events, cursor, renderer, clipboard, messages);
    }
    // Clicks (press and release) at a point.
    UpdateOutcome click(UserInterface& ui, Point at) {
        // All three events go into a single update with the cursor already at the point, so
        // nothing is rebuilt between press and release.
        return send(ui,
                    {Event{mouse::Event{mouse::CursorMoved{at}}},
                     Event{mouse::Event{mouse::ButtonPressed{mouse::Button::Left}}},
                     Event{mouse::Event{mouse::ButtonReleased{mouse::Button::Left}}}},
                    Cursor::at(at));
    }
};

inline const ProbeState& probe_state(const Tree& tree) {
    return tree.state_as<ProbeState>();
}

}  // namespace qm::ui::testing
