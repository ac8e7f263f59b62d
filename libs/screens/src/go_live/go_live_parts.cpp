/*
 * Builds the pieces shared by the cards of the go-live page: segmented choice tracks, a few text
 * looks, icon and spinner rows, and the outlined card around them. A track turns each option into
 * a button carrying the option's message, so a choice leaves as a message and comes back as the
 * selected value the caller passes in. Nothing here keeps state between calls; texts, options and
 * elements are taken by value and moved into the result.
 */
#include "go_live/go_live_parts.hpp"

#include <memory>
#include <utility>

#include <quillmarsh/components/spinner.hpp>
#include <quillmarsh/design-system/builders.hpp>
#include <quillmarsh/design-system/buttons.hpp>
#include <quillmarsh/design-system/label_text.hpp>
#include <quillmarsh/design-system/styles.hpp>
#include <quillmarsh/design-system/widgets/focus_ring.hpp>
#include <quillmarsh/ui/widgets/button.hpp>
#include <quillmarsh/ui/widgets/canvas.hpp>
#include <quillmarsh/ui/widgets/container.hpp>
#include <quillmarsh/ui/widgets/flex.hpp>
#include <quillmarsh/ui/widgets/text.hpp>

namespace qm::screens::detail {

namespace {

// Builds one segment: an optional icon and the label, inside a button, inside a focus ring. The
// option is taken by value so that its message can be moved out at the end.
El choice_button(ChoiceOption option, bool selected) {
    auto content =
        ui::Row<Msg>{}.spacing(6).height(ui::Length::fill()).align(ui::Alignment::Center);
    if (option.icon) {
        content =
            rebuilt(std::move(content).push(ds::icon_text({.size_px = 16, .icon = *option.icon})));
    }
    content = rebuilt(std::move(content).push(
        ui::Text(option.label)
            .font({.family = std::string(ds::kBodyFamily), .weight = ui::FontWeight::Medium})
            .size(14)
            .line_height(ui::LineHeight::relative(1.3f))));
    // The message is copied here because the ring's key handler below takes the original, so a
    // click and the keyboard send the same choice. The button's own focus ring is off since the
    // wrapper supplies one.
    El button = ui::Button<Msg>(El(std::move(content)))
                    .on_press(option.message)
                    .padding({.top = 0, .right = 12, .bottom = 0, .left = 12})
                    .height(ui::Length::fixed(32))
                    .focus_ring(false)
                    .style([selected](const ui::Style& s, ui::ButtonStatus status) {
                        // The flag is captured by value because the style runs after this function
                        // has returned.
                        return ds::segment_button_style(theme_of(s), selected, status);
                    });
    return ds::FocusRing<Msg>(ds::a11y_id(option.label), std::move(button),
                              ds::focus_ring_key_handler(std::move(option.message)), 12);
}

}  // namespace

// Options are matched by value, not by position: with values 0 and 1 and a selected value of 1 the
// second is raised, and with no match none is.
El choice_track(std::string name, std::vector<ChoiceOption> options, std::uint8_t selected) {
    auto row = ui::Row<Msg>{}.spacing(4);
    for (ChoiceOption& option : options) {
        const bool is_selected = option.value == selected;
        row = rebuilt(std::move(row).push(choice_button(std::move(option), is_selected)));
    }
    return ui::Container<Msg>(El(std::move(row)))
        .id(ds::a11y_id(name))
        .padding(ui::Padding::all(4))
        .style([](const ui::Style& s) {
            // The colours are looked up when the style runs, so the track follows the theme it is
            // drawn in.
            const ds::ControlColors c =
                ds::control_colors(s.theme.dark, ds::Accent::Neutral, ds::ControlKind::Soft);
            return ui::ContainerStyle{.background = c.background,
                                      .text_color = c.text,
                                      .border = {c.border, 2.5f},
                                      .radius = ui::Radius::all(16)};
        });
}

Quiet heading_text(std::string text) {
    return styled_text(std::move(text), ds::TextStyle::Section, kExtraBold, Role::Text);
}

Quiet lead_text(std::string text) {
    return sized_text(std::move(text), Step::Body14, kRegular, Role::Muted);
}

Quiet item_title_text(std::string text) {
    return sized_text(std::move(text), Step::Body16, kBold, Role::Text);
}

Quiet note_text(std::string text) {
    return sized_text(std::move(text), Step::Body12, kRegular, Role::Subtle);
}

El icon_heading(ds::Icon icon, std::string text) {
    return El(ui::Row<Msg>{}
                  .spacing(8)
                  .align(ui::Alignment::Center)
                  .push(ds::icon_text({.size_px = 18, .icon = icon}))
                  .push(item_title_text(std::move(text))));
}

El busy_row(std::string text) {
    return El(ui::Row<Msg>{}
                  .spacing(10)
                  .align(ui::Alignment::Center)
                  .push(ui::Canvas(std::make_shared<components::SpinnerProgram>())
                            .width(ui::Length::fixed(40))
                            .height(ui::Length::fixed(40)))
                  .push(lead_text(std::move(text))));
}

El page_card(El content) {
    return ds::accent_card<Msg>({.width = ui::Length::fill(),
                                 .content = std::move(content),
                                 .kind = ds::ControlKind::Outline,
                                 .accent = ds::Accent::Neutral});
}

}  // namespace qm::screens::detail
