#pragma once

// Publishes a message once, a fixed time after its content was first drawn (the first redraw
// request it takes part in starts the wait). The key names what is waited for: a rebuilt view
// with the same key keeps counting, another key starts again. It asks for exactly one redraw
// at the deadline instead of a frame every time.
//
//     ds::AfterDelay<Msg>(Msg{DismissToast{}}, std::chrono::seconds(5), toast_element, key)

#include <chrono>
#include <cstdint>
#include <optional>

#include <quillmarsh/ui/core/widget.hpp>

namespace qm::ds {

struct AfterDelayState {
    std::optional<ui::Instant> started_at;
    std::uint64_t key = 0;
    bool fired = false;
};

class AfterDelayBase : public ui::Widget {
  public:
    ui::Lengths size() const override { return content_.widget().size(); }
    ui::Lengths size_hint() const override { return content_.widget().size_hint(); }
    ui::Node layout(ui::Tree& tree, ui::Renderer& renderer,
                    const ui::Limits& limits) const override {
        return content_.widget().layout(tree.children[0], renderer, limits);
    }
    void draw(const ui::Tree& tree, ui::Renderer& renderer, const ui::Style& style,
              ui::Layout layout, ui::Cursor cursor, const ui::Rect& viewport) const override {
        content_.widget().draw(tree.children[0], renderer, style, layout, cursor, viewport);
    }
    ui::StateTag state_tag() const override;
    std::any new_state() const override;
    std::vector<ui::Tree> children() const override;
    void diff(ui::Tree& tree) const override;
    void operate(ui::Tree& tree, ui::Layout layout, ui::Renderer& renderer,
                 ui::Operation& operation) const override {
        content_.widget().operate(tree.children[0], layout, renderer, operation);
    }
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
    AfterDelayBase(std::optional<ui::Message> message,
                   std::optional<std::chrono::nanoseconds> delay, ui::Element content,
                   std::uint64_t key)
        : message_(std::move(message)), delay_(delay), content_(std::move(content)), key_(key) {}

  private:
    std::optional<ui::Message> message_;
    std::optional<std::chrono::nanoseconds> delay_;
    ui::Element content_;
    std::uint64_t key_;
};

template <typename M = ui::Message>
class AfterDelay final : public AfterDelayBase {
  public:
    using message_type = M;
    AfterDelay(std::optional<M> message, std::optional<std::chrono::nanoseconds> delay,
               ui::ElementOf<M> content, std::uint64_t key)
        : AfterDelayBase(message ? std::optional<ui::Message>(std::move(*message)) : std::nullopt,
                         delay, ui::Element(std::move(content)), key) {}
};

}  // namespace qm::ds
