/*
 * Assembles a toast: an icon, its text and optional action and close buttons in a row, stacked
 * over a tilted sticker. The stack is scaled if asked, shielded by a click blocker and, unless it
 * is inert, wrapped in a delay that carries the dismiss message. A hash of label and text goes
 * with the delay as its key.
 */
#include <cmath>

#include <quillmarsh/base/siphash.hpp>
#include <quillmarsh/design-system/buttons.hpp>
#include <quillmarsh/design-system/label_text.hpp>
#include <quillmarsh/design-system/sticker.hpp>
#include <quillmarsh/design-system/toast.hpp>
#include <quillmarsh/design-system/widgets/after_delay.hpp>
#include <quillmarsh/design-system/widgets/motion_wrap.hpp>
#include <quillmarsh/design-system/widgets/text_color_scope.hpp>
#include <quillmarsh/design-system/widgets/wrappers.hpp>
#include <quillmarsh/ui/widgets/canvas.hpp>
#include <quillmarsh/ui/widgets/container.hpp>
#include <quillmarsh/ui/widgets/flex.hpp>

namespace qm::ds {

namespace {
// The gap between 1 and the next larger float, so 1 and its closest neighbours count as unscaled.
constexpr float kToastScaleEpsilon = 1.1920929e-7f;
}  // namespace

// The 0xFF after each part marks where it ends, so "ab" + "c" and "a" + "bc" feed different bytes
// to the hash. That byte does not occur in valid UTF-8.
std::uint64_t toast_key(std::string_view a11y_label, std::string_view text) {
    SipHasher13 hasher;
    hasher.write(a11y_label);
    hasher.write_byte(0xFF);
    hasher.write(text);
    hasher.write_byte(0xFF);
    return hasher.finish();
}

// The cases are the tones that sticker_fill colours; others get the info icon on a white sticker.
Icon toast_default_icon(std::uint8_t tone) {
    switch (tone) {
        case 2:
            return Icon::CloseCircle;
        case 4:
            return Icon::CheckCircle;
        case 5:
            return Icon::AlertCircle;
        default:
            return Icon::Info;
    }
}

ui::Element toast_erased(std::string text, std::string a11y_label,
                         std::optional<ErasedToastAction> action,
                         std::optional<ui::Message> dismiss, std::chrono::nanoseconds delay,
                         float scale, bool inert, std::uint8_t tone, std::uint8_t icon) {
    // Taken before the text is moved into the label below, which may leave the string empty.
    const std::uint64_t key = toast_key(a11y_label, text);
    // An icon of 255 means "choose by tone"; other numbers are used as the Icon value itself.
    const Icon glyph = icon == 255 ? toast_default_icon(tone) : static_cast<Icon>(icon);

    ui::Row<ui::Message> row;
    row = std::move(row).spacing(12).align(ui::Alignment::Center);
    row.push(icon_text({.size_px = 20, .color = kInk, .icon = glyph}));
    row.push(
        ui::Container(
            label_text({.text = std::move(text), .color_style = 3, .weight = 5, .size_class = 9}))
            .width(ui::Length::fill()));
    if (action) {
        auto spec = ButtonSpec<ui::Message>::make(action->label, action->label);
        spec.message = std::move(action->message);
        spec.size = 0;
        spec.kind = ControlKind::Outline;
        spec.accent = Accent::Neutral;
        row.push(button(std::move(spec)));
    }
    if (dismiss) {
        // The message is copied here because the delay wrapper still needs it at the end.
        row.push(icon_button(IconButtonSpec<ui::Message>{.a11y_label = "Dismiss " + a11y_label,
                                                         .message = dismiss,
                                                         .size = 0,
                                                         .kind = ControlKind::Plain,
                                                         .accent = Accent::Neutral,
                                                         .icon = Icon::Close}));
    }
    // The sticker behind is always bright: the row keeps its light-theme colours.
    auto inner =
        ui::Container<ui::Message>(TextColorScope<ui::Message>(std::move(row)))
            .id("a11y:" + a11y_label)
            .width(ui::Length::fixed(400))
            .padding(ui::Padding::symmetric(8, 16))
            .style([](const ui::Style&) { return ui::ContainerStyle{.text_color = kInk}; });
    // The padding uses the same 11 and 7 as the sticker's inset, which lines the row up with the
    // sticker's untilted box. Change them together.
    auto outer = ui::Container<ui::Message>(ui::Element(std::move(inner)))
                     .padding(ui::Padding::symmetric(11, 7));
    auto sticker = ui::Canvas(std::make_shared<StickerProgram>(StickerSpec{
        .tilt_degrees = -2, .inset = {7, 11}, .radius = 12, .shadow = {3, 3}, .tone = tone}));
    ui::Element stack = ui::Stack<ui::Message>{}
                            .push(std::move(sticker))
                            .push(std::move(outer))
                            .width(ui::Length::shrink())
                            .height(ui::Length::shrink());
    // At scale 1 the stack is left without a transform wrapper.
    if (std::fabs(scale - 1.0f) > kToastScaleEpsilon) {
        stack = transformed_element_erased({.scale = scale}, std::move(stack), false);
    }
    // An inert toast returns before the delay is attached, so its dismiss message is not handed to
    // a timer.
    if (inert) {
        return ClickBlocker<ui::Message>(Inert(std::move(stack)));
    }
    return AfterDelay<ui::Message>(std::move(dismiss), delay,
                                   ClickBlocker<ui::Message>(std::move(stack)), key);
}

}  // namespace qm::ds
