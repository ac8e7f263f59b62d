#pragma once

// Two thin wrappers that add one behaviour each to an element built by someone else:
// - `KeyShortcut`: an Escape press that nobody captured publishes the message once and is
//   captured (the content sees every event first). Transparent in the widget state tree.
// - `PressArea`: a left-button or finger press inside, released inside, publishes the message;
//   a press the inner element took itself publishes only when released on the area's margin.
//
//     ds::KeyShortcut<Msg>(Msg{CloseDialog{}}, page)
//     ds::PressArea<Msg>(Msg{Play{}}, centred_round_button)

#include <optional>

#include <quillmarsh/ui/widgets/wrapper.hpp>

namespace qm::ds {

class KeyShortcutBase : public ui::Wrapper {
  public:
    void on_event(ui::Tree& tree, const ui::Event& event, ui::Layout layout, ui::Cursor cursor,
                  ui::Renderer& renderer, ui::Shell& shell,
                  const ui::Rect& viewport) const override;

  protected:
    KeyShortcutBase(std::optional<ui::Message> on_escape, ui::Element content)
        : ui::Wrapper(std::move(content)), on_escape_(std::move(on_escape)) {}

  private:
    std::optional<ui::Message> on_escape_;
};

template <typename M = ui::Message>
class KeyShortcut final : public KeyShortcutBase {
  public:
    using message_type = M;
    KeyShortcut(std::optional<M> on_escape, ui::ElementOf<M> content)
        : KeyShortcutBase(
              on_escape ? std::optional<ui::Message>(std::move(*on_escape)) : std::nullopt,
              ui::Element(std::move(content))) {}
};

struct PressAreaState {
    bool armed = false;
    bool content_took_press = false;
};

class PressAreaBase : public ui::Widget {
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
                                      ui::Renderer& renderer) const override;
    void overlay(ui::Tree& tree, ui::Layout layout, ui::Renderer& renderer, ui::Vector translation,
                 std::vector<ui::Overlay>& out) const override;

  protected:
    PressAreaBase(ui::Message on_press, ui::Element content)
        : on_press_(std::move(on_press)), content_(std::move(content)) {}

  private:
    ui::Message on_press_;
    ui::Element content_;
};

template <typename M = ui::Message>
class PressArea final : public PressAreaBase {
  public:
    using message_type = M;
    PressArea(M on_press, ui::ElementOf<M> content)
        : PressAreaBase(ui::Message(std::move(on_press)), ui::Element(std::move(content))) {}
};

}  // namespace qm::ds
