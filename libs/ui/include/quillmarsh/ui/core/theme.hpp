#pragma once

#include <quillmarsh/ui/core/geometry.hpp>

namespace qm::ui {

// The colours the runtime's own widgets are drawn in unless a style says otherwise (text
// fields, scroll bars, focus rings, the window's background).
// (The light palette's colours are the defaults.)
struct Palette {
    Color background = Color::rgb(0xFFFFFF);
    // Fields and cards.
    Color surface = Color::rgb(0xFFFFFF);
    Color text = Color::rgb(0x1A1423);
    // Placeholders and other quiet text.
    Color muted_text = Color{0x1A, 0x14, 0x23, 120};
    // Outlines of fields.
    Color border = Color::rgb(0x1A1423);
    // The keyboard focus, selections.
    Color focus = Color::rgb(0x2D5BFF);
    // A scroll bar's scroller at rest, and while the pointer is over its area or drags it.
    Color scroller = Color::rgb(0xD8CFBF);
    Color scroller_active = Color::rgb(0x6B6279);

    static constexpr Palette light() { return {}; }
    static constexpr Palette dark() {
        return {Color::rgb(0x3A3F4E),         Color::rgb(0x4A4290), Color::rgb(0xFFF6E5),
                Color{0xDC, 0xD4, 0xFF, 160}, Color::rgb(0x16113A), Color::rgb(0x7FD6FF),
                Color::rgb(0x6E66B6),         Color::rgb(0xD6CEFA)};
    }
    friend bool operator==(const Palette&, const Palette&) = default;
};

// What every widget's style sees: the palette, whether it is dark, and whether motion is
// reduced (animated widgets then put their springs straight onto their targets). The
// application decides it and may change it at any time; the loop repaints what changed.
struct Theme {
    Palette palette = Palette::light();
    bool dark = false;
    bool reduce_motion = false;

    // The runtime's light or dark palette.
    static constexpr Theme of(bool dark, bool reduce_motion = false) {
        return {dark ? Palette::dark() : Palette::light(), dark, reduce_motion};
    }
    friend bool operator==(const Theme&, const Theme&) = default;
};

}  // namespace qm::ui
