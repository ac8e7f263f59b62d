#pragma once

// The tinted information panel of the screens: a mascot sticker with a small icon badge on its
// corner (or a plain status icon), a title and a text, and an optional action on the right.
// Tinted callouts keep dark text in both themes; only a Neutral one follows the theme.
//
//     ds::callout_view<Msg>({.text = "OBS is not running", .title = "Start OBS first",
//                            .mascot = 10, .badge_icon = ds::Icon::AlertCircle,
//                            .accent = ds::Accent::Yellow}, retry_button)

#include <cstdint>
#include <optional>
#include <string>

#include <quillmarsh/design-system/fonts.hpp>
#include <quillmarsh/ui/core/widget.hpp>

namespace qm::ds {

struct Callout {
    std::string text;
    std::optional<std::string> title{};
    // A mascot kind; 255 = none.
    std::uint8_t mascot = 255;
    // Shown on the mascot's corner.
    Icon badge_icon = Icon::Info;
    Accent accent = Accent::Neutral;
    // Shown when there is no mascot; 255 = chosen by the accent.
    std::uint8_t icon = 255;
};

// The status glyph of an accent: the i in a circle (Blue, Neutral, Lavender), the cross in a
// circle (Crimson), the check mark (Lime), the exclamation mark (Yellow).
Icon callout_default_icon(Accent accent);

ui::Element callout_view_erased(const Callout& callout, std::optional<ui::Element> action);

template <typename M>
ui::ElementOf<M> callout_view(const Callout& callout, std::optional<ui::ElementOf<M>> action) {
    std::optional<ui::Element> erased;
    if (action) {
        erased.emplace(std::move(*action));
    }
    return ui::ElementOf<M>::trusting(callout_view_erased(callout, std::move(erased)));
}

}  // namespace qm::ds
