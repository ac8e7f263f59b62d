#pragma once

// The tilted sticker label: the tag is measured with the renderer's text system when it is laid
// out (its natural size from `tag_size`, turned by its angle, plus the shadow), and its drawing
// is recorded once per content, theme and size and replayed on later frames.
//
//     ds::tag(ds::Tag{.label = "Robot", .a11y_label = "Type Robot", .degrees = -3,
//                     .paint = robot_paint, .padding = {8, 2}, .radius = 8, .outline = 2,
//                     .shadow = ds::HardShadow{2, 2}})

#include <cstddef>

#include <quillmarsh/design-system/fonts.hpp>
#include <quillmarsh/ui/core/widget.hpp>

namespace qm::ds {

// The box of a w × h tag turned by `degrees`.
ui::Size rotated_size(ui::Size size, float degrees);

class TagCanvas final : public ui::Widget {
  public:
    using message_type = ui::NoMessage;
    explicit TagCanvas(Tag tag) : tag_(std::move(tag)) {}

    ui::Lengths size() const override { return {}; }
    ui::Node layout(ui::Tree& tree, ui::Renderer& renderer,
                    const ui::Limits& limits) const override;
    void draw(const ui::Tree& tree, ui::Renderer& renderer, const ui::Style& style,
              ui::Layout layout, ui::Cursor cursor, const ui::Rect& viewport) const override;
    ui::StateTag state_tag() const override;
    std::any new_state() const override;

    // How many times this element's drawing was recorded (for tests).
    static std::size_t recordings(const ui::Tree& tree);

  private:
    Tag tag_;
};

// The tag in a container with the widget id "a11y:" + its accessibility label.
ui::ElementOf<ui::NoMessage> tag(Tag tag);

}  // namespace qm::ds
