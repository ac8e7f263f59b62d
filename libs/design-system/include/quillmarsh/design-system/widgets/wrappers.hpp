#pragma once

// Three thin wrappers, transparent in the widget state tree (wrapping keeps the content's
// state):
// - `ClickBlocker`: a press inside is captured after the content had it, so nothing beneath an
//   overlay sees it (releases, moves and wheel events pass), and the cursor beneath is hidden.
// - `ShadowBox`: a solid, unblurred copy of the content's rectangle drawn behind it.
// - `Inert`: drawn without hover, dead to every event, no cursor, no overlay (disabled
//   controls); assistive technology sees the controls inside as disabled.
//
//     ds::ShadowBox<Msg>(card, [](ds::UiTheme t) { return ds::ink_shadow_color(t); }, {3, 3}, 18)

#include <functional>

#include <quillmarsh/design-system/colors.hpp>
#include <quillmarsh/design-system/widgets/press_spring.hpp>
#include <quillmarsh/ui/widgets/wrapper.hpp>

namespace qm::ds {

class ClickBlockerBase : public ui::Wrapper {
  public:
    void on_event(ui::Tree& tree, const ui::Event& event, ui::Layout layout, ui::Cursor cursor,
                  ui::Renderer& renderer, ui::Shell& shell,
                  const ui::Rect& viewport) const override;
    ui::Interaction mouse_interaction(const ui::Tree& tree, ui::Layout layout, ui::Cursor cursor,
                                      const ui::Rect& viewport,
                                      ui::Renderer& renderer) const override;

  protected:
    using ui::Wrapper::Wrapper;
};

template <typename M = ui::Message>
class ClickBlocker final : public ClickBlockerBase {
  public:
    using message_type = M;
    explicit ClickBlocker(ui::ElementOf<M> content)
        : ClickBlockerBase(ui::Element(std::move(content))) {}
};
template <typename M>
ClickBlocker(ui::ElementOf<M>) -> ClickBlocker<M>;

class ShadowBoxBase : public ui::Wrapper {
  public:
    void draw(const ui::Tree& tree, ui::Renderer& renderer, const ui::Style& style,
              ui::Layout layout, ui::Cursor cursor, const ui::Rect& viewport) const override;

  protected:
    ShadowBoxBase(ui::Element content, std::function<Rgba8(UiTheme)> shadow_color,
                  ShadowOffset offset, float radius)
        : ui::Wrapper(std::move(content)),
          shadow_color_(std::move(shadow_color)),
          offset_(offset),
          radius_(radius) {}

  private:
    std::function<Rgba8(UiTheme)> shadow_color_;
    ShadowOffset offset_;
    float radius_;
};

template <typename M = ui::Message>
class ShadowBox final : public ShadowBoxBase {
  public:
    using message_type = M;
    ShadowBox(ui::ElementOf<M> content, std::function<Rgba8(UiTheme)> shadow_color,
              ShadowOffset offset, float radius)
        : ShadowBoxBase(ui::Element(std::move(content)), std::move(shadow_color), offset, radius) {}
};
template <typename M, typename F>
ShadowBox(ui::ElementOf<M>, F, ShadowOffset, float) -> ShadowBox<M>;

// Publishes nothing, whatever its content would: it fits an element of any message type.
class Inert final : public ui::Wrapper {
  public:
    using message_type = ui::NoMessage;
    template <typename M>
    explicit Inert(ui::ElementOf<M> content) : ui::Wrapper(ui::Element(std::move(content))) {}

    void draw(const ui::Tree& tree, ui::Renderer& renderer, const ui::Style& style,
              ui::Layout layout, ui::Cursor cursor, const ui::Rect& viewport) const override;
    void operate(ui::Tree& tree, ui::Layout layout, ui::Renderer& renderer,
                 ui::Operation& operation) const override;
    void on_event(ui::Tree&, const ui::Event&, ui::Layout, ui::Cursor, ui::Renderer&, ui::Shell&,
                  const ui::Rect&) const override {}
    ui::Interaction mouse_interaction(const ui::Tree&, ui::Layout, ui::Cursor, const ui::Rect&,
                                      ui::Renderer&) const override {
        return ui::Interaction::None;
    }
    void overlay(ui::Tree&, ui::Layout, ui::Renderer&, ui::Vector,
                 std::vector<ui::Overlay>&) const override {}
};

}  // namespace qm::ds
