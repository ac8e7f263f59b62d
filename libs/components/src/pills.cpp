/*
 * Builds small rounded labels with an optional icon. Both public builders only fill in a Shape and
 * pass it to one shared function, which lays out the row and derives the colours from accent and
 * kind. The elements carry no messages of their own.
 */
#include <quillmarsh/components/pills.hpp>
#include <quillmarsh/design-system/label_text.hpp>
#include <quillmarsh/ui/widgets/container.hpp>
#include <quillmarsh/ui/widgets/flex.hpp>
#include <quillmarsh/ui/widgets/text.hpp>

namespace qm::components {

namespace {

constexpr float kBorderPx = 2.5f;

// Sizes and colour choice for one pill. Both builders set the radius to half the height, which
// makes the ends half circles; whoever changes a height has to change the radius with it.
struct Shape {
    float text_px;
    float icon_px;
    float height_px;
    float side_px;
    float spacing_px;
    float radius_px;
    ds::ControlKind kind;
    ds::Accent accent;
    bool filled;
};

ui::ElementOf<ui::NoMessage> pill(std::string label, std::optional<ds::Icon> icon,
                                  const Shape& shape) {
    auto row = ui::Row<ui::NoMessage>{}.spacing(shape.spacing_px).align(ui::Alignment::Center);
    if (icon) {
        // No colour of its own: the pill's text colour applies.
        row.push(ds::icon_text({.size_px = shape.icon_px, .icon = *icon}));
    }
    // A line height of 1.0 and no wrapping keep the label to one line, since the pill's height is
    // fixed and would not grow with it.
    row.push(ui::Text(std::move(label))
                 .font({.family = std::string(ds::kBodyFamily), .weight = ui::FontWeight::Medium})
                 .size(shape.text_px)
                 .line_height(ui::LineHeight::relative(1.0f))
                 .wrapping(ui::Wrapping::None));
    // The style callback copies the fields it needs. The shape is a reference to a temporary in
    // the caller and is gone by the time the callback runs.
    return ui::Container(std::move(row))
        .height(ui::Length::fixed(shape.height_px))
        .padding({.top = 0, .right = shape.side_px, .bottom = 0, .left = shape.side_px})
        .align_y(ui::Alignment::Center)
        .style([kind = shape.kind, accent = shape.accent, radius = shape.radius_px,
                filled = shape.filled](const ui::Style& s) {
            const ds::ControlColors colors = ds::control_colors(s.theme.dark, accent, kind);
            // An unfilled pill leaves the background unset, so what lies behind shows through. The
            // plain kind keeps a border colour but gives it zero width.
            return ui::ContainerStyle{
                .background = filled ? std::optional<ui::Color>(colors.background) : std::nullopt,
                .text_color = colors.text,
                .border = {colors.border, kind == ds::ControlKind::Plain ? 0.0f : kBorderPx},
                .radius = ui::Radius::all(radius),
            };
        });
}

}  // namespace

ui::ElementOf<ui::NoMessage> text_button(std::string label, bool large, ds::ControlKind kind,
                                         ds::Accent accent, std::optional<ds::Icon> icon) {
    // Named because the radius is derived from it: 32 gives 16, and 24 gives 12.
    const float height = large ? 32.0f : 24.0f;
    return pill(std::move(label), icon,
                {.text_px = large ? 14.0f : 12.0f,
                 .icon_px = large ? 16.0f : 14.0f,
                 .height_px = height,
                 .side_px = large ? 12.0f : 8.0f,
                 .spacing_px = 6,
                 .radius_px = height / 2,
                 .kind = kind,
                 .accent = accent,
                 .filled = true});
}

// Has a single size, and with filled off the outline kind contributes only its text and border
// colours.
ui::ElementOf<ui::NoMessage> link_button(std::string label, ds::Accent accent,
                                         std::optional<ds::Icon> icon) {
    return pill(std::move(label), icon,
                {.text_px = 14,
                 .icon_px = 14,
                 .height_px = 22,
                 .side_px = 6,
                 .spacing_px = 4,
                 .radius_px = 11,
                 .kind = ds::ControlKind::Outline,
                 .accent = accent,
                 .filled = false});
}

}  // namespace qm::components
