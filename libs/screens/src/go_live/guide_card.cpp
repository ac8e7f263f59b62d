// The manual guide card: what the chosen system and app need, the numbered steps, the link to
// OBS's own guide, and "I'm Set Up" until the set-up is marked done.
#include <string>
#include <utility>

#include <quillmarsh/components/pills.hpp>
#include <quillmarsh/design-system/buttons.hpp>
#include <quillmarsh/design-system/callout.hpp>
#include <quillmarsh/design-system/tag.hpp>
#include <quillmarsh/desktop-core/messages.hpp>
#include <quillmarsh/screens/main_window/shared_views.hpp>
#include <quillmarsh/ui/widgets/container.hpp>
#include <quillmarsh/ui/widgets/flex.hpp>

#include "go_live/go_live_parts.hpp"

namespace qm::screens::detail {

namespace {

// The same value as kSunYellow of the effects screens, but a separate constant: a change to one
// does not reach the other.
constexpr ds::Rgba8 kStepYellow = ds::rgb(0xFFD23F);

// Draws the number as a round tag of 32 px. The container is 34 px wide, the tag's 32 plus the 2
// px its hard shadow is offset sideways, and the fixed width keeps the step texts aligned for
// numbers of one or two digits.
El step_number(std::size_t number) {
    const std::string text = std::to_string(number);
    return El(
        ui::Container(
            ds::tag(ds::Tag{
                .label = text,
                .a11y_label = "Step " + text,
                .degrees = 0,
                .paint = [](bool) { return ds::TagPaint{.fill = kStepYellow, .text = ds::kInk}; },
                .text = ds::TextStyle::ControlTitle,
                .padding = {10, 3},
                .radius = 999,
                .outline = 2.5f,
                .shadow = ds::HardShadow{2, 2},
                .fixed = ds::TagSize{32, 32},
            }))
            .width(ui::Length::fixed(34)));
}

// The text column fills the width the number leaves, and both start at the top, so a long body
// grows downwards beside its number.
El step_row(std::size_t number, const obs::GuideStep& step) {
    return El(ui::Row<Msg>{}
                  .spacing(12)
                  .align(ui::Alignment::Start)
                  .push(step_number(number))
                  .push(ui::Column<Msg>{}
                            .spacing(2)
                            .width(ui::Length::fill())
                            .push(item_title_text(std::string(step.title)))
                            .push(lead_text(std::string(step.body)))));
}

El more_help_row(core::ObsGuideOs os) {
    // Any system other than macOS takes the application audio link, so a further system would need
    // its own case here.
    const bool mac = os == core::ObsGuideOs::MacOs;
    const std::string label = mac ? "OBS macOS audio capture" : "OBS application audio capture";
    const core::HelpLink link =
        mac ? core::HelpLink::ObsMacosGuide : core::HelpLink::ObsAppAudioGuide;
    return El(
        ui::Row<Msg>{}
            .spacing(8)
            .align(ui::Alignment::Center)
            .push(note_text("More help:"))
            .push(help_link_button({.label = label,
                                    .a11y_label = label,
                                    .message = to_core(core::msg::OpenHelpLink{.link = link})})));
}

// The saved setting decides, and only Done gives the badge. Pressing the button just sends a
// message; the badge replaces it once the core's settings say Done and the card is built again.
El done_or_button(const core::CoreState& core) {
    if (core.settings.streaming.setup == domain::StreamSetup::Done) {
        return El(components::text_button("Setup done", /*large=*/true, ds::ControlKind::Outline,
                                          ds::Accent::Lime, ds::Icon::Check));
    }
    auto spec = ds::ButtonSpec<Msg>::make("I'm Set Up", "I'm Set Up");
    spec.message = to_core(core::msg::MarkObsSetupDone{});
    spec.accent = ds::Accent::Lime;
    spec.icon = static_cast<std::uint8_t>(ds::Icon::Check);
    return ds::button(std::move(spec));
}

}  // namespace

El guide_card(const core::CoreState& core) {
    const bool obs_studio = core.guide_app == core::ObsGuideApp::ObsStudio;
    // The guide is looked up for this pair of system and app. Its requirement fills the callout,
    // and its supported flag picks the callout's title and colour.
    const obs::ObsGuide guide = obs::obs_guide_steps(core.guide_os, core.guide_app);
    auto column = ui::Column<Msg>{}
                      .spacing(12)
                      .push(heading_text(obs_studio ? "Or set it up by hand" : "Set it up"))
                      .push(ds::callout_view<Msg>(
                          {.text = std::string(guide.requirement),
                           .title = guide.supported ? "What you need" : "Not available",
                           .accent = guide.supported ? ds::Accent::Lavender : ds::Accent::Yellow},
                          std::nullopt));
    // Steps are numbered from 1 while the list is indexed from 0, so steps[0] gets the tag "1". A
    // guide without steps adds no rows.
    for (std::size_t i = 0; i < guide.steps.size(); ++i) {
        column = rebuilt(std::move(column).push(step_row(i + 1, guide.steps[i])));
    }
    // The link leads to a guide for OBS itself, so it is left out for Streamlabs Desktop and for a
    // pair marked as not supported.
    if (obs_studio && guide.supported) {
        column = rebuilt(std::move(column).push(more_help_row(core.guide_os)));
    }
    return page_card(El(std::move(column).push(done_or_button(core))));
}

}  // namespace qm::screens::detail
