#pragma once

// A short text turned a quarter clockwise so that it reads from top to bottom (the sidebar's
// wordmark), in DM Sans Bold 11 px, #1A1423 in both themes. The element measures the text when
// it is laid out and takes its turned size plus 2 px each way, so the turned text is never
// clipped.
//
//     components::vertical_label("QUILLMARSH")

#include <string>

#include <quillmarsh/ui/core/widget.hpp>
#include <quillmarsh/ui/widgets/canvas.hpp>

namespace qm::components {

struct VerticalLabelProgram final : ui::canvas::Program {
    explicit VerticalLabelProgram(std::string text) : label(std::move(text)) {}

    std::string label;

    void paint(ui::canvas::Frame& frame) const;
    ui::StateTag state_tag() const override;
    std::any new_state() const override;
    void draw(const std::any& state, ui::Renderer& renderer, const ui::Style& style,
              const ui::Rect& bounds, ui::Cursor cursor) const override;
};

// The canvas size for `label`: the measured text's sides swapped, rounded up, plus 2.
ui::Size vertical_label_size(const std::string& label, ui::Renderer& renderer);

// The label's canvas, sized by `vertical_label_size` when laid out.
class VerticalLabel final : public ui::Widget {
  public:
    using message_type = ui::NoMessage;
    explicit VerticalLabel(std::string label) : program_(std::move(label)) {}

    ui::Lengths size() const override { return {}; }
    ui::StateTag state_tag() const override;
    std::any new_state() const override;
    ui::Node layout(ui::Tree& tree, ui::Renderer& renderer,
                    const ui::Limits& limits) const override;
    void draw(const ui::Tree& tree, ui::Renderer& renderer, const ui::Style& style,
              ui::Layout layout, ui::Cursor cursor, const ui::Rect& viewport) const override;

  private:
    VerticalLabelProgram program_;
};

ui::ElementOf<ui::NoMessage> vertical_label(std::string label);

}  // namespace qm::components
