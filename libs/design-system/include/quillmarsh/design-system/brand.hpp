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
#include <quillmarsh/ui/core/renderer.hpp>
#include <quillmarsh/ui/core/widget.hpp>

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

ui::Element brand_icon_button_erased(Brand brand, std::string label, ui::Message message);

// A button that publishes `message` when pressed, or on Enter or Space while focused, with the
// press motion and hard shadow of the other buttons; its accessibility id is "a11y:" + label.
// [GUI thread]
template <typename M>
ui::ElementOf<M> brand_icon_button(Brand brand, std::string label, M message) {
    return ui::ElementOf<M>::trusting(
        brand_icon_button_erased(brand, std::move(label), ui::Message(std::move(message))));
}

}  // namespace qm::ds
