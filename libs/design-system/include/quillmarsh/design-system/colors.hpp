#pragma once

// The design system's colours: one palette per theme, six accents with their tables, the ten
// colours of a control in every interaction state, and the small colour operations (mixing a
// hover shade, WCAG 2.x luminance and contrast, the ink-outline test, hex literals). Everything
// here is a pure function of its arguments and allocates nothing; styles call it on every
// redraw instead of caching.
//
//     const auto colors = ds::control_colors(theme.dark, ds::Accent::Blue, ds::ControlKind::Solid);
//     const ds::Rgba8 hover = ds::mix_colors(colors.background, colors.text, 12);
//     constexpr ds::Rgba8 discord = ds::hex_color("#5865F2");

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <expected>
#include <string_view>

#include <quillmarsh/ui/core/geometry.hpp>
#include <quillmarsh/ui/core/theme.hpp>

namespace qm::ds {

// One colour as four bytes; the GUI runtime's own colour type, so styles hand it on unchanged.
using Rgba8 = ui::Color;

constexpr Rgba8 rgb(std::uint32_t rrggbb) {
    return Rgba8::rgb(rrggbb);
}
constexpr Rgba8 rgba(std::uint32_t rrggbb, std::uint8_t alpha) {
    Rgba8 c = Rgba8::rgb(rrggbb);
    c.a = alpha;
    return c;
}
constexpr Rgba8 kTransparent = Rgba8::transparent();
// The ink every bright fill is outlined in, whatever the theme.
constexpr Rgba8 kInk = rgb(0x1A1423);

// The packed form of the accent tables: R in the lowest byte, A in the highest.
constexpr std::uint32_t to_word(Rgba8 c) {
    return std::uint32_t{c.r} | (std::uint32_t{c.g} << 8) | (std::uint32_t{c.b} << 16) |
           (std::uint32_t{c.a} << 24);
}
constexpr Rgba8 from_word(std::uint32_t word) {
    return {static_cast<std::uint8_t>(word), static_cast<std::uint8_t>(word >> 8),
            static_cast<std::uint8_t>(word >> 16), static_cast<std::uint8_t>(word >> 24)};
}

// What every style sees: the resolved theme and the user's reduce-motion setting.
struct UiTheme {
    bool dark = false;
    bool reduce_motion = false;

    // The GUI runtime's theme for the same choice, with the palette its own widgets use.
    ui::Theme to_ui() const { return ui::Theme::of(dark, reduce_motion); }
    friend bool operator==(const UiTheme&, const UiTheme&) = default;
};

// The fixed colours of one theme.
struct Palette {
    Rgba8 background;
    Rgba8 surface;
    Rgba8 surface_raised;
    Rgba8 surface_hover;
    Rgba8 surface_pressed;
    Rgba8 surface_strong;
    Rgba8 ink;
    Rgba8 veil;
    Rgba8 text;
    Rgba8 text_muted;
    Rgba8 text_subtle;
    Rgba8 on_ink;
    Rgba8 hairline;
    Rgba8 outline;
    Rgba8 shadow;
    Rgba8 focus;
    Rgba8 highlight;
    Rgba8 ink_fixed;
    Rgba8 scrim;
    Rgba8 raised;
    Rgba8 field;
    Rgba8 stroke;

    static const Palette& for_theme(bool dark);
    friend bool operator==(const Palette&, const Palette&) = default;
};

enum class Accent : std::uint8_t { Blue, Neutral, Crimson, Lavender, Lime, Yellow };
inline constexpr int kAccentCount = 6;

enum class ControlKind : std::uint8_t {
    Solid,    // accent fill
    Soft,     // tinted fill
    Outline,  // no fill, stroked border
    Plain,    // no fill, no border
};

// The accent's entries of the theme's five tables.
struct AccentColors {
    Rgba8 fill;
    Rgba8 on_fill;
    Rgba8 tint;
    Rgba8 on_tint;
    Rgba8 accent_text;
};
AccentColors accent_colors(bool dark, Accent accent);

// The ten colours of one control. Hovered text and border are also used while pressed.
struct ControlColors {
    Rgba8 background;
    Rgba8 background_hovered;
    Rgba8 background_pressed;
    Rgba8 background_disabled;
    Rgba8 text;
    Rgba8 text_hovered;
    Rgba8 text_disabled;
    Rgba8 border;
    Rgba8 border_hovered;
    Rgba8 border_disabled;
    friend bool operator==(const ControlColors&, const ControlColors&) = default;
};

ControlColors control_colors(bool dark, Accent accent, ControlKind kind);

// The hover (12) or press (24) shade of a fill under content of the given colour: light content
// on a fill that is not too dark darkens it toward ink, anything else lightens it toward white.
// The result is opaque.
Rgba8 mix_colors(Rgba8 fill, Rgba8 content, std::uint8_t percent);

// WCAG 2.x relative luminance (alpha ignored) and contrast ratio (>= 1, symmetric).
double relative_luminance(Rgba8 color);
double contrast_ratio(Rgba8 a, Rgba8 b);

// Whether a fill in this colour is outlined in #1A1423 rather than the theme's own outline:
// not for transparent or very dark colours, nor for the palette's own surfaces.
bool needs_ink_outline(const Palette& palette, Rgba8 color);

// The border a fill gets: ink for a bright fill, else the theme's ink.
inline Rgba8 outline_for(const Palette& palette, Rgba8 fill) {
    return needs_ink_outline(palette, fill) ? kInk : palette.ink;
}

// Parses "#RGB", "#RRGGBB" or "#RRGGBBAA"; the error is one fixed message.
constexpr std::expected<Rgba8, std::string_view> parse_hex_color(std::string_view text) {
    if (text.empty() || text[0] != '#') {
        return std::unexpected("hex color must start with `#`");
    }
    if (text.size() != 4 && text.size() != 7 && text.size() != 9) {
        return std::unexpected("hex color must be #RGB, #RRGGBB or #RRGGBBAA");
    }
    std::uint8_t digits[8] = {};
    for (std::size_t i = 1; i < text.size(); ++i) {
        const char c = text[i];
        if (c >= '0' && c <= '9') {
            digits[i - 1] = static_cast<std::uint8_t>(c - '0');
        } else if (c >= 'a' && c <= 'f') {
            digits[i - 1] = static_cast<std::uint8_t>(c - 'a' + 10);
        } else if (c >= 'A' && c <= 'F') {
            digits[i - 1] = static_cast<std::uint8_t>(c - 'A' + 10);
        } else {
            return std::unexpected("invalid hex digit in hex color");
        }
    }
    if (text.size() == 4) {
        return Rgba8{static_cast<std::uint8_t>(digits[0] * 17),
                     static_cast<std::uint8_t>(digits[1] * 17),
                     static_cast<std::uint8_t>(digits[2] * 17), 255};
    }
    const auto pair = [&](int i) {
        return static_cast<std::uint8_t>(digits[i] * 16 + digits[i + 1]);
    };
    return Rgba8{pair(0), pair(2), pair(4), text.size() == 9 ? pair(6) : std::uint8_t{255}};
}

// A colour literal of the program's own code. A malformed literal is a programming error: in a
// constant expression it does not compile, at run time it stops the program with the message.
constexpr Rgba8 hex_color(std::string_view text) {
    const auto parsed = parse_hex_color(text);
    if (!parsed) {
        if (!std::is_constant_evaluated()) {
            std::fprintf(stderr, "%.*s: %.*s\n", static_cast<int>(text.size()), text.data(),
                         static_cast<int>(parsed.error().size()), parsed.error().data());
        }
        std::abort();
    }
    return *parsed;
}

}  // namespace qm::ds
