#pragma once

// Keyboard focus for a control that is not a field: a press inside focuses it, a press
// elsewhere unfocuses it, focus operations find it by its id ("a11y:" and the label); while
// focused its key handler sees the key presses nobody captured, and a 2-px ring in the
// palette's focus colour is drawn 4 px outside it. A ring without a handler never keeps focus.
//
//     ds::FocusRing<Msg>("a11y:Save", std::move(control), ds::focus_ring_key_handler(Msg{Save{}}),
//     12)

#include <functional>
#include <vector>

#include <quillmarsh/ui/core/widget.hpp>

namespace qm::ds {

// Zero or more messages for one logical key.
using KeyHandler = std::function<std::vector<ui::Message>(const ui::Key& key)>;

struct FocusRingState final : ui::Focusable {
    bool focused = false;
    bool is_focused() const override { return focused; }
    void focus() override { focused = true; }
    void unfocus() override { focused = false; }
};

class FocusRingBase : public ui::Widget {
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
    FocusRingBase(ui::WidgetId id, ui::Element content, KeyHandler key_handler, float radius)
        : id_(std::move(id)),
          content_(std::move(content)),
          key_handler_(std::move(key_handler)),
          radius_(radius) {}

  private:
    ui::WidgetId id_;
    ui::Element content_;
    KeyHandler key_handler_;
    float radius_;
};

template <typename M = ui::Message>
class FocusRing final : public FocusRingBase {
  public:
    using message_type = M;
    // The handler's messages must be M (builders make them from typed closures).
    FocusRing(ui::WidgetId id, ui::ElementOf<M> content, KeyHandler key_handler, float radius)
        : FocusRingBase(std::move(id), ui::Element(std::move(content)), std::move(key_handler),
                        radius) {}
};

// The handler of a clickable control: Enter or Space gives one copy of the message.
template <typename M>
KeyHandler focus_ring_key_handler(M message) {
    return [message = std::move(message)](const ui::Key& key) {
        std::vector<ui::Message> out;
        if (ui::is_named(key, ui::NamedKey::Enter) || ui::is_named(key, ui::NamedKey::Space)) {
            out.emplace_back(message);
        }
        return out;
    };
}

}  // namespace qm::ds
