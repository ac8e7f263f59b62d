/*
 * Holds the two brand logos as SVG text and builds a brand's button from them. The logo and label
 * form a row that carries no message; a button around it publishes the message on a click. That
 * button then goes through the shared pressable wrapper, which adds the press motion, the focus
 * ring and the Enter and Space keys. Mouse and keyboard therefore reach the same message by
 * separate paths.
 */
#include <quillmarsh/design-system/brand.hpp>
#include <quillmarsh/design-system/builders.hpp>
#include <quillmarsh/design-system/control_styles.hpp>
#include <quillmarsh/design-system/fonts.hpp>
#include <quillmarsh/ui/widgets/button.hpp>
#include <quillmarsh/ui/widgets/container.hpp>
#include <quillmarsh/ui/widgets/flex.hpp>
#include <quillmarsh/ui/widgets/image.hpp>
#include <quillmarsh/ui/widgets/text.hpp>

#include "own_focus.hpp"

namespace qm::ds {
namespace {

// A chat bubble with a clipped corner and two bars inside its window (even-odd: the window is
// a hole, the bars fill again).
constexpr std::string_view kTwitchLogo =
    R"(<svg xmlns="http://www.w3.org/2000/svg" width="24" height="24" viewBox="0 0 24 24">)"
    R"(<path fill="#FFFFFF" fill-rule="evenodd" d="M5 2 2.5 5.5V19.5H7.5V22.5L10.5 19.5H14.5)"
    R"(L21.5 12.5V2ZM19 11.5 16 14.5H11L8 17.5V14.5H5V4.5H19ZM10 7H12.2V12H10ZM14.6 7H16.8V12)"
    R"(H14.6Z"/></svg>)";

// A rounded game-pad face with two round eyes cut out.
constexpr std::string_view kDiscordLogo =
    R"(<svg xmlns="http://www.w3.org/2000/svg" width="24" height="24" viewBox="0 0 24 24">)"
    R"(<path fill="#FFFFFF" fill-rule="evenodd" d="M6.5 4.5C8.3 3.8 10.1 3.4 12 3.4S15.7 3.8)"
    R"( 17.5 4.5C20.1 8.2 21.4 12.3 21.2 17C19.4 18.5 17.5 19.5 15.6 20.1L14.6 18.3C13 18.7 11)"
    R"( 18.7 9.4 18.3L8.4 20.1C6.5 19.5 4.6 18.5 2.8 17C2.6 12.3 3.9 8.2 6.5 4.5ZM9 10.6A1.8 2)"
    R"( 0 1 0 9 14.6A1.8 2 0 1 0 9 10.6ZM15 10.6A1.8 2 0 1 0 15 14.6A1.8 2 0 1 0 15 10.6Z"/>)"
    R"(</svg>)";

}  // namespace

std::string_view brand_logo_svg(Brand brand) {
    // Every value other than Discord gets the Twitch logo, here and in the handle lookup below, so
    // a new brand needs a branch in both.
    return brand == Brand::Discord ? kDiscordLogo : kTwitchLogo;
}

const ui::SvgHandle& brand_logo(Brand brand) {
    // Both handles are built once, on the first call, and live until the program ends. Callers can
    // keep the returned reference, and repeated view builds reuse the same handle instead of
    // copying the SVG text again.
    static const ui::SvgHandle twitch = ui::SvgHandle::from_memory(std::string(kTwitchLogo));
    static const ui::SvgHandle discord = ui::SvgHandle::from_memory(std::string(kDiscordLogo));
    return brand == Brand::Discord ? discord : twitch;
}

namespace detail {

ui::ElementOf<ui::NoMessage> brand_button_content(Brand brand, std::string label) {
    // White whatever the theme and status.
    auto logo = ui::Svg(brand_logo(brand))
                    .width(ui::Length::fixed(20))
                    .height(ui::Length::fixed(20))
                    .tint(rgb(0xFFFFFF));
    // No colour is set here, unlike on the logo, so the label takes the text colour in force
    // around it.
    auto text =
        ui::Text(std::move(label))
            .font({.family = std::string(kDisplayFamily), .weight = ui::FontWeight::ExtraBold})
            .size(16)
            .line_height(ui::LineHeight::relative(1.3f));
    auto row = ui::Row<ui::NoMessage>{}
                   .spacing(8)
                   .align(ui::Alignment::Center)
                   .push(std::move(logo))
                   .push(std::move(text));
    return ui::Container<ui::NoMessage>(std::move(row))
        .height(ui::Length::fixed(48))
        .padding({.top = 0, .right = 24, .bottom = 0, .left = 24})
        .align_y(ui::Alignment::Center);
}

}  // namespace detail

ui::Element brand_icon_button_erased(Brand brand, std::string label, ui::Message message) {
    // The label and message are copied here because both are needed again below: the label for the
    // accessibility id, the message for the key handler. The padding is zero since the content
    // already brings its own 24 px sides and 48 px height, and the button's ring is off because
    // the outer wrapper draws one.
    auto button = ui::Button<ui::Message>(detail::brand_button_content(brand, label))
                      .on_press(message)
                      .padding(ui::Padding::all(0))
                      .focus_ring(false)
                      .style([](const ui::Style& style, ui::ButtonStatus status) {
                          return brand_button_style(
                              UiTheme{style.theme.dark, style.theme.reduce_motion}, status);
                      });
    // Press mode 0: the Solid buttons' motion and hard shadow.
    return pressable_erased(without_own_focus(std::move(button)), 0, label, std::move(message), {},
                            12);
}

}  // namespace qm::ds
