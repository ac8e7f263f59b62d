#pragma once

// The choice control: an anchor (the current choice, drawn by the screen in a closed and an open
// look) that opens a menu overlay below it, or above it when there is more room there. The
// menu grows out of the edge that touches the anchor on a spring; a pointer pick inside the
// menu content, or Enter/Space on the keyboard-highlighted option, publishes that option's
// message and closes it. Escape, a press elsewhere, losing focus and disabling close it too.
// The widget draws no box, text or chevron of its own: only the focus ring around the anchor
// and the ring around the highlighted option.
//
// The menu content must be shaped as a frame around a vertical scroll area around a column
// with one row per option, in option order: the highlight ring and the scrolling read the
// rows from there.
//
//     components::Dropdown<Msg>({.selected = 1,
//                          .option_messages = {Msg{Pick{0}}, Msg{Pick{1}}},
//                          .id = ds::a11y_id("Position"),
//                          .closed_anchor = face(ds::Icon::ChevronDown),
//                          .open_anchor = face(ds::Icon::ChevronUp),
//                          .menu_content = menu_rows()})

#include <cstddef>
#include <optional>
#include <vector>

#include <quillmarsh/ui/core/spring.hpp>
#include <quillmarsh/ui/core/widget.hpp>

namespace qm::components {

struct DropdownState final : ui::Focusable {
    std::optional<std::size_t> highlight;
    std::optional<ui::Instant> last_step;
    ui::motion::WidgetSpring open_spring{.stiffness = 600.0f,
                                         .damping = 46.0f,
                                         .mass = 1.0f,
                                         .position = 0.0f,
                                         .velocity = 0.0f,
                                         .target = 0.0f,
                                         .tolerance = 0.01f};
    // Where the menu's scroll area stood after the last scroll into view (places the ring).
    float scroll_offset = 0.0f;
    // The highlight last brought into view since the menu opened.
    std::optional<std::size_t> shown_highlight;
    bool open = false;
    bool focused = false;
    bool reduce_motion = false;

    bool is_focused() const override { return focused; }
    void focus() override { focused = true; }
    void unfocus() override;

    // Opening and closing aim the spring at 1 or 0 (straight there with reduce motion).
    void open_menu();
    void close_menu();
    void aim(float target);
};

// The fields every dropdown has, whatever its message type.
struct DropdownFields {
    std::optional<std::size_t> selected{};
    ui::WidgetId id;
    // None: the menu is exactly as wide as the anchor.
    std::optional<float> menu_min_width{};
    float menu_max_height = 300.0f;
    bool enabled = true;
};

class DropdownBase;

// The open menu, laid over the window for one frame.
class DropdownMenu final : public ui::Widget {
  public:
    ui::Lengths size() const override { return {}; }
    ui::Node layout(ui::Tree& tree, ui::Renderer& renderer,
                    const ui::Limits& limits) const override;
    void draw(const ui::Tree& tree, ui::Renderer& renderer, const ui::Style& style,
              ui::Layout layout, ui::Cursor cursor, const ui::Rect& viewport) const override;
    void operate(ui::Tree& tree, ui::Layout layout, ui::Renderer& renderer,
                 ui::Operation& operation) const override;
    void on_event(ui::Tree& tree, const ui::Event& event, ui::Layout layout, ui::Cursor cursor,
                  ui::Renderer& renderer, ui::Shell& shell,
                  const ui::Rect& viewport) const override;
    ui::Interaction mouse_interaction(const ui::Tree& tree, ui::Layout layout, ui::Cursor cursor,
                                      const ui::Rect& viewport,
                                      ui::Renderer& renderer) const override;

  private:
    friend class DropdownBase;
    // Keeps the highlighted row shown and notes the scroll area's offset.
    void scroll_to_highlight(ui::Tree& tree, ui::Layout layout, ui::Renderer& renderer) const;

    const DropdownBase* owner_ = nullptr;
    // In window coordinates.
    ui::Rect anchor_;
    mutable bool above_ = false;
};

class DropdownBase : public ui::Widget {
  public:
    ui::Lengths size() const override { return closed_anchor_.widget().size(); }
    ui::Lengths size_hint() const override { return closed_anchor_.widget().size_hint(); }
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
    DropdownBase(DropdownFields fields, std::vector<ui::Message> option_messages,
                 ui::Element closed_anchor, ui::Element open_anchor, ui::Element menu_content);

  private:
    friend class DropdownMenu;
    const ui::Element& anchors(std::size_t i) const {
        return i == 0 ? closed_anchor_ : open_anchor_;
    }

    DropdownFields fields_;
    std::vector<ui::Message> option_messages_;
    ui::Element closed_anchor_;
    ui::Element open_anchor_;
    ui::Element menu_content_;
    // Lent to the window as the overlay while the menu shows.
    mutable DropdownMenu menu_;
};

template <typename M>
struct DropdownSpec {
    std::optional<std::size_t> selected{};
    // One per option, in menu order.
    std::vector<M> option_messages;
    // "a11y:" and the dropdown's accessibility label.
    ui::WidgetId id;
    std::optional<float> menu_min_width{};
    ui::ElementOf<M> closed_anchor;
    ui::ElementOf<M> open_anchor;
    ui::ElementOf<M> menu_content;
    float menu_max_height = 300.0f;
    bool enabled = true;
};

template <typename M>
class Dropdown final : public DropdownBase {
  public:
    using message_type = M;
    explicit Dropdown(DropdownSpec<M> spec)
        : DropdownBase(
              {.selected = spec.selected,
               .id = std::move(spec.id),
               .menu_min_width = spec.menu_min_width,
               .menu_max_height = spec.menu_max_height,
               .enabled = spec.enabled},
              erase(std::move(spec.option_messages)), ui::Element(std::move(spec.closed_anchor)),
              ui::Element(std::move(spec.open_anchor)), ui::Element(std::move(spec.menu_content))) {
    }

  private:
    static std::vector<ui::Message> erase(std::vector<M> messages) {
        std::vector<ui::Message> out;
        out.reserve(messages.size());
        for (M& m : messages) {
            out.emplace_back(std::move(m));
        }
        return out;
    }
};

}  // namespace qm::components
