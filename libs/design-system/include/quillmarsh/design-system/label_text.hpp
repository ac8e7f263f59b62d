#pragma once

// Texts in the program's fonts: a label by colour style, weight and size class (or a text
// style of the type scale), and an icon glyph of the icon font.
//
//     ds::label_text({.text = "Saved", .weight = 5, .size_class = 9})
//     ds::icon_text({.size_px = 20, .color = ds::kInk, .icon = ds::Icon::Info})

#include <cstdint>
#include <optional>
#include <string>

#include <quillmarsh/design-system/fonts.hpp>
#include <quillmarsh/ui/core/text.hpp>
#include <quillmarsh/ui/core/widget.hpp>

namespace qm::ds {

struct IconText {
    float size_px = 16.0f;
    // None: the inherited text colour.
    std::optional<Rgba8> color{};
    Icon icon = Icon::Info;
};

struct Label {
    std::string text;
    // 0: the palette's text (value 0), muted (1) or subtle (other); 1: the Plain text colour of
    // accent `color_value`; 2: its Soft text colour; 3: inherited.
    std::uint8_t color_style = 3;
    std::uint8_t color_value = 0;
    bool upper_case = false;
    // 2 normal, 3 medium, 5 bold, 6 extra-bold.
    std::uint8_t weight = 2;
    // 0-12: 48, 36, 30, 24, 20, 18, 16, 14, 16, 14, 12, 10, 8 px.
    std::uint8_t size_class = 7;
    std::optional<TextStyle> style{};
    // Between words (a word longer than the line runs past it), anywhere, between words and
    // inside a word that cannot fit a line, or nowhere for a heading that must stay on one line.
    ui::Wrapping wrap = ui::Wrapping::Word;
};

ui::ElementOf<ui::NoMessage> icon_text(const IconText& icon);
ui::ElementOf<ui::NoMessage> label_text(Label label);

// The colour a label's style and value bytes give in a theme; none = inherited.
std::optional<Rgba8> label_color(UiTheme theme, std::uint8_t style, std::uint8_t value);

}  // namespace qm::ds
