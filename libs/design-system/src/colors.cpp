// Colour operations; luminance and contrast after WCAG 2.x ("relative luminance", "contrast
// ratio").
#include <algorithm>
#include <array>
#include <cmath>

#include <quillmarsh/design-system/colors.hpp>

namespace qm::ds {
namespace {

// needs_ink_outline compares fills with the surface colours here by exact value, so changing one
// of them can also change which controls get an outline.
constexpr Palette kLight{
    .background = rgb(0xFFF6E5),
    .surface = rgb(0xFFFFFF),
    .surface_raised = rgb(0xFFFFFF),
    .surface_hover = rgb(0xF6EDDA),
    .surface_pressed = rgb(0xEDE4D0),
    .surface_strong = rgb(0xD8CFBF),
    .ink = rgb(0x1A1423),
    .veil = rgba(0xFFF6E5, 128),
    .text = rgb(0x1A1423),
    .text_muted = rgb(0x5A5068),
    .text_subtle = rgb(0x6B6279),
    .on_ink = rgb(0xFFF6E5),
    .hairline = rgba(0x1A1423, 51),
    .outline = rgb(0x1A1423),
    .shadow = rgb(0x1A1423),
    .focus = rgb(0x2D5BFF),
    .highlight = rgb(0xFF4FA0),
    .ink_fixed = rgb(0x1A1423),
    .scrim = rgba(0x1A1423, 140),
    .raised = rgb(0xFFF6E5),
    .field = rgb(0xFFFFFF),
    .stroke = rgb(0x1A1423),
};

// highlight, on_ink and ink_fixed hold the same values as in the light palette; a change to one of
// them probably belongs in both.
constexpr Palette kDark{
    .background = rgb(0x3A3F4E),
    .surface = rgb(0x4A4290),
    .surface_raised = rgb(0x4A4290),
    .surface_hover = rgb(0x564E9E),
    .surface_pressed = rgb(0x625AAA),
    .surface_strong = rgb(0x6E66B6),
    .ink = rgb(0x16113A),
    .veil = rgba(0x3A3F4E, 128),
    .text = rgb(0xFFF6E5),
    .text_muted = rgb(0xDCD4FF),
    .text_subtle = rgb(0xD6CEFA),
    .on_ink = rgb(0xFFF6E5),
    .hairline = rgba(0xDCD4FF, 51),
    .outline = rgb(0x16113A),
    .shadow = rgb(0x16113A),
    .focus = rgb(0x7FD6FF),
    .highlight = rgb(0xFF4FA0),
    .ink_fixed = rgb(0x1A1423),
    .scrim = rgba(0x16113A, 153),
    .raised = rgb(0x352D7A),
    .field = rgb(0x352D7A),
    .stroke = rgb(0xBBA8FF),
};

using AccentRow = std::array<std::uint32_t, kAccentCount>;

// Blue, Neutral, Crimson, Lavender, Lime, Yellow; [0] light, [1] dark.
constexpr AccentRow kFill[2] = {
    {0x2D5BFF, 0x1A1423, 0xB3123A, 0xA98BFF, 0xB6F23A, 0xFFD23F},
    {0x2D5BFF, 0xFFF6E5, 0xB3123A, 0xA98BFF, 0xB6F23A, 0xFFD23F},
};
// Content colour for the fill in the same column. As in kFill, only Neutral differs between the
// themes, because its fill flips from dark to cream.
constexpr AccentRow kOnFill[2] = {
    {0xFFFFFF, 0xFFF6E5, 0xFFFFFF, 0x1A1423, 0x1A1423, 0x1A1423},
    {0xFFFFFF, 0x1A1423, 0xFFFFFF, 0x1A1423, 0x1A1423, 0x1A1423},
};
// Neutral's tints repeat palette colours, surface_pressed in light and surface_hover in dark, so
// needs_ink_outline treats them as surfaces and not as accents.
constexpr AccentRow kTint[2] = {
    {0xD1DBFF, 0xEDE4D0, 0xFFE0E7, 0xEFE8FF, 0xEFFCD4, 0xFFF5D5},
    {0xD1DBFF, 0x564E9E, 0xFFE0E7, 0xEFE8FF, 0xEFFCD4, 0xFFF5D5},
};
// Crimson is the one accent that keeps its own colour on its tint.
constexpr AccentRow kOnTint[2] = {
    {0x1A1423, 0x1A1423, 0xB3123A, 0x1A1423, 0x1A1423, 0x1A1423},
    {0x1A1423, 0xFFF6E5, 0xB3123A, 0x1A1423, 0x1A1423, 0x1A1423},
};
// Used where a control has no fill at rest, so it must be readable on the page itself. That is why
// every column changes with the theme.
constexpr AccentRow kAccentText[2] = {
    {0x2D5BFF, 0x1A1423, 0xB3123A, 0x1A1423, 0x1A1423, 0x1A1423},
    {0x7FD6FF, 0xFFF6E5, 0xFFB3D6, 0xEFE8FF, 0xB6F23A, 0xFFD23F},
};

// Turns an sRGB byte into linear light from 0 to 1. Bytes up to 10 take the straight segment,
// since 10 / 255 is about 0.0392; from 11 on the power curve applies.
double linear_channel(std::uint8_t byte) {
    const double c = byte / 255.0;
    return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

// Integer mix in which the added 50 rounds to the nearest value: 45 moved 12 % towards 255 is
// (3960 + 3060 + 50) / 100 = 70. The percentage must not exceed 100, or the unsigned subtraction
// wraps.
std::uint8_t weigh(std::uint8_t x, std::uint8_t target, unsigned percent) {
    return static_cast<std::uint8_t>((x * (100u - percent) + target * percent + 50u) / 100u);
}

// 45 % of x over the page background: the border of a disabled control.
Rgba8 disabled_border(const Palette& p, Rgba8 x) {
    return {weigh(p.background.r, x.r, 45), weigh(p.background.g, x.g, 45),
            weigh(p.background.b, x.b, 45), 255};
}

}  // namespace

const Palette& Palette::for_theme(bool dark) {
    return dark ? kDark : kLight;
}

AccentColors accent_colors(bool dark, Accent accent) {
    // Accent bytes from outside are clamped rather than read past the tables.
    const auto i = std::min<std::size_t>(static_cast<std::size_t>(accent), kAccentCount - 1);
    const int t = dark ? 1 : 0;
    return {rgb(kFill[t][i]), rgb(kOnFill[t][i]), rgb(kTint[t][i]), rgb(kOnTint[t][i]),
            rgb(kAccentText[t][i])};
}

// Moves a fill away from its content colour, so hover and press do not cost contrast. Light
// content on a fill that is not nearly black moves it towards ink, as for white on Blue. Otherwise
// it moves towards white, as for dark text on Yellow or cream on the near-black Neutral. The
// result is opaque whatever alpha came in.
Rgba8 mix_colors(Rgba8 fill, Rgba8 content, std::uint8_t percent) {
    const unsigned p = std::min<unsigned>(percent, 100);
    const bool toward_ink = relative_luminance(content) >= 0.18 && relative_luminance(fill) >= 0.05;
    const Rgba8 target = toward_ink ? kInk : rgb(0xFFFFFF);
    return {weigh(fill.r, target.r, p), weigh(fill.g, target.g, p), weigh(fill.b, target.b, p),
            255};
}

double relative_luminance(Rgba8 color) {
    return 0.2126 * linear_channel(color.r) + 0.7152 * linear_channel(color.g) +
           0.0722 * linear_channel(color.b);
}

// The order of the arguments does not matter. Adding 0.05 keeps the divisor above zero for black;
// black against white gives 1.05 / 0.05 = 21.
double contrast_ratio(Rgba8 a, Rgba8 b) {
    const double la = relative_luminance(a);
    const double lb = relative_luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// True for a visible colour that is bright enough and is not one of the palette's own surfaces. In
// the light theme white is a surface and gets false, while the Yellow fill gets true.
bool needs_ink_outline(const Palette& p, Rgba8 color) {
    if (color.a == 0 || relative_luminance(color) <= 0.08) {
        return false;
    }
    for (const Rgba8 own : {p.background, p.surface, p.surface_raised, p.surface_hover,
                            p.surface_pressed, p.surface_strong, p.raised, p.field, p.ink}) {
        if (color == own) {
            return false;
        }
    }
    return true;
}

// The results are filled in by position, so each list must keep the field order of ControlColors.
ControlColors control_colors(bool dark, Accent accent, ControlKind kind) {
    const Palette& p = Palette::for_theme(dark);
    const AccentColors a = accent_colors(dark, accent);
    switch (kind) {
        // Hover and press are 12 % and 24 % steps from the same fill, not one on top of the other.
        // Lavender's red channel goes from 169 to 179 and then 190, towards white because its text
        // is dark.
        case ControlKind::Solid: {
            const Rgba8 border = outline_for(p, a.fill);
            return {a.fill,
                    mix_colors(a.fill, a.on_fill, 12),
                    mix_colors(a.fill, a.on_fill, 24),
                    p.surface_pressed,
                    a.on_fill,
                    a.on_fill,
                    p.text_muted,
                    border,
                    border,
                    disabled_border(p, p.ink)};
        }
        case ControlKind::Soft: {
            const Rgba8 border = outline_for(p, a.tint);
            return {a.tint,
                    mix_colors(a.tint, a.on_tint, 12),
                    mix_colors(a.tint, a.on_tint, 24),
                    p.surface_pressed,
                    a.on_tint,
                    a.on_tint,
                    p.text_muted,
                    border,
                    border,
                    disabled_border(p, p.ink)};
        }
        // Nothing is filled until hover brings in the tint, and the text changes from accent_text
        // to on_tint at the same moment. In the dark theme the pale accent text would be lost on a
        // light tint.
        case ControlKind::Outline:
            return {kTransparent,
                    a.tint,
                    mix_colors(a.tint, a.on_tint, 12),
                    kTransparent,
                    a.accent_text,
                    a.on_tint,
                    p.text_muted,
                    p.stroke,
                    p.stroke,
                    disabled_border(p, p.stroke)};
        // Plain shares the return below with values outside the enum. It behaves like Outline but
        // has no border in any state.
        case ControlKind::Plain:
            break;
    }
    return {kTransparent, a.tint,        mix_colors(a.tint, a.on_tint, 12),
            kTransparent, a.accent_text, a.on_tint,
            p.text_muted, kTransparent,  kTransparent,
            kTransparent};
}

}  // namespace qm::ds
