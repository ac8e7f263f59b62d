/*
 * Turns a label description into a text widget: a named style or, without one, a size class picks
 * the size, face and line height, while the weight is set apart from them. Colours are looked up
 * from a style and value pair when the container is styled, since they depend on the theme. A
 * colour style above 2 gives plain text with no container and no colour of its own.
 */
#include <array>

#include <quillmarsh/design-system/label_text.hpp>
#include <quillmarsh/ui/qt/text_case.hpp>
#include <quillmarsh/ui/widgets/container.hpp>
#include <quillmarsh/ui/widgets/text.hpp>

namespace qm::ds {

namespace {

// Classes 0 to 7 use the display face and 8 to 12 the body face, which is why 16 and 14 appear
// twice. The limits 8 and 4 in label_text refer to positions here and have to move with them.
constexpr std::array<float, 13> kSizeClassPx = {48, 36, 30, 24, 20, 18, 16, 14, 16, 14, 12, 10, 8};

// A byte past the last accent becomes the last accent, so the cast stays within the enum.
Accent accent_of(std::uint8_t value) {
    return static_cast<Accent>(std::min<int>(value, kAccentCount - 1));
}

}  // namespace

std::optional<Rgba8> label_color(UiTheme theme, std::uint8_t style, std::uint8_t value) {
    const Palette& p = Palette::for_theme(theme.dark);
    switch (style) {
        case 0:
            return value == 0 ? p.text : value == 1 ? p.text_muted : p.text_subtle;
        case 1:
            return control_colors(theme.dark, accent_of(value), ControlKind::Plain).text;
        case 2:
            return control_colors(theme.dark, accent_of(value), ControlKind::Soft).text;
        default:
            return std::nullopt;
    }
}

ui::ElementOf<ui::NoMessage> icon_text(const IconText& icon) {
    ui::Text text = ui::Text(icon_utf8(icon.icon))
                        .font({.family = std::string(kIconFamily)})
                        .size(icon.size_px)
                        .line_height(ui::LineHeight::relative(1.0f))
                        .wrapping(ui::Wrapping::None)
                        .align_y(ui::Alignment::Center);
    if (icon.color) {
        return std::move(text).color(*icon.color);
    }
    return text;
}

ui::ElementOf<ui::NoMessage> label_text(Label label) {
    // Classes past the table take its last entry, 8 px.
    const std::size_t size_class = std::min<std::size_t>(label.size_class, kSizeClassPx.size() - 1);
    const float size = label.style ? text_face(*label.style).size_px : kSizeClassPx[size_class];
    const bool body = label.style ? static_cast<int>(*label.style) >= 10 : size_class >= 8;
    const float line_height = label.style || size_class <= 4 ? 1.25f : 1.5f;
    // Steps 1 to 7 become weights 300 to 900: 2 gives 400, and 0 is raised to 1 and gives 300.
    const auto weight =
        static_cast<ui::FontWeight>((std::clamp<int>(label.weight, 1, 7) + 2) * 100);
    std::string content = label.upper_case ? ui::to_upper(label.text) : std::move(label.text);
    ui::Text text =
        ui::Text(std::move(content))
            .font({.family = std::string(body ? kBodyFamily : kDisplayFamily), .weight = weight})
            .size(size)
            .line_height(ui::LineHeight::relative(line_height))
            .wrapping(label.wrap);
    if (label.color_style > 2) {
        return text;
    }
    // The colour follows the theme, so it is set by the container around the text.
    return ui::Container(std::move(text))
        .style([style = label.color_style, value = label.color_value](const ui::Style& s) {
            return ui::ContainerStyle{.text_color =
                                          label_color(UiTheme{.dark = s.theme.dark}, style, value)};
        });
}

}  // namespace qm::ds
