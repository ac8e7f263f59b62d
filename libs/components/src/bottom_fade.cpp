/*
 * Wraps a content widget and lays a fade over its bottom edge while the first scroll area inside
 * still has content further down. Layout and event handling run a probe operation through the
 * content and store the answer in BottomFadeState; draw and operate just read it. The wrapper adds
 * no layout node of its own, so the content and the wrapper share the same layout.
 */
#include <algorithm>
#include <cmath>

#include <quillmarsh/components/bottom_fade.hpp>

#include "rings.hpp"

namespace qm::components {

namespace {

constexpr int kStrips = 14;

// Notes the first scroll area met and visits nothing after it.
class FirstScrollArea final : public ui::Operation {
  public:
    // The check here stops the descent, and the one in scrollable ignores areas reported later
    // within a level that is already being visited.
    void traverse(const std::function<void(ui::Operation&)>& children) override {
        if (!met_) {
            children(*this);
        }
    }
    void scrollable(ui::ScrollableState&, const ui::WidgetId*, ui::Rect bounds,
                    ui::Rect content_bounds, ui::Vector translation) override {
        if (!met_) {
            met_ = true;
            // What is left below the visible part, with half a pixel of tolerance for rounding.
            // Content of 500 in a view of 200 scrolled by 250 leaves 50 and counts; scrolled by
            // 299.8 it leaves 0.2 and does not.
            overflows_ = content_bounds.height - (translation.y + bounds.height) > 0.5f;
        }
    }
    bool overflows() const { return met_ && overflows_; }

  private:
    bool met_ = false;
    bool overflows_ = false;
};

ui::Rect strip_area(ui::Rect bounds, float fade_height) {
    // A fade of 48 over content 30 high shrinks to 30, so the strip does not start above the
    // content.
    const float h = std::min(fade_height, bounds.height);
    return {bounds.x, bounds.y + bounds.height - h, bounds.width, h};
}

}  // namespace

ui::StateTag BottomFadeBase::state_tag() const {
    return ui::state_tag_of<BottomFadeState>();
}
std::any BottomFadeBase::new_state() const {
    return BottomFadeState{};
}
std::vector<ui::Tree> BottomFadeBase::children() const {
    return {ui::Tree::of(content_.widget())};
}
void BottomFadeBase::diff(ui::Tree& tree) const {
    tree.diff_children(std::span<const ui::Element>(&content_, 1));
}

// Stores the new answer and returns whether it differs from the last one, which lets on_event ask
// for a redraw just when the fade appears or goes.
bool BottomFadeBase::check_overflow(ui::Tree& tree, ui::Layout layout,
                                    ui::Renderer& renderer) const {
    FirstScrollArea probe;
    content_.widget().operate(tree.children[0], layout, renderer, probe);
    auto& state = tree.state_as<BottomFadeState>();
    const bool changed = state.overflows != probe.overflows();
    state.overflows = probe.overflows();
    return changed;
}

ui::Node BottomFadeBase::layout(ui::Tree& tree, ui::Renderer& renderer,
                                const ui::Limits& limits) const {
    ui::Node node = content_.widget().layout(tree.children[0], renderer, limits);
    check_overflow(tree, ui::Layout(node), renderer);
    return node;
}

void BottomFadeBase::on_event(ui::Tree& tree, const ui::Event& event, ui::Layout layout,
                              ui::Cursor cursor, ui::Renderer& renderer, ui::Shell& shell,
                              const ui::Rect& viewport) const {
    // The content handles the event before the probe runs, so a scroll made by this very event is
    // already counted.
    content_.widget().on_event(tree.children[0], event, layout, cursor, renderer, shell, viewport);
    if (check_overflow(tree, layout, renderer)) {
        shell.request_redraw();
    }
}

void BottomFadeBase::draw(const ui::Tree& tree, ui::Renderer& renderer, const ui::Style& style,
                          ui::Layout layout, ui::Cursor cursor, const ui::Rect& viewport) const {
    // The content is drawn first because the fade has to lie on top of it.
    content_.widget().draw(tree.children[0], renderer, style, layout, cursor, viewport);
    if (!tree.state_as<BottomFadeState>().overflows) {
        return;
    }
    const ui::Rect area = strip_area(layout.bounds(), fade_height_);
    const ds::Rgba8 color = fade_color_(
        ds::UiTheme{.dark = style.theme.dark, .reduce_motion = style.theme.reduce_motion});
    const float strip = area.height / kStrips;
    // The clip holds the strips to the fade area even where snapping moves their edges.
    renderer.with_clip(area, [&] {
        for (int i = 1; i <= kStrips; ++i) {
            ds::Rgba8 shade = color;
            // Opacity grows in equal steps towards the bottom: with an alpha of 255 the first
            // strip gets 18, the seventh 128 and the last the full 255.
            shade.a = static_cast<std::uint8_t>(
                std::lround(static_cast<float>(color.a) * static_cast<float>(i) / kStrips));
            renderer.fill_quad(
                ui::Quad{
                    snapped({area.x, area.y + (i - 1) * strip, area.width, strip}), {}, {}, {}},
                shade);
        }
    });
}

void BottomFadeBase::operate(ui::Tree& tree, ui::Layout layout, ui::Renderer& renderer,
                             ui::Operation& operation) const {
    content_.widget().operate(tree.children[0], layout, renderer, operation);
    // The fade is reported under its own id, with its own area, for as long as it is shown.
    if (tree.state_as<BottomFadeState>().overflows) {
        operation.container(&id_, strip_area(layout.bounds(), fade_height_));
    }
}

}  // namespace qm::components
