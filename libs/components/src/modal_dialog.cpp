/*
 * Assembles a modal dialog in layers over an underlay: a backdrop, then a centred card with its
 * shadow, click blocker and scaling. The progress value drives both the card's scale and the
 * backdrop. The close message goes to the backdrop and to the key shortcut, and is dropped first
 * when the dialog is leaving.
 */
#include <algorithm>
#include <cmath>

#include <quillmarsh/components/modal_dialog.hpp>
#include <quillmarsh/design-system/builders.hpp>
#include <quillmarsh/design-system/colors.hpp>
#include <quillmarsh/design-system/widgets/motion_wrap.hpp>
#include <quillmarsh/design-system/widgets/wrappers.hpp>
#include <quillmarsh/ui/widgets/accessible.hpp>
#include <quillmarsh/ui/widgets/flex.hpp>

namespace qm::components {

namespace {

constexpr float kCardMaxWidthPx = 560.0f;
constexpr float kCardPaddingPx = 24.0f;
constexpr float kCardRadiusPx = 22.0f;

}  // namespace

// The shadow stays empty because the ShadowBox around the card supplies it.
ui::ContainerStyle modal_card_style(bool dark) {
    const ds::Palette& palette = ds::Palette::for_theme(dark);
    return ui::ContainerStyle{
        .background = dark ? ds::rgb(0x352D7A) : ds::rgb(0xFFFFFF),
        .text_color = dark ? ds::rgb(0xFFF6E5) : ds::rgb(0x1A1423),
        .border = ui::Border{palette.stroke, 3.0f},
        .radius = ui::Radius::all(kCardRadiusPx),
        .shadow = std::nullopt,
    };
}

ui::Element modal_dialog_erased(std::string a11y_label, std::optional<ui::Message> on_close,
                                ui::Element underlay, ui::Element content, float progress,
                                bool leaving) {
    using Msg = ui::Message;
    // Assistive technology sees the card as a dialog named by the label.
    auto card = ui::Container<Msg>(ui::Accessible(std::move(content), ui::AccessibleRole::Dialog))
                    .id(ds::a11y_id(a11y_label))
                    .padding(ui::Padding::all(kCardPaddingPx))
                    .max_width(kCardMaxWidthPx)
                    .style([](const ui::Style& s) { return modal_card_style(s.theme.dark); });
    // Uses the card's own corner radius so that the shadow follows its outline.
    auto shadowed = ds::ShadowBox<Msg>(
        std::move(card), [](ds::UiTheme theme) { return ds::Palette::for_theme(theme.dark).ink; },
        ds::ShadowOffset{5, 5}, kCardRadiusPx);
    // A progress that is not finite shows the card at full size; std::clamp alone would let NaN
    // through into the scale.
    const float scale = std::isfinite(progress) ? std::clamp(progress, 0.0f, 1.0f) : 1.0f;
    // A leaving card keeps animating but takes no input; the dialog no longer closes.
    ui::Element moving = ds::transformed_element_erased(
        {.scale = scale}, ds::ClickBlocker<Msg>(std::move(shadowed)), leaving);
    // Has to happen before the layers are built, because both the backdrop and the shortcut take
    // their close message from here.
    if (leaving) {
        on_close.reset();
    }
    auto centred = ui::Container<Msg>(std::move(moving))
                       .center_x(ui::Length::fill())
                       .center_y(ui::Length::fill());
    // The backdrop goes in first and so lies beneath the card. It gets on_close without a move, as
    // the shortcut below still needs it.
    auto layers = ui::Stack<Msg>{}
                      .push(ds::backdrop_erased(on_close, progress))
                      .push(std::move(centred))
                      .width(ui::Length::fill())
                      .height(ui::Length::fill());
    return ds::with_key_shortcut<Msg>(std::move(underlay), std::move(layers), std::move(on_close),
                                      /*base_interactive=*/false);
}

}  // namespace qm::components
