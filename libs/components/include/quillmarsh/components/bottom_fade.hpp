#pragma once

// Fades the bottom edge of a scrolling content into the colour behind it while there is more
// to scroll below, so the reader sees that it goes on. The first scroll area inside is the one
// watched; a content without one never fades. The fade is 14 flat strips of rising opacity,
// reported to operations under the fade's id while shown.
//
//     components::BottomFade<Msg>(ds::a11y_id("More below"), std::move(drawer_body),
//                                 [](ds::UiTheme t) { return ds::Palette::for_theme(t.dark).raised;
//                                 }, 28)

#include <quillmarsh/design-system/colors.hpp>
#include <quillmarsh/ui/core/widget.hpp>

namespace qm::components {

struct BottomFadeState {
    // The watched scroll area can still scroll down.
    bool overflows = false;
};

class BottomFadeBase : public ui::Widget {
  public:
    ui::Lengths size() const override { return content_.widget().size(); }
    ui::Lengths size_hint() const override { return content_.widget().size_hint(); }
    ui::Node layout(ui::Tree& tree, ui::Renderer& renderer,
                    const ui::Limits& limits) const override;
    void draw(const ui::Tree& tree, ui::Renderer& renderer, const ui::Style& style,
              ui::Layout layout, ui::Cursor cursor, const ui::Rect& viewport) const override;
    ui::StateTag state_tag() const override;
    std::any new_state() const override;
    std::vector<ui::Tree> children() const override;
    void diff(ui::Tree& tree) const override;
    void operate(ui::Tree& tree, ui::Layout layout, ui::Renderer& renderer,
                 ui::Operation& operation) const override;
    void on_event(ui::Tree& tree, const ui::Event& event, ui::Layout layout, ui::Cursor cursor,
                  ui::Renderer& renderer, ui::Shell& shell,
                  const ui::Rect& viewport) const override;
    ui::Interaction mouse_interaction(const ui::Tree& tree, ui::Layout layout, ui::Cursor cursor,
                                      const ui::Rect& viewport,
                                      ui::Renderer& renderer) const override {
        return content_.widget().mouse_interaction(tree.children[0], layout, cursor, viewport,
                                                   renderer);
    }
    void overlay(ui::Tree& tree, ui::Layout layout, ui::Renderer& renderer, ui::Vector translation,
                 std::vector<ui::Overlay>& out) const override {
        content_.widget().overlay(tree.children[0], layout, renderer, translation, out);
    }

  protected:
    BottomFadeBase(ui::WidgetId id, ui::Element content, ds::Rgba8 (*fade_color)(ds::UiTheme),
                   float fade_height)
        : id_(std::move(id)),
          content_(std::move(content)),
          fade_color_(fade_color),
          fade_height_(fade_height) {}

  private:
    // Whether the watched area overflows now; true when that changed.
    bool check_overflow(ui::Tree& tree, ui::Layout layout, ui::Renderer& renderer) const;

    ui::WidgetId id_;
    ui::Element content_;
    ds::Rgba8 (*fade_color_)(ds::UiTheme);
    float fade_height_;
};

template <typename M = ui::Message>
class BottomFade final : public BottomFadeBase {
  public:
    using message_type = M;
    BottomFade(ui::WidgetId id, ui::ElementOf<M> content, ds::Rgba8 (*fade_color)(ds::UiTheme),
               float fade_height)
        : BottomFadeBase(std::move(id), ui::Element(std::move(content)), fade_color, fade_height) {}
};

}  // namespace qm::components
