#pragma once

// The brand buttons (sign in with Twitch, join the Discord server): the brand's logo in white
// beside its label on a Lavender button. The logos are the program's own simple single-path
// drawings on a 24 x 24 view box.
//
//     ElementOf<Msg> b = ds::brand_icon_button(ds::Brand::Twitch, "Continue with Twitch",
//                                              Msg{SignIn{}});

#include <cstdint>
#include <string>
#include <string_view>

#include <quillmarsh/design-system/colors.hpp>
#include <quillmarsh/design-system/control_styles.hpp>
#include <quillmarsh/ui/core/renderer.hpp>
#include <quillmarsh/ui/widgets/button.hpp>

namespace qm::ds {

enum class Brand : std::uint8_t { Twitch, Discord };

// The logo's SVG document.
std::string_view brand_logo_svg(Brand brand);
// One handle per brand for the whole process, so the renderer keeps its rasterised logo
// between frames. [GUI thread]
const ui::SvgHandle& brand_logo(Brand brand);

namespace detail {
// The button's content: the 20-px white logo and the label 8 px apart, centred in a 48-px high
// box with 24 px on either side.
ui::ElementOf<ui::NoMessage> brand_button_content(Brand brand, std::string label);
}  // namespace detail

// A button that publishes `message` when pressed; its accessibility id is "a11y:" + label.
// [GUI thread]
template <typename M>
ui::ElementOf<M> brand_icon_button(Brand brand, std::string label, M message) {
    ui::WidgetId id("a11y:" + label);
    return ui::Button<M>(detail::brand_button_content(brand, std::move(label)))
        .on_press(std::move(message))
        .id(std::move(id))
        .padding(ui::Padding::all(0))
        .style([](const ui::Style& style, ui::ButtonStatus status) {
            return brand_button_style(UiTheme{style.theme.dark, style.theme.reduce_motion}, status);
        });
}

}  // namespace qm::ds
