/*
 * Provides the text field, the text link and the profile picture lookup that the screens share.
 * text_field takes one of two forms: a plain styled input, or, when an icon is given, an input
 * with the glyph stacked over it in a shadow box. profile_picture_handle returns an image only
 * while the profile, the core's picture state and the view data agree on one address. It compares
 * them after trimming the profile's address with a small UTF-8 walk.
 */
#include <cstdint>
#include <string_view>
#include <utility>

#include <quillmarsh/design-system/builders.hpp>
#include <quillmarsh/design-system/control_styles.hpp>
#include <quillmarsh/design-system/widgets/focus_ring.hpp>
#include <quillmarsh/design-system/widgets/wrappers.hpp>
#include <quillmarsh/screens/main_window/shared_views.hpp>
#include <quillmarsh/ui/widgets/button.hpp>
#include <quillmarsh/ui/widgets/container.hpp>
#include <quillmarsh/ui/widgets/flex.hpp>
#include <quillmarsh/ui/widgets/text_input.hpp>

#include "main_window/view_parts.hpp"

namespace qm::screens {

using namespace detail;

namespace {

// Unicode's White_Space property.
bool is_white_space(char32_t c) {
    // The zero width space U+200B lies just past the 0x2000 to 0x200A range and so counts as text.
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
           c == 0x205F || c == 0x3000;
}

// The scalar that starts at `at` and its length in bytes; a malformed byte counts as one
// non-space scalar.
std::pair<char32_t, std::size_t> scalar_at(std::string_view text, std::size_t at) {
    // `at` must be below text.size(). The cast matters where char is signed: bytes from 0x80 up
    // would otherwise be negative and pass for ASCII.
    const auto lead = static_cast<unsigned char>(text[at]);
    const std::size_t length = lead < 0x80    ? 1
                               : lead >= 0xF0 ? 4
                               : lead >= 0xE0 ? 3
                               : lead >= 0xC0 ? 2
                                              : 0;
    // A stray continuation byte has length 0, and a sequence cut off by the end of the text would
    // be read past that end. Both count as one byte, so the walk in trimmed still moves forward.
    if (length == 0 || at + length > text.size()) {
        return {0xFFFD, 1};
    }
    // The shifted mask keeps the payload bits of the lead byte. For the bytes C2 A0 the length is
    // 2, C2 & 1F gives 2, and (2 << 6) | 20 gives A0, the no-break space.
    char32_t c = length == 1 ? lead : lead & (0x7F >> length);
    for (std::size_t i = 1; i < length; ++i) {
        const auto next = static_cast<unsigned char>(text[at + i]);
        if ((next & 0xC0) != 0x80) {
            return {0xFFFD, 1};
        }
        c = (c << 6) | (next & 0x3F);
    }
    return {c, length};
}

// The text without the Unicode white space at either end. The core keeps the picture's address
// trimmed the same way, so the two can be compared byte for byte.
std::string_view trimmed(std::string_view text) {
    std::size_t begin = 0;
    std::size_t end = 0;
    bool seen = false;
    for (std::size_t at = 0; at < text.size();) {
        const auto [c, length] = scalar_at(text, at);
        if (!is_white_space(c)) {
            if (!seen) {
                begin = at;
                seen = true;
            }
            // Moves on with each non-space scalar, so it ends up just after the last one and inner
            // spaces stay. For " a b " begin is 1 and end is 4, which yields "a b".
            end = at + length;
        }
        at += length;
    }
    // The result points into the caller's text and is valid only as long as that text; a text of
    // nothing but white space yields an empty view.
    return seen ? text.substr(begin, end - begin) : std::string_view();
}

}  // namespace

template <typename M>
ui::ElementOf<M> text_field(TextFieldSpecOf<M> spec) {
    auto input = ui::TextInput<M>(std::move(spec.placeholder), std::move(spec.value))
                     .id(ds::a11y_id(spec.label))
                     .on_input(std::move(spec.on_input))
                     .font({.family = std::string(ds::kBodyFamily)})
                     .size(14)
                     .secure(spec.secure)
                     .width(ui::Length::fill());
    if (spec.on_submit) {
        input = rebuilt(std::move(input).on_submit(std::move(*spec.on_submit)));
    }
    if (!spec.icon) {
        return ui::ElementOf<M>(std::move(input)
                                    .line_height(ui::LineHeight::relative(1.3f))
                                    .padding({.top = 8, .right = 12, .bottom = 8, .left = 12})
                                    .style([](const ui::Style& s, ui::TextInputStatus status) {
                                        return ds::text_input_style(theme_of(s), status);
                                    }));
    }
    // The left padding of 42 is made of the glyph's 14 px inset, its 18 px size and a 10 px gap. A
    // change to the glyph's size or inset below has to be carried over here.
    auto field = std::move(input)
                     .line_height(ui::LineHeight::pixels(20))
                     .padding({.top = 12, .right = 14, .bottom = 12, .left = 14 + 18 + 10})
                     .style([](const ui::Style& s, ui::TextInputStatus status) {
                         ui::TextInputStyle look = ds::text_field_style(theme_of(s), status);
                         look.border.width = 3;
                         return look;
                     });
    // The glyph sits over the field's left padding, so the caret and the text keep clear of it.
    // Its layer fills the field's height; the field alone sets the stack's height (a filling
    // stack stretched the field's shadow down the whole row it sat in).
    ui::ElementOf<ui::NoMessage> glyph =
        ui::Container(ds::icon_text({.size_px = 18, .icon = *spec.icon}))
            .padding({.left = 14})
            .center_y(ui::Length::fill());
    return ds::ShadowBox<M>(
        ui::ElementOf<M>(ui::Stack<M>{}
                             .push(std::move(field))
                             .push(std::move(glyph))
                             .width(ui::Length::fill())
                             .height(ui::Length::shrink())),
        [](ds::UiTheme t) { return ds::Palette::for_theme(t.dark).ink; }, ds::ShadowOffset{3, 3},
        14);
}

// The template's body is in this source file, so other files can link only against the message
// types instantiated here; a further message type needs its own line.
template ui::ElementOf<ViewMessage> text_field(TextFieldSpecOf<ViewMessage> spec);
template ui::ElementOf<EffectsMessage> text_field(TextFieldSpecOf<EffectsMessage> spec);

ui::ElementOf<ViewMessage> help_link_button(HelpLinkSpec spec) {
    El label = ds::label_text({.text = std::move(spec.label),
                               .color_style = 1,
                               .color_value = static_cast<std::uint8_t>(ds::Accent::Blue),
                               .weight = kMedium,
                               .size_class = static_cast<std::uint8_t>(Step::Body14)});
    // Without padding, style and a focus ring of its own the button shows just the label; the
    // FocusRing around it supplies the ring and the key handling. The message is copied here
    // because the key handler below takes it by move.
    El link = ui::Button<Msg>(std::move(label))
                  .on_press(spec.message)
                  .padding({})
                  .focus_ring(false)
                  .style([](const ui::Style&, ui::ButtonStatus) { return ui::ContainerStyle{}; });
    return ds::FocusRing<Msg>(ds::a11y_id(spec.a11y_label), std::move(link),
                              ds::focus_ring_key_handler(std::move(spec.message)), 2);
}

std::optional<ui::ImageHandle> profile_picture_handle(const ViewData& data,
                                                      const core::CoreState& core) {
    const auto* loaded = std::get_if<core::picture::Loaded>(&core.profile_picture);
    if (loaded == nullptr || !core.twitch_profile) {
        return std::nullopt;
    }
    // The profile can already name a new picture while the loaded one is still the old; the
    // addresses differ then, and no picture is returned.
    if (trimmed(core.twitch_profile->profile_image_url) != loaded->url) {
        return std::nullopt;
    }
    // The image in the view data carries its own address and has to match too, or a picture from
    // an earlier address could be shown.
    if (!data.profile_image || data.profile_image->url != loaded->url) {
        return std::nullopt;
    }
    return data.profile_image->image;
}

}  // namespace qm::screens
