#pragma once

// Style records as short texts, so a table of expected looks reads like the design's own
// tables: colours as "#RRGGBB" (with "/alpha" when not opaque) or "none".

#include <cstdio>
#include <optional>
#include <string>

#include <quillmarsh/design-system/styles.hpp>

namespace qm::ds::test {

// The two themes the style tables are written for.
inline constexpr UiTheme kLight{.dark = false};
inline constexpr UiTheme kDark{.dark = true};

inline std::string hex(std::optional<Rgba8> c) {
    if (!c) {
        return "none";
    }
    char text[24];
    std::snprintf(text, sizeof text, "#%02X%02X%02X", c->r, c->g, c->b);
    return c->a == 255 ? std::string(text) : std::string(text) + "/" + std::to_string(c->a);
}

inline std::string number(float v) {
    char text[24];
    std::snprintf(text, sizeof text, "%g", static_cast<double>(v));
    return text;
}

// "text background | border width | radius | shadow": a border of width 0 shows as "-", four
// equal corners as one number, no shadow as "-".
inline std::string look(const ContainerStyle& s) {
    std::string out = hex(s.text_color) + " " + hex(s.background) + " | ";
    out += s.border.width == 0 ? "-" : hex(s.border.color) + " " + number(s.border.width);
    out += " | ";
    const ui::Radius& r = s.radius;
    if (r.top_left == r.top_right && r.top_right == r.bottom_right &&
        r.bottom_right == r.bottom_left) {
        out += number(r.top_left);
    } else {
        out += number(r.top_left) + "," + number(r.top_right) + "," + number(r.bottom_right) + "," +
               number(r.bottom_left);
    }
    out += " | ";
    out += s.shadow ? hex(s.shadow->color) + " " + number(s.shadow->offset.x) + "," +
                          number(s.shadow->offset.y)
                    : std::string("-");
    return out;
}

}  // namespace qm::ds::test
